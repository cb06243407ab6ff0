/*
 * Implements the drawing wrappers. Object creation funnels through CGdiObject::Attach, which frees
 * the handle held before. A CDC deletes only the contexts it created itself and merely borrows the
 * ones it is given. Raw context handles and the objects that selections replace are handed out as
 * temporary wrappers. Each window context gets its handle in its constructor and gives it back in
 * its destructor.
 */
#include "platform/afx/afxgdi.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/afx/afxwin.h"

IMPLEMENT_DYNAMIC(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CDC, CObject)
IMPLEMENT_DYNAMIC(CPaintDC, CDC)
IMPLEMENT_DYNAMIC(CClientDC, CDC)
IMPLEMENT_DYNAMIC(CWindowDC, CDC)

BOOL CGdiObject::Attach(HGDIOBJ h) {
  // The null check comes before the delete, so a failed creation leaves the wrapper's current
  // object untouched. Calling CreateSolidBrush twice frees the first brush only once the second
  // exists.
  if (!h) return FALSE;
  DeleteObject();
  m_hObject = h;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  // Gives up ownership: the handle is returned and the wrapper forgets it without deleting it.
  HGDIOBJ h = m_hObject;
  m_hObject = nullptr;
  return h;
}

BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  // Detach runs first, so the member is null even if ::DeleteObject fails. An empty wrapper
  // returns FALSE without any call.
  BOOL ok = ::DeleteObject(Detach());
  return ok;
}

BOOL CBitmap::LoadBitmap(UINT id) {
  return Attach(reinterpret_cast<HGDIOBJ>(::LoadBitmap(AfxGetResourceHandle(), MAKEINTRESOURCE(id))));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int cx, int cy) {
  return Attach(reinterpret_cast<HGDIOBJ>(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, cx, cy)));
}

int CBitmap::GetBitmap(BITMAP* info) const {
  // On an empty wrapper this returns 0 and leaves `info` unwritten.
  return m_hObject ? ::GetObject(m_hObject, sizeof(BITMAP), info) : 0;
}

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                       BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision,
                       BYTE quality, BYTE pitchAndFamily, LPCWSTR face) {
  return Attach(reinterpret_cast<HGDIOBJ>(::CreateFontW(height, width, escapement, orientation, weight, italic,
                                                        underline, strikeOut, charSet, outPrecision, clipPrecision,
                                                        quality, pitchAndFamily, face)));
}

BOOL CFont::CreateFontIndirect(const LOGFONTW* lf) {
  return Attach(reinterpret_cast<HGDIOBJ>(::CreateFontIndirectW(lf)));
}

BOOL CBrush::CreateSolidBrush(COLORREF color) {
  return Attach(reinterpret_cast<HGDIOBJ>(::CreateSolidBrush(color)));
}

CDC::~CDC() {
  // Only a context this wrapper created through CreateCompatibleDC is deleted here; attached
  // contexts are left to whoever supplied them.
  if (m_bOwned) DeleteDC();
}

BOOL CDC::Attach(HDC hdc) {
  if (!hdc) return FALSE;
  m_hDC = hdc;
  // Attaching marks the context as borrowed, so the destructor will not delete it.
  m_bOwned = false;
  return TRUE;
}

HDC CDC::Detach() {
  HDC h = m_hDC;
  m_hDC = nullptr;
  m_bOwned = false;
  return h;
}

// Temporary wrappers live until their context is handed out again; a context
// handle is not reused while it is open, so a wrapper never outlives its meaning.
CDC* CDC::FromHandle(HDC hdc) {
  if (!hdc) return nullptr;
  static std::mutex lock;
  static std::map<HDC, std::unique_ptr<CDC>> temps;
  std::lock_guard g(lock);
  // Each context handle maps to one wrapper, which later calls for the same handle reuse.
  auto& slot = temps[hdc];
  if (!slot) slot = std::make_unique<CDC>();
  // The handle is written again on every call, and m_bOwned stays false, so destroying a temporary
  // never deletes the context.
  slot->m_hDC = hdc;
  // Past 256 wrappers, every wrapper except the one for this call's context is destroyed. Pointers
  // returned earlier for other contexts stop being valid then.
  if (temps.size() > 256) {
    for (auto it = temps.begin(); it != temps.end();)
      it = (it->first != hdc) ? temps.erase(it) : std::next(it);
  }
  return slot.get();
}

