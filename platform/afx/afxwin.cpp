/*
 * Maps window handles to CWnd objects and sends each message of a hooked or subclassed window
 * through AfxWndProc into the object's WindowProc, OnWndMsg and message map, falling back to the
 * window's earlier procedure. Two maps share one recursive lock: permanent entries for objects
 * that created, attached or subclassed a window, and owned temporary wrappers that FromHandle
 * makes for other windows. CreateEx installs a one-shot create hook so the object is attached as
 * the window is made, and WM_NCDESTROY detaches the object and calls PostNcDestroy. A thread-local
 * record of the message being handled lets Default pass it on.
 */
#include "platform/afx/afxwin.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/afx/afx_internal.h"
#include "platform/gdi/gdi.h"
#include "platform/res/resource.h"

// The window wrappers: the map from windows to their objects, the procedure that
// routes every message through an object's message map, and CWnd's own members.
// Dialogs are in afxdlg.cpp, data exchange in ddx.cpp, the application in afxapp.cpp.

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)
IMPLEMENT_DYNAMIC(CScrollBar, CWnd)

namespace {

// Recursive because FromHandle holds the lock while calling FromHandlePermanent, which takes it
// again, and because a temporary wrapper destroyed inside AttachPermanent runs ~CWnd, which also
// looks up the map.
std::recursive_mutex& MapLock() {
  static std::recursive_mutex m;
  return m;
}
// Windows with an object of their own.
std::map<HWND, CWnd*>& Permanent() {
  static std::map<HWND, CWnd*> m;
  return m;
}
// Wrappers made for windows without one, kept until the window is gone.
std::map<HWND, std::unique_ptr<CWnd>>& Temporary() {
  static std::map<HWND, std::unique_ptr<CWnd>> m;
  return m;
}

// The message each thread is handling, for Default().
struct CurrentMessage {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
// Each AfxWndProc call saves the previous pointer and restores it afterwards, so messages sent
// while another is handled stack up, and Default still sees the outer message once a nested one
// returns.
thread_local const CurrentMessage* t_current = nullptr;

// Erasing the temporary wrapper destroys it; its destructor then finds this object in the
// permanent map and leaves the window alone.
void AttachPermanent(HWND h, CWnd* w) {
  std::lock_guard g(MapLock());
  Permanent()[h] = w;
  Temporary().erase(h);
}

}  // namespace

namespace miniwin::afx::detail {

// Hooks the next window the thread creates to an object before its first message.
void HookNextWindow(CWnd* w) {
  // The saved procedure is cleared when it is already AfxWndProc, so DefWindowProc falls back to
  // the platform default rather than calling AfxWndProc again without end.
  miniwin::user::SetCreateHook([w](HWND h) {
    w->m_hWnd = h;
    AttachPermanent(h, w);
    w->m_pfnSuper = reinterpret_cast<WNDPROC>(SetWindowLongPtr(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    if (w->m_pfnSuper == &AfxWndProc) w->m_pfnSuper = nullptr;
  });
}

}  // namespace miniwin::afx::detail

// ---- the window procedure -----------------------------------------------------------

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Windows with no permanent object get only the platform's default handling.
  CWnd* w = CWnd::FromHandlePermanent(hWnd);
  if (!w) return ::DefWindowProc(hWnd, message, wParam, lParam);
  CurrentMessage cur{hWnd, message, wParam, lParam};
  const CurrentMessage* outer = t_current;
  t_current = &cur;
  LRESULT result = 0;
  // After any of these exceptions the result stays 0 and the message counts as answered.
  try {
    result = w->WindowProc(message, wParam, lParam);
  } catch (const CUserException&) {
    // Already reported by whoever raised it.
  } catch (const CException& e) {
    AfxReportException(&e);
  } catch (const std::exception&) {
    AfxReportException(nullptr);
  }
  t_current = outer;
  // The owner is looked up again because the handler may have detached the object or attached
  // another one; only the object that still owns the handle is released.
  if (message == WM_NCDESTROY) {
    // The window is gone: the object lets go of it and may delete itself.
    CWnd* still = CWnd::FromHandlePermanent(hWnd);
    if (still == w) {
      w->Detach();
      // Detach runs first, so an override that deletes the object leaves no map entry pointing at
      // it.
      w->PostNcDestroy();
    }
  }
  return result;
}

LPCWSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
  static std::mutex lock;
  // Entries are never removed, so every returned name stays valid for the rest of the program and
  // each combination is registered only once.
  static std::map<std::tuple<UINT, HCURSOR, HBRUSH, HICON>, std::u16string> names;
  std::lock_guard g(lock);
  auto key = std::make_tuple(classStyle, cursor, background, icon);
  auto it = names.find(key);
  if (it != names.end()) return it->second.c_str();
  // The name is built from the numbers, e.g. style 8 with three null handles gives "Afx:8:0:0:0";
  // it is plain ASCII, so widening it char by char is exact.
  std::string n = "Afx:" + std::to_string(classStyle) + ":" + std::to_string(reinterpret_cast<std::uintptr_t>(cursor)) +
                  ":" + std::to_string(reinterpret_cast<std::uintptr_t>(background)) + ":" +
                  std::to_string(reinterpret_cast<std::uintptr_t>(icon));
  std::u16string name(n.begin(), n.end());
  WNDCLASS wc;
  wc.style = classStyle;
  // The class uses the default procedure; a CWnd's own windows get AfxWndProc from the create
  // hook.
  wc.lpfnWndProc = ::DefWindowProc;
  wc.hCursor = cursor;
  wc.hbrBackground = background;
  wc.hIcon = icon;
  wc.lpszClassName = name.c_str();
  RegisterClass(&wc);
  return names.emplace(key, std::move(name)).first->second.c_str();
}

// ---- CWnd ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
ON_WM_HELPINFO()
END_MESSAGE_MAP()

CWnd::~CWnd() {
  // Only the object that owns the permanent entry destroys the window, and only on the window's
  // own thread. Messages sent during this DestroyWindow reach CWnd's own virtual functions, since
  // the derived parts of the object are already gone.
  if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
    HWND h = m_hWnd;
    // A window outliving its object would route messages to freed memory.
    if (::GetWindowThreadProcessId(h, nullptr) == GetCurrentThreadId()) ::DestroyWindow(h);
    // Still needed when the window lives on another thread or its WM_NCDESTROY did not detach this
    // object.
    Detach();
  }
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
  std::lock_guard g(MapLock());
  auto it = Permanent().find(hWnd);
  return it == Permanent().end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND hWnd) {
  if (!hWnd) return nullptr;
  std::lock_guard g(MapLock());
  if (CWnd* w = FromHandlePermanent(hWnd)) return w;
  auto& temps = Temporary();
  // Once more than 64 wrappers are held, the next lookup that misses sweeps out those whose
  // windows no longer exist.
  if (temps.size() > 64) std::erase_if(temps, [](auto& e) { return !::IsWindow(e.first); });
  auto& slot = temps[hWnd];
  // The map's operator[] makes an empty slot on the first lookup, and it is filled here; later
  // lookups of the same handle return the same wrapper.
  if (!slot) {
    slot = std::make_unique<CWnd>();
    slot->m_hWnd = hWnd;
  }
  return slot.get();
}

