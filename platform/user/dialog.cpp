// The dialog manager.
#include "platform/user/dialog.h"

#include <algorithm>
#include <map>

#include "platform/user/controls/ctl_internal.h"
#include "platform/user/user_internal.h"

using namespace miniwin::user;
using namespace miniwin::user::detail;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Per-dialog bookkeeping kept outside the window: whether EndDialog ran, its result, and the
// template font. The font is deleted on WM_NCDESTROY only when ownsFont is set.
struct DialogState {
  bool ended = false;
  INT_PTR result = 0;
  HFONT font = nullptr;
  bool ownsFont = false;
};

// The states of all dialogs, keyed by handle. Every access in this file happens under Lock(), and
// an entry lives from creation until WM_NCDESTROY.
std::map<HWND, DialogState>& States() {
  static std::map<HWND, DialogState> s;
  return s;
}

// Returns null for a window that has no entry, whether it was never a dialog made here or its
// entry was already erased.
DialogState* StateOf(HWND h) {
  auto it = States().find(h);
  return it == States().end() ? nullptr : &it->second;
}

// The dialog procedure lives in the window's extra bytes and reads as 0 until
// CreateDialogIndirectParam stores it.
DLGPROC ProcOf(HWND h) { return reinterpret_cast<DLGPROC>(GetWindowLongPtr(h, DWLP_DLGPROC)); }

LRESULT CALLBACK DialogWndProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefDlgProc(h, m, w, l); }

void RegisterDialogClass() {
  // The class is registered once per process, because a function-local static's initializer runs
  // only once, even with concurrent callers.
  static const bool done = [] {
    WNDCLASS wc;
    wc.style = CS_DBLCLKS | CS_SAVEBITS;
    wc.lpfnWndProc = DialogWndProc;
    // These extra bytes hold the DWLP_DLGPROC and DWLP_MSGRESULT slots.
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = WC_DIALOG;
    return RegisterClass(&wc) != 0;
  }();
  (void)done;
}