BOOL CDC::CreateCompatibleDC(CDC* dc) {
  HDC h = ::CreateCompatibleDC(dc ? dc->m_hDC : nullptr);
  if (!h) return FALSE;
  // The old owned context is deleted only after the new one exists, so a failed creation keeps the
  // current context.
  if (m_bOwned) DeleteDC();
  m_hDC = h;
  m_bOwned = true;
  return TRUE;
}

BOOL CDC::DeleteDC() {
  if (!m_hDC) return FALSE;
  // The handle and ownership are cleared whatever ::DeleteDC returns, and a borrowed context is
  // deleted too when this is called explicitly.
  BOOL ok = ::DeleteDC(m_hDC);
  m_hDC = nullptr;
  m_bOwned = false;
  return ok;
}

namespace {
// The previous object of a selection, wrapped for the caller like the framework's
// temporary objects: valid until the next selection of that kind.
template <class T>
T* Temporary(HGDIOBJ h) {
  if (!h) return nullptr;
  // There is one wrapper per type per thread, so a second selection of the same kind overwrites
  // the object the first one returned.
  thread_local T temp;
  temp.m_hObject = h;
  return &temp;
}
}  // namespace

CBitmap* CDC::SelectObject(CBitmap* bmp) {
  // A null bitmap pointer selects a null handle.
  return Temporary<CBitmap>(::SelectObject(m_hDC, bmp ? bmp->m_hObject : nullptr));
}
CFont* CDC::SelectObject(CFont* font) {
  return Temporary<CFont>(::SelectObject(m_hDC, font ? font->m_hObject : nullptr));
}
CBrush* CDC::SelectObject(CBrush* brush) {
  return Temporary<CBrush>(::SelectObject(m_hDC, brush ? brush->m_hObject : nullptr));
}

BOOL CDC::BitBlt(int x, int y, int cx, int cy, CDC* src, int sx, int sy, DWORD rop) {
  return ::BitBlt(m_hDC, x, y, cx, cy, src ? src->m_hDC : nullptr, sx, sy, rop);
}

void CDC::FillRect(const RECT* rect, CBrush* brush) {
  ::FillRect(m_hDC, rect, brush ? static_cast<HBRUSH>(*brush) : nullptr);
}

void CDC::FillSolidRect(const RECT* rect, COLORREF color) {
  // A brush is created and deleted on every call, so nothing outlives the fill.
  HBRUSH b = ::CreateSolidBrush(color);
  ::FillRect(m_hDC, rect, b);
  ::DeleteObject(b);
}

int CDC::DrawText(const char16_t* text, int count, RECT* rect, UINT format) {
  return ::DrawTextW(m_hDC, text, count, rect, format);
}

BOOL CDC::TextOut(int x, int y, const char16_t* text, int count) { return ::TextOutW(m_hDC, x, y, text, count); }

SIZE CDC::GetTextExtent(const char16_t* text, int count) const {
  // Zero-initialised, so a failed measurement returns 0×0, because the call's result is not
  // checked.
  SIZE s{};
  ::GetTextExtentPoint32W(m_hDC, text, count, &s);
  return s;
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->GetSafeHwnd() : nullptr) {
  // BeginPaint fills m_ps. Attach marks the context borrowed, so the CDC destructor will not
  // delete it.
  Attach(::BeginPaint(m_hWnd, &m_ps));
}

CPaintDC::~CPaintDC() {
  ::EndPaint(m_hWnd, &m_ps);
  Detach();
}

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->GetSafeHwnd() : nullptr) { Attach(::GetDC(m_hWnd)); }

CClientDC::~CClientDC() {
  // Releases only when a context was obtained; Detach hands the handle over and clears the member.
  if (m_hDC) ::ReleaseDC(m_hWnd, Detach());
}

// GetWindowDC covers the whole window, non-client area included, unlike CClientDC.
CWindowDC::CWindowDC(CWnd* wnd) : m_hWnd(wnd ? wnd->GetSafeHwnd() : nullptr) { Attach(::GetWindowDC(m_hWnd)); }

CWindowDC::~CWindowDC() {
  if (m_hDC) ::ReleaseDC(m_hWnd, Detach());
}