BOOL CWnd::Attach(HWND hWnd) {
  // Fails on a null handle or when the object already holds one. Attaching does not change the
  // window procedure, so messages reach the object only if the window also runs AfxWndProc.
  if (!hWnd || m_hWnd) return FALSE;
  m_hWnd = hWnd;
  AttachPermanent(hWnd, this);
  return TRUE;
}

HWND CWnd::Detach() {
  HWND h = m_hWnd;
  if (h) {
    std::lock_guard g(MapLock());
    auto it = Permanent().find(h);
    // Only an entry that points at this object is removed, so a stale object cannot unhook the
    // window's current owner; the previous handle is returned, or null when there was none.
    if (it != Permanent().end() && it->second == this) Permanent().erase(it);
  }
  m_hWnd = nullptr;
  return h;
}

BOOL CWnd::SubclassWindow(HWND hWnd) {
  if (!::IsWindow(hWnd) || !Attach(hWnd)) return FALSE;
  auto old = reinterpret_cast<WNDPROC>(SetWindowLongPtr(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  // Clearing the saved procedure when it was already AfxWndProc makes DefWindowProc fall back to
  // the platform default.
  m_pfnSuper = old == &AfxWndProc ? nullptr : old;
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  // A missing control yields a null handle, which IsWindow rejects, so the call returns FALSE.
  return parent ? SubclassWindow(::GetDlgItem(parent->m_hWnd, static_cast<int>(id))) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
  if (!m_hWnd) return nullptr;
  SetWindowLongPtr(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  return Detach();
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs) {
  if (!cs.lpszClass)
    cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, LoadCursor(nullptr, IDC_ARROW), GetSysColorBrush(COLOR_WINDOW));
  return TRUE;
}

BOOL CWnd::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  void*) {
  // Create always makes a child window.
  return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, LPVOID param) {
  // A rect of {10,20,110,70} becomes x 10, y 20, cx 100, cy 50; the control number travels in the
  // menu argument, where a child window takes it.
  return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                  reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), param);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int cx, int cy,
                    HWND parent, HMENU idOrMenu, LPVOID param) {
  CREATESTRUCT cs;
  cs.dwExStyle = exStyle;
  cs.lpszClass = className;
  cs.lpszName = windowName;
  cs.style = static_cast<LONG>(style);
  cs.x = x;
  cs.y = y;
  cs.cx = cx;
  cs.cy = cy;
  cs.hwndParent = parent;
  cs.hMenu = idOrMenu;
  cs.lpCreateParams = param;
  // An override may change any field, e.g. the class, or return FALSE to cancel creation.
  if (!PreCreateWindow(cs)) return FALSE;
  // The hook is set just before the window is made so the object is attached when the creation
  // messages arrive. It is cleared afterwards whether or not it ran, so it cannot catch a later
  // window on this thread.
  miniwin::afx::detail::HookNextWindow(this);
  HWND h = ::CreateWindowEx(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y, cs.cx,
                            cs.cy, cs.hwndParent, cs.hMenu, nullptr, cs.lpCreateParams);
  miniwin::user::SetCreateHook(nullptr);
  if (!h) {
    // Creation can fail after the hook has already attached the object, so the object drops that
    // entry.
    if (m_hWnd) Detach();
    return FALSE;
  }
  return TRUE;
}

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  HWND h = m_hWnd;
  BOOL ok = ::DestroyWindow(h);
  // A window we only wrapped is not detached by its WM_NCDESTROY.
  if (m_hWnd == h && !::IsWindow(h)) Detach();
  return ok;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) return FALSE;
    *result = 0;
    return TRUE;
  }
  if (message == WM_NOTIFY) return OnNotify(wParam, lParam, result);
  // Notifications a control sends its parent are offered to the control's object first.
  HWND child = nullptr;
  if (message == WM_DRAWITEM || message == WM_MEASUREITEM) {
    // Mirrors the leading fields of the draw-item structure up to the control's handle; the
    // measure-item structure has no handle, so child stays null for it.
    struct ItemHeader {
      UINT type, id, item, action, state;
      HWND hwnd;
    };
    if (message == WM_DRAWITEM && lParam) child = reinterpret_cast<const ItemHeader*>(lParam)->hwnd;
  } else if ((message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) || message == WM_HSCROLL ||
             message == WM_VSCROLL) {
    // The colour and scroll messages carry the control's handle in lParam; scroll messages from a
    // window's own bars carry null, so nothing is offered then.
    child = reinterpret_cast<HWND>(lParam);
  }
  if (child) {
    // The c != this test keeps a window from being offered its own notifications as a child.
    if (CWnd* c = FromHandlePermanent(child); c && c != this && c->OnChildNotify(message, wParam, lParam, result))
      return TRUE;
  }
  // Plain messages match map entries by message alone, with code and id 0.
  return DispatchThroughMap(message, 0, 0, wParam, lParam, result) ? TRUE : FALSE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The low word is the control number and the high word the notification code; lParam is the
  // control's handle, or null for menus and accelerators.
  const UINT id = LOWORD(wParam), code = HIWORD(wParam);
  HWND control = reinterpret_cast<HWND>(lParam);
  LRESULT r = 0;
  if (control) {
    if (CWnd* c = FromHandlePermanent(control); c && c != this && c->OnChildNotify(WM_COMMAND, wParam, lParam, &r))
      return TRUE;
  }
  if (DispatchThroughMap(WM_COMMAND, code, id, wParam, lParam, &r)) return TRUE;
  // Commands nobody in the window took go on to the application from its main window.
  if (CWinApp* app = AfxGetApp(); !control && app && app->m_pMainWnd == this)
    return app->DispatchThroughMap(WM_COMMAND, code, id, wParam, lParam, &r) ? TRUE : FALSE;
  return FALSE;
}

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  // A WM_NOTIFY with no header is left unhandled.
  if (!hdr) return FALSE;
  if (CWnd* c = FromHandlePermanent(hdr->hwndFrom); c && c != this && c->OnChildNotify(WM_NOTIFY, wParam, lParam, result))
    return TRUE;
  // Entries match the sender's control number: a tooltip (number 0) names its tool
  // in idFrom, which may be a window handle.
  UINT id = ::IsWindow(hdr->hwndFrom) ? static_cast<UINT>(::GetDlgCtrlID(hdr->hwndFrom)) : static_cast<UINT>(hdr->idFrom);
  return DispatchThroughMap(WM_NOTIFY, hdr->code, id, wParam, lParam, result) ? TRUE : FALSE;
}

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pfnSuper) return ::CallWindowProc(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return ::DefWindowProc(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
  const CurrentMessage* cur = t_current;
  // Answers 0 when the call is not made while a message for this very window is being handled, for
  // example from another window's handler.
  if (!cur || cur->hwnd != m_hWnd) return 0;
  return DefWindowProc(cur->message, cur->wParam, cur->lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  try {
    DoDataExchange(&dx);
  } catch (const CUserException&) {
    // A failed exchange (CDataExchange::Fail) gives FALSE; other exceptions pass on to the caller.
    return FALSE;
  }
  return TRUE;
}

BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
  // The special placement values are passed in disguised as object pointers and are recognised by
  // comparing addresses; a null pointer means the top.
  HWND insert = after == reinterpret_cast<const CWnd*>(HWND_TOPMOST)     ? HWND_TOPMOST
                : after == reinterpret_cast<const CWnd*>(HWND_NOTOPMOST) ? HWND_NOTOPMOST
                : after == reinterpret_cast<const CWnd*>(HWND_BOTTOM)    ? HWND_BOTTOM
                : after                                                  ? after->m_hWnd
                                                                         : HWND_TOP;
  return ::SetWindowPos(m_hWnd, insert, x, y, cx, cy, flags);
}

void CWnd::ScreenToClient(LPRECT r) const {
  // Both corners are converted one by one, since the platform call converts single points.
  POINT pts[2] = {{r->left, r->top}, {r->right, r->bottom}};
  ::ScreenToClient(m_hWnd, &pts[0]);
  ::ScreenToClient(m_hWnd, &pts[1]);
  *r = RECT{pts[0].x, pts[0].y, pts[1].x, pts[1].y};
}

void CWnd::ClientToScreen(LPRECT r) const {
  POINT pts[2] = {{r->left, r->top}, {r->right, r->bottom}};
  ::ClientToScreen(m_hWnd, &pts[0]);
  ::ClientToScreen(m_hWnd, &pts[1]);
  *r = RECT{pts[0].x, pts[0].y, pts[1].x, pts[1].y};
}

void CWnd::CenterWindow(CWnd* alternateOwner) {
  RECT area;
  HWND over = alternateOwner ? alternateOwner->m_hWnd : nullptr;
  if (!over && (GetStyle() & WS_CHILD)) over = ::GetParent(m_hWnd);
  // The reference area is the given owner, else the parent of a child window, else the work area;
  // a desktop parent counts as the work area.
  if (over && over != ::GetDesktopWindow()) {
    ::GetWindowRect(over, &area);
  } else {
    ::SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0);
  }
  RECT me;
  ::GetWindowRect(m_hWnd, &me);
  int cx = me.right - me.left, cy = me.bottom - me.top;
  // With an area of {0,0,800,600} and a 200 by 100 window, this gives x 300 and y 250.
  int x = area.left + (area.right - area.left - cx) / 2;
  int y = area.top + (area.bottom - area.top - cy) / 2;
  if (GetStyle() & WS_CHILD) {
    POINT p{x, y};
    ::ScreenToClient(::GetParent(m_hWnd), &p);
    x = p.x;
    y = p.y;
  }
  ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::GetWindowText(CString& text) const {
  int n = ::GetWindowTextLength(m_hWnd);
  // One extra element holds the terminator written by the copy, and the resize drops it again.
  std::u16string buf(static_cast<size_t>(n) + 1, u'\0');
  ::GetWindowText(m_hWnd, buf.data(), n + 1);
  buf.resize(static_cast<size_t>(n));
  text = CString(buf.c_str());
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
  // A bit both removed and added ends up set: style 0x30 with remove 0x10 and add 0x01 gives 0x21.
  // When nothing changes, FALSE is returned and nothing is written.
  DWORD style = GetStyle(), next = (style & ~remove) | add;
  if (style == next) return FALSE;
  ::SetWindowLong(m_hWnd, GWL_STYLE, static_cast<LONG>(next));
  // Flags go to SetWindowPos only when some are given, e.g. so that the frame is worked out again
  // for the new style.
  if (flags) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
  return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
  // Works as ModifyStyle does, on the extended style.
  DWORD style = GetExStyle(), next = (style & ~remove) | add;
  if (style == next) return FALSE;
  ::SetWindowLong(m_hWnd, GWL_EXSTYLE, static_cast<LONG>(next));
  if (flags) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
  return TRUE;
}

BOOL CWnd::OnHelpInfo(HELPINFO*) {
  if (CWnd* main = AfxGetMainWnd()) {
    // The help command carries no control, so the main window's OnCommand hands it on to the
    // application's map if no one in the window takes it; without a main window, FALSE is
    // returned.
    main->SendMessage(WM_COMMAND, ID_HELP, 0);
    return TRUE;
  }
  return FALSE;
}