// Focus moved by the dialog manager selects the whole text of an edit.
void FocusControl(HWND c) {
  SetFocus(c);
  // The control is checked again because SetFocus sends messages whose handlers may destroy it.
  // Only a control that reports DLGC_HASSETSEL gets the 0 to -1 selection, which selects all its
  // text.
  if (IsWindow(c) && (SendMessage(c, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)) SendMessage(c, EM_SETSEL, 0, -1);
}

bool IsTabStop(HWND h) {
  LONG style = GetWindowLong(h, GWL_STYLE);
  // Hidden or disabled controls are skipped both by Tab and by the choice of first focus.
  return (style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// The dialog's controls in template order (creation order is the reverse of the
// z-order list, whose front is the last created).
std::vector<HWND> ControlsInOrder(HWND dialog) {
  std::vector<HWND> out;
  // Only direct children are visited; controls inside child windows are not.
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace

namespace miniwin::user {

namespace {
// The OS's MulDiv(units, base, 4 or 8): rounded half away from zero.
LONG UnitsX(LONG v) { return static_cast<LONG>((v * kBaseUnitX * 2 + (v >= 0 ? 4 : -4)) / 8); }
// Y scales by 13/8 and X, above, by 12/8, each adding half before the truncating division. So 100
// units give (2600 + 8) / 16 = 163 pixels, and -3 gives (-78 - 8) / 16 = -5.
LONG UnitsY(LONG v) { return static_cast<LONG>((v * kBaseUnitY * 2 + (v >= 0 ? 8 : -8)) / 16); }
}  // namespace

// Position and size are converted apart, as templates are laid out: a 199-unit
// wide dialog is 299 pixels wide wherever it starts.
RECT DialogUnitsToPixels(const RECT& r) {
  // A rectangle from x 1 to 200 becomes left 2 with a width of 299. Converting its right edge on
  // its own would give 300, and so a width of 298.
  LONG x = UnitsX(r.left), y = UnitsY(r.top);
  return RECT{x, y, x + UnitsX(r.right - r.left), y + UnitsY(r.bottom - r.top)};
}

// Only dialogs with an entry answer. result may be null and is left untouched when the dialog has
// not ended.
bool DialogEnded(HWND dialog, INT_PTR* result) {
  Guard g(Lock());
  DialogState* st = StateOf(dialog);
  if (!st || !st->ended) return false;
  if (result) *result = st->result;
  return true;
}

void SetCreateHook(std::function<void(HWND)> hook) { CreateHook() = std::move(hook); }

INT_PTR RunModalLoop(HWND dialog) {
  // The owner is disabled only if it was enabled, and it is re-enabled only in that case, so an
  // owner that was already disabled stays disabled.
  HWND owner = GetWindow(dialog, GW_OWNER);
  bool disabledOwner = owner && IsWindowEnabled(owner);
  if (disabledOwner) EnableWindow(owner, FALSE);
  INT_PTR result = -1;
  MSG msg;
  for (;;) {
    {
      // The end flag is checked before waiting, so a dialog ended during WM_INITDIALOG returns
      // without reading a message. A dialog destroyed without EndDialog leaves the loop with -1.
      // The lock is released before GetMessage blocks.
      Guard g(Lock());
      DialogState* st = StateOf(dialog);
      if (!st || !Find(dialog)) break;
      if (st->ended) {
        result = st->result;
        break;
      }
    }
    BOOL r = GetMessage(&msg, nullptr, 0, 0);
    // A quit message is posted again with its exit code so that the caller's own loop also stops,
    // and the dialog answers IDCANCEL.
    if (r <= 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      result = IDCANCEL;
      break;
    }
    // Dialog keys are handled first, and any other message is translated and dispatched as usual.
    if (!IsDialogMessage(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  if (disabledOwner && IsWindow(owner)) EnableWindow(owner, TRUE);
  return result;
}

}  // namespace miniwin::user

HWND CreateDialogIndirectParam(HINSTANCE instance, const DialogTemplate* t, HWND owner, DLGPROC proc,
                               LPARAM initParam) {
  if (!t) {
    SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    return nullptr;
  }
  RegisterDialogClass();
  RECT px = DialogUnitsToPixels(RECT{t->x, t->y, t->x + t->cx, t->y + t->cy});
  // The dialog is created hidden so that its controls are added and WM_INITDIALOG runs before
  // anything is shown; the template's WS_VISIBLE is applied afterwards.
  DWORD style = t->style & ~WS_VISIBLE;
  // The client area has the template's size; the frame, if any, goes around it.
  Wnd probe;
  // A scratch Wnd carrying only the styles lets FrameInsets size the frame before the window
  // exists.
  probe.style = style;
  probe.exStyle = t->exStyle;
  RECT in = FrameInsets(probe);
  // For example, a 299-pixel client with insets of 3 on each side gives a window 305 pixels wide.
  int cx = px.right - px.left + in.left + in.right, cy = px.bottom - px.top + in.top + in.bottom;
  int x = px.left, y = px.top;
  if (style & WS_CHILD) {
    // Child dialogs sit in their parent's client area at the template position.
  } else if (t->style & DS_CENTER) {
    // DS_CENTER centres the whole window, frame included, on the screen, which is 1024 by 768 when
    // there is no backend.
    RECT s = Backend() ? Backend()->ScreenRect() : RECT{0, 0, 1024, 768};
    x = s.left + (s.right - s.left - cx) / 2;
    y = s.top + (s.bottom - s.top - cy) / 2;
  } else if (owner) {
    // Otherwise the template position is taken relative to the owner's client area. With neither
    // DS_CENTER nor an owner, it is used as screen coordinates.
    POINT o{px.left, px.top};
    ClientToScreen(owner, &o);
    x = o.x;
    y = o.y;
  }
  HWND h = CreateWindowEx(t->exStyle, WC_DIALOG, t->title ? t->title : u"", style, x, y, cx, cy, owner, nullptr,
                          instance, nullptr);
  if (!h) return nullptr;
  // The procedure is stored only after the window exists, so it sees no creation messages;
  // DefDlgProc handles those alone.
  SetWindowLongPtr(h, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  HFONT font = nullptr;
  // A template font is made only with DS_SETFONT and a face name. For 8 points the height is -(768
  // + 36) / 72 = -11.
  if ((t->style & DS_SETFONT) && t->face) {
    // Point size at 96 dots per inch, as a character height.
    font = CreateFontW(-(t->pointSize * 96 + 36) / 72, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                       t->face);
  }
  {
    Guard g(Lock());
    // The entry exists before any control is made, so WM_GETFONT and EndDialog already work while
    // the controls are created and during WM_INITDIALOG.
    States()[h] = DialogState{false, 0, font, font != nullptr};
  }
  for (WORD i = 0; i < t->count; ++i) {
    const DialogItem& it = t->items[i];
    RECT r = DialogUnitsToPixels(RECT{it.x, it.y, it.x + it.cx, it.y + it.cy});
    // WS_CHILD is forced on every item, and the item id travels in the menu parameter, as child
    // windows take it.
    HWND c = CreateWindowEx(it.exStyle, it.className, it.text ? it.text : u"", it.style | WS_CHILD, r.left, r.top,
                            r.right - r.left, r.bottom - r.top, h,
                            reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(it.id)), instance, nullptr);
    if (!c) {
      // A control that cannot be made fails the whole dialog, as the OS does.
      DestroyWindow(h);
      return nullptr;
    }
    // FALSE asks for no redraw, since the dialog is still hidden.
    if (font) SendMessage(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  // The first visible, enabled tab stop in template order is passed as WM_INITDIALOG's wParam.
  HWND first = nullptr;
  for (HWND c : ControlsInOrder(h))
    if (IsTabStop(c)) {
      first = c;
      break;
    }
  // A nonzero answer asks for that control to be focused. The procedure may also destroy the
  // dialog here, in which case creation returns null.
  LRESULT focusDefault = SendMessage(h, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), initParam);
  if (!IsWindow(h)) return nullptr;
  if (t->style & WS_VISIBLE) {
    ShowWindow(h, SW_SHOWNORMAL);
    UpdateWindow(h);
  }
  if (focusDefault && first && IsWindow(first)) FocusControl(first);
  return h;
}

INT_PTR DialogBoxIndirectParam(HINSTANCE instance, const DialogTemplate* t, HWND owner, DLGPROC proc,
                               LPARAM initParam) {
  // -1 reports a failed creation. A template without WS_VISIBLE is shown anyway for the modal run,
  // and the dialog is destroyed once the loop ends.
  HWND h = CreateDialogIndirectParam(instance, t, owner, proc, initParam);
  if (!h) return -1;
  if (!IsWindowVisible(h)) ShowWindow(h, SW_SHOWNORMAL);
  INT_PTR r = RunModalLoop(h);
  if (IsWindow(h)) DestroyWindow(h);
  return r;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  Guard g(Lock());
  DialogState* st = StateOf(dialog);
  if (!st) return FALSE;
  // This only marks the dialog; nothing is destroyed here. A second call overwrites the result.
  st->ended = true;
  st->result = result;
  // Wake the loop, which may be waiting for input.
  PostMessage(dialog, WM_NULL, 0, 0);
  return TRUE;
}

// The dialog procedure's answer is the result when it handles the message; for
// most messages the value travels through DWLP_MSGRESULT.
LRESULT DefDlgProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (DLGPROC proc = ProcOf(h)) {
    // The slot is cleared first so that a value left by an earlier message is not returned for
    // this one.
    SetWindowLongPtr(h, DWLP_MSGRESULT, 0);
    INT_PTR handled = proc(h, m, w, l);
    // If the procedure destroyed the dialog, 0 is returned and no default handling runs.
    if (!IsWindow(h)) return 0;
    // A zero answer falls through to the default handling below.
    if (handled) {
      switch (m) {
        // These messages return the procedure's own value: a brush for the colour messages, and
        // the focus request for WM_INITDIALOG.
        case WM_INITDIALOG:
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
        case WM_QUERYDRAGICON: return handled;
        default: return GetWindowLongPtr(h, DWLP_MSGRESULT);
      }
    }
  }
  switch (m) {
    // Without an answer from the procedure, the first tab stop is given the focus.
    case WM_INITDIALOG: return TRUE;
    case WM_CLOSE:
      // Closing becomes a Cancel command, posted so that it arrives after WM_CLOSE returns. lParam
      // is the Cancel control when the dialog has one.
      PostMessage(h, WM_COMMAND, IDCANCEL, reinterpret_cast<LPARAM>(GetDlgItem(h, IDCANCEL)));
      return 0;
    case WM_ERASEBKGND: {
      // The brush is asked of the dialog itself through WM_CTLCOLORDLG, so a procedure can supply
      // its own. The button face is the fallback.
      auto brush = reinterpret_cast<HBRUSH>(SendMessage(h, WM_CTLCOLORDLG, w, reinterpret_cast<LPARAM>(h)));
      if (!brush) brush = GetSysColorBrush(COLOR_BTNFACE);
      RECT cr;
      GetClientRect(h, &cr);
      FillRect(reinterpret_cast<HDC>(w), &cr, brush);
      return 1;
    }
    case WM_GETFONT: {
      Guard g(Lock());
      DialogState* st = StateOf(h);
      return st ? reinterpret_cast<LRESULT>(st->font) : 0;
    }
    // Reports IDOK as the default button, with DC_HASDEFID in the high word.
    case DM_GETDEFID: return MAKELONG(IDOK, DC_HASDEFID);
    case WM_NCDESTROY: {
      HFONT font = nullptr;
      {
        Guard g(Lock());
        // The entry is erased under the lock, but the font is deleted after the lock is released.
        // Only a font the dialog created itself is deleted.
        if (DialogState* st = StateOf(h); st && st->ownsFont) font = st->font;
        States().erase(h);
      }
      if (font) DeleteObject(font);
      return DefWindowProc(h, m, w, l);
    }
    default: return DefWindowProc(h, m, w, l);
  }
}

// Enter gives the default command, Escape IDCANCEL, Tab moves among tab stops,
// unless the control with the focus asks for those keys itself.
BOOL IsDialogMessage(HWND dialog, MSG* msg) {
  if (!msg || !IsWindow(dialog)) return FALSE;
  // Only messages for the dialog or its descendants are considered. RelayToDialogToolTip receives
  // every such message, key or not, before the key filter.
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  ctl::RelayToDialogToolTip(dialog, msg);
  if (msg->message != WM_KEYDOWN && msg->message != WM_CHAR) return FALSE;
  const UINT key = static_cast<UINT>(msg->wParam);
  if (key != VK_RETURN && key != VK_ESCAPE && key != VK_TAB) return FALSE;
  // The focused control is asked which keys it wants and is given the message itself; keys aimed
  // at the dialog window ask nothing.
  LRESULT code = msg->hwnd != dialog ? SendMessage(msg->hwnd, WM_GETDLGCODE, msg->wParam,
                                                   reinterpret_cast<LPARAM>(msg))
                                     : 0;
  if (code & DLGC_WANTMESSAGE) return FALSE;
  if (key == VK_TAB && (code & DLGC_WANTTAB)) return FALSE;
  if (msg->message == WM_CHAR) return TRUE;  // the key-down was the dialog's
  if (key == VK_ESCAPE) {
    SendMessage(dialog, WM_COMMAND, IDCANCEL, reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
  } else if (key == VK_RETURN) {
    // A focused push button is the one Return presses; otherwise the default command.
    LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
    // DM_GETDEFID gives the id in the low word when the high word is DC_HASDEFID, and otherwise
    // IDOK is used.
    int id = HIWORD(static_cast<std::uintptr_t>(def)) == DC_HASDEFID ? LOWORD(static_cast<std::uintptr_t>(def)) : IDOK;
    if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) id = GetDlgCtrlID(msg->hwnd);
    SendMessage(dialog, WM_COMMAND, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
  } else {
    // Shift+Tab goes backwards. The search starts from the current focus, which may lie outside
    // the dialog.
    HWND next = GetNextDlgTabItem(dialog, GetFocus(), (GetKeyState(VK_SHIFT) & 0x8000) != 0);
    if (next) FocusControl(next);
  }
  return TRUE;
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
  // Each coordinate is converted on its own, unlike in DialogUnitsToPixels, and every dialog uses
  // the same base units whatever its font.
  if (!rect || !IsWindow(dialog)) return FALSE;
  using miniwin::user::UnitsX;
  using miniwin::user::UnitsY;
  *rect = RECT{UnitsX(rect->left), UnitsY(rect->top), UnitsX(rect->right), UnitsY(rect->bottom)};
  return TRUE;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> stops;
  for (HWND c : ControlsInOrder(dialog))
    if (IsTabStop(c)) stops.push_back(c);
  if (stops.empty()) return nullptr;
  // A control that is not a tab stop, or null, starts the search at an end: the last stop going
  // backwards, the first going forwards.
  auto it = std::find(stops.begin(), stops.end(), control);
  if (it == stops.end()) return previous ? stops.back() : stops.front();
  size_t i = static_cast<size_t>(it - stops.begin());
  size_t n = stops.size();
  // The search wraps around. With 3 stops, going backwards from index 0 gives (0 + 3 - 1) % 3 = 2,
  // and going forwards from 2 gives 0.
  return stops[previous ? (i + n - 1) % n : (i + 1) % n];
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND c = GetDlgItem(dialog, id);
  // Returns 0 when the dialog has no control with this id.
  return c ? SendMessage(c, msg, wParam, lParam) : 0;
}

BOOL SetDlgItemText(HWND dialog, int id, LPCWSTR text) {
  HWND c = GetDlgItem(dialog, id);
  // Returns FALSE when the dialog has no control with this id.
  return c ? SetWindowText(c, text) : FALSE;
}

UINT GetDlgItemText(HWND dialog, int id, LPWSTR buffer, int maxCount) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) {
    // A missing control still leaves an empty, terminated string when the buffer has room for one.
    if (buffer && maxCount > 0) buffer[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowText(c, buffer, maxCount));
}
