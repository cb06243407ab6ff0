// BUTTON: push buttons, default push buttons and owner-drawn buttons.
//
// A press (left button or Space) shows the pressed state while held; BN_CLICKED goes
// to the parent when the mouse button is released inside the button or Space is
// released. Owner-drawn buttons ask their parent to draw them with WM_DRAWITEM:
// ODA_DRAWENTIRE when painted, ODA_SELECT when pressed or released and ODA_FOCUS
// when the focus comes or goes; the last two draw at once, without erasing.
#include "platform/user/controls/ctl_internal.h"

namespace miniwin::user::ctl {
namespace {

struct ButtonState {
  HFONT font = nullptr;
  bool pressed = false;      // shown pressed
  bool mouseDown = false;    // the left button went down on it and is held
  bool spaceDown = false;
};

DWORD TypeOf(HWND h) { return static_cast<DWORD>(GetWindowLong(h, GWL_STYLE)) & BS_TYPEMASK; }

UINT OwnerState(HWND h, const ButtonState* st) {
  UINT s = 0;
  if (st->pressed) s |= ODS_SELECTED;
  if (IsFocused(h)) s |= ODS_FOCUS;
  if (!IsWindowEnabled(h)) s |= ODS_DISABLED;
  return s;
}

void SendDrawItem(HWND h, HDC dc, UINT action, const ButtonState* st) {
  DRAWITEMSTRUCT di;
  di.CtlType = ODT_BUTTON;
  di.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
  di.itemAction = action;
  di.itemState = OwnerState(h, st);
  di.hwndItem = h;
  di.hDC = dc;
  GetClientRect(h, &di.rcItem);
  if (HWND parent = GetParent(h))
    SendMessage(parent, WM_DRAWITEM, static_cast<WPARAM>(di.CtlID), reinterpret_cast<LPARAM>(&di));
}

void PaintPush(HWND h, HDC dc, const ButtonState* st) {
  RECT cr;
  GetClientRect(h, &cr);
  const bool def = TypeOf(h) == BS_DEFPUSHBUTTON;
  const bool focused = IsFocused(h);
  const bool enabled = IsWindowEnabled(h) != FALSE;
  COLORREF face = st->pressed ? look::kFacePressed : look::kFace;
  COLORREF border = !enabled                 ? look::kBorder
                    : st->pressed            ? look::kAccentDark
                    : (def || focused)       ? look::kAccent
                                             : look::kBorder;
  Fill(dc, cr, face);
  Frame(dc, cr, border);
  if (enabled && (def || focused)) {
    RECT in{cr.left + 1, cr.top + 1, cr.right - 1, cr.bottom - 1};
    Frame(dc, in, border);
  }
  int len = GetWindowTextLength(h);
  std::u16string text(static_cast<size_t>(len) + 1, u'\0');
  GetWindowText(h, text.data(), len + 1);
  text.resize(static_cast<size_t>(len));
  HFONT old = SelectObject(dc, FontOr(st->font));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, enabled ? look::kText : look::kGrayText);
  RECT tr = cr;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  SelectObject(dc, old);
  if (focused) {
    RECT f{cr.left + 3, cr.top + 3, cr.right - 3, cr.bottom - 3};
    DrawFocus(dc, f);
  }
}

// Shows the pressed or released state: owner-drawn buttons draw it at once,
// the others repaint.
void SetPressed(HWND h, ButtonState* st, bool pressed) {
  if (st->pressed == pressed) return;
  st->pressed = pressed;
  if (TypeOf(h) == BS_OWNERDRAW) {
    HDC dc = GetDC(h);
    SendDrawItem(h, dc, ODA_SELECT, st);
    ReleaseDC(h, dc);
  } else {
    InvalidateRect(h, nullptr, TRUE);
    UpdateWindow(h);
  }
}

void Click(HWND h) { NotifyCommand(h, BN_CLICKED); }

bool Inside(HWND h, LPARAM l) {
  RECT cr;
  GetClientRect(h, &cr);
  return PtInRect(&cr, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}) != FALSE;
}

LRESULT CALLBACK ButtonProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  LRESULT answered = 0;
  ButtonState* st = ControlState<ButtonState>(h, m, w, l, answered);
  if (!st) return answered;
  if (AnswerFontAndText(h, m, w, l, st->font, answered)) return answered;
  switch (m) {
    case WM_GETDLGCODE:
      return DLGC_BUTTON | (TypeOf(h) == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    case WM_ERASEBKGND:
      // Push buttons cover themselves in WM_PAINT; an owner-drawn one leaves its
      // background to the parent's painting unless its owner erases it.
      return 1;
    case WM_PAINT:
      return PaintControl(h, [&](HDC dc) {
        if (TypeOf(h) == BS_OWNERDRAW) SendDrawItem(h, dc, ODA_DRAWENTIRE, st);
        else PaintPush(h, dc, st);
      });
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      if (m == WM_KILLFOCUS) {
        // Losing the focus mid-press cancels the press.
        st->spaceDown = false;
        if (!st->mouseDown) SetPressed(h, st, false);
      }
      if (TypeOf(h) == BS_OWNERDRAW) {
        HDC dc = GetDC(h);
        SendDrawItem(h, dc, ODA_FOCUS, st);
        ReleaseDC(h, dc);
      } else {
        InvalidateRect(h, nullptr, TRUE);
      }
      return 0;
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (GetFocus() != h) SetFocus(h);
      st->mouseDown = true;
      SetCapture(h);
      SetPressed(h, st, true);
      return 0;
    case WM_MOUSEMOVE:
      if (st->mouseDown) SetPressed(h, st, Inside(h, l));
      return 0;
    case WM_LBUTTONUP: {
      if (!st->mouseDown) return 0;
      st->mouseDown = false;
      bool inside = Inside(h, l);
      if (GetCapture() == h) ReleaseCapture();
      SetPressed(h, st, false);
      if (inside) Click(h);
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (st->mouseDown && reinterpret_cast<HWND>(l) != h) {
        st->mouseDown = false;
        SetPressed(h, st, false);
      }
      return 0;
    case WM_KEYDOWN:
      if (w == VK_SPACE && !st->mouseDown) {
        if (!st->spaceDown) {
          st->spaceDown = true;
          SetPressed(h, st, true);
        }
        return 0;
      }
      return DefWindowProc(h, m, w, l);
    case WM_KEYUP:
      if (w == VK_SPACE && st->spaceDown) {
        st->spaceDown = false;
        SetPressed(h, st, false);
        Click(h);
        return 0;
      }
      return DefWindowProc(h, m, w, l);
    case WM_CHAR: return 0;
    case BM_GETSTATE:
      return (st->pressed ? BST_PUSHED : 0) | (IsFocused(h) ? BST_FOCUS : 0);
    case BM_SETSTATE:
      SetPressed(h, st, w != 0);
      return 0;
    case BM_SETSTYLE: {
      DWORD style = static_cast<DWORD>(GetWindowLong(h, GWL_STYLE));
      SetWindowLong(h, GWL_STYLE, static_cast<LONG>((style & ~0xFFFFu) | (static_cast<DWORD>(w) & 0xFFFF)));
      if (l) InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case BM_CLICK:
      if (IsWindowEnabled(h)) Click(h);
      return 0;
    default: return DefWindowProc(h, m, w, l);
  }
}

}  // namespace

void RegisterButton() { RegisterControl(WC_BUTTON, ButtonProc, CS_DBLCLKS); }

}  // namespace miniwin::user::ctl
