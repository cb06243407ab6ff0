// Framework wrappers of drawing objects and contexts: CGdiObject, CBitmap, CFont,
// CBrush, CDC and the window contexts CPaintDC, CClientDC and CWindowDC.
// A wrapper owns the handle it created or attached and deletes it when it dies.
#pragma once

#include "platform/afx/object.h"
#include "platform/gdi/wingdi.h"
#include "platform/res/resource.h"
#include "platform/user/winuser.h"

class CWnd;

class CGdiObject : public CObject {
  DECLARE_DYNAMIC(CGdiObject)
 public:
  CGdiObject() = default;
  // Copying is deleted because two wrappers would delete the same handle twice.
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;
  // Whatever handle is still held is deleted; call Detach first to keep it.
  ~CGdiObject() override { DeleteObject(); }

  // Writing this member directly bypasses Attach, so the handle held before is not deleted.
  HGDIOBJ m_hObject = nullptr;
  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  BOOL Attach(HGDIOBJ h);
  HGDIOBJ Detach();
  BOOL DeleteObject();
};

class CBitmap : public CGdiObject {
  DECLARE_DYNAMIC(CBitmap)
 public:
  BOOL LoadBitmap(UINT id);
  BOOL CreateCompatibleBitmap(class CDC* dc, int cx, int cy);
  int GetBitmap(BITMAP* info) const;
  // The conversion returns the raw handle and keeps ownership in the wrapper.
  operator HBITMAP() const { return reinterpret_cast<HBITMAP>(m_hObject); }
};

class CFont : public CGdiObject {
  DECLARE_DYNAMIC(CFont)
 public:
  BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                  BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                  BYTE pitchAndFamily, LPCWSTR face);
  BOOL CreateFontIndirect(const LOGFONTW* lf);
  operator HFONT() const { return reinterpret_cast<HFONT>(m_hObject); }
};

class CBrush : public CGdiObject {
  DECLARE_DYNAMIC(CBrush)
 public:
  CBrush() = default;
  // A failed creation is not reported; check GetSafeHandle afterwards.
  explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
  BOOL CreateSolidBrush(COLORREF color);
  operator HBRUSH() const { return reinterpret_cast<HBRUSH>(m_hObject); }
};

class CDC : public CObject {
  DECLARE_DYNAMIC(CDC)
 public:
  CDC() = default;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;
  ~CDC() override;

  // Public, and assigning it directly leaves m_bOwned as it was.
  HDC m_hDC = nullptr;
  HDC GetSafeHdc() const { return m_hDC; }
  operator HDC() const { return m_hDC; }
  BOOL Attach(HDC hdc);
  HDC Detach();
  // A temporary wrapper for a context the caller does not own, valid while the
  // context lives.
  static CDC* FromHandle(HDC hdc);

  BOOL CreateCompatibleDC(CDC* dc);
  BOOL DeleteDC();

  CBitmap* SelectObject(CBitmap* bmp);
  CFont* SelectObject(CFont* font);
  CBrush* SelectObject(CBrush* brush);
  // This raw overload returns the replaced handle unwrapped and not owned by any wrapper.
  HGDIOBJ SelectObject(HGDIOBJ obj) { return ::SelectObject(m_hDC, obj); }
  HGDIOBJ SelectStockObject(int index) { return ::SelectObject(m_hDC, GetStockObject(index)); }

  BOOL BitBlt(int x, int y, int cx, int cy, CDC* src, int sx, int sy, DWORD rop);
  void FillRect(const RECT* rect, CBrush* brush);
  void FillSolidRect(const RECT* rect, COLORREF color);
  BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
  // Dereferences r, so it must not be null.
  BOOL Rectangle(const RECT* r) { return ::Rectangle(m_hDC, r->left, r->top, r->right, r->bottom); }
  int DrawText(const char16_t* text, int count, RECT* rect, UINT format);
  BOOL TextOut(int x, int y, const char16_t* text, int count);
  BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
  BOOL DrawIconEx(int x, int y, HICON icon, int cx, int cy, UINT flags) {
    return ::DrawIconEx(m_hDC, x, y, icon, cx, cy, 0, nullptr, flags);
  }
  int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
  COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
  COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
  COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
  BOOL GetTextMetrics(TEXTMETRICW* tm) const { return ::GetTextMetricsW(m_hDC, tm); }
  SIZE GetTextExtent(const char16_t* text, int count) const;
  int SaveDC() { return ::SaveDC(m_hDC); }
  BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }

 protected:
  // Set only by CreateCompatibleDC; it decides whether the destructor calls DeleteDC.
  bool m_bOwned = false;
};

// The painting context of one WM_PAINT: BeginPaint on construction, EndPaint on
// destruction.
class CPaintDC : public CDC {
  DECLARE_DYNAMIC(CPaintDC)
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;
  // Filled by BeginPaint, so painting code can read the area to update from it.
  PAINTSTRUCT m_ps{};

 private:
  // The window's handle at construction, kept for the matching EndPaint.
  HWND m_hWnd;
};

// A context for the client area taken with GetDC and released in the destructor.
class CClientDC : public CDC {
  DECLARE_DYNAMIC(CClientDC)
 public:
  explicit CClientDC(CWnd* wnd);
  ~CClientDC() override;

 private:
  HWND m_hWnd;
};

// A context for the whole window taken with GetWindowDC and released in the destructor.
class CWindowDC : public CDC {
  DECLARE_DYNAMIC(CWindowDC)
 public:
  explicit CWindowDC(CWnd* wnd);
  ~CWindowDC() override;

 private:
  HWND m_hWnd;
};
