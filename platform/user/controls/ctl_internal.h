// What the standard controls share: their state slot, notifications to the parent,
// fonts and the one flat look they are all drawn in.
#pragma once

#include <memory>
#include <string>

#include "platform/user/controls.h"

namespace miniwin::user::ctl {

// Each control keeps a C++ object in the first extra slot of its window; the slot
// is cleared and the object deleted at WM_NCDESTROY.
constexpr int kStateExtra = 8;

template <class T>
T* StateOf(HWND h) {
  return reinterpret_cast<T*>(GetWindowLongPtr(h, 0));
}
template <class T>
T* CreateState(HWND h) {
  auto* s = new T();
  SetWindowLongPtr(h, 0, reinterpret_cast<LONG_PTR>(s));
  return s;
}
template <class T>
void DeleteState(HWND h) {
  delete StateOf<T>(h);
  SetWindowLongPtr(h, 0, 0);
}

// The start every control's procedure shares. It makes the control's state on
// WM_NCCREATE (the procedure then handles that message as it needs) and frees it on
// WM_NCDESTROY; a window without state (WM_NCDESTROY itself, or a message that
// reaches it afterwards) is answered here with DefWindowProc. Returns the state, or
// null when the message was answered in `answered`.
template <class T>
T* ControlState(HWND h, UINT m, WPARAM w, LPARAM l, LRESULT& answered) {
  if (m == WM_NCCREATE) return CreateState<T>(h);
  if (m == WM_NCDESTROY) DeleteState<T>(h);
  T* st = StateOf<T>(h);
  if (!st) answered = DefWindowProc(h, m, w, l);
  return st;
}

// A control's WM_PAINT: `paint` draws into the DC that BeginPaint gives, when it
// gives one, and EndPaint follows in any case.
template <class Paint>
LRESULT PaintControl(HWND h, Paint&& paint) {
  PAINTSTRUCT ps;
  if (HDC dc = BeginPaint(h, &ps)) paint(dc);
  EndPaint(h, &ps);
  return 0;
}

void RegisterControl(const char16_t* name, WNDPROC proc, UINT classStyle, HCURSOR cursor = nullptr);

// WM_COMMAND with the control's id and a notification code, to its parent.
void NotifyCommand(HWND control, UINT code);
// WM_NOTIFY to the parent; hdr's sender fields are filled in here.
LRESULT NotifyParent(HWND control, NMHDR* hdr, UINT code);

// WM_SETFONT, WM_GETFONT and WM_SETTEXT for a control that draws its own text: the
// font kept in `font`, a repaint when the text changes or the sender asks for one.
// True when `m` was one of them, with its answer in `answer`.
bool AnswerFontAndText(HWND h, UINT m, WPARAM w, LPARAM l, HFONT& font, LRESULT& answer);

// The font a control was given (WM_SETFONT), or the default GUI font.
HFONT FontOr(HFONT given);
struct FontMetrics {
  int height = 13;
  int ascent = 10;
};
FontMetrics MetricsOf(HFONT font);
// Width of a run of text in a font, in pixels.
int TextWidth(HDC dc, const std::u16string& text, size_t count);

// The look: flat faces with one-pixel borders and the system accent for focus,
// selection and the active parts.
namespace look {
constexpr COLORREF kFace = RGB(225, 225, 225);
constexpr COLORREF kFaceHot = RGB(229, 241, 251);
constexpr COLORREF kFacePressed = RGB(204, 228, 247);
constexpr COLORREF kBorder = RGB(173, 173, 173);
constexpr COLORREF kBorderStrong = RGB(122, 122, 122);
constexpr COLORREF kAccent = RGB(0, 120, 215);
constexpr COLORREF kAccentDark = RGB(0, 84, 153);
constexpr COLORREF kText = RGB(0, 0, 0);
constexpr COLORREF kGrayText = RGB(131, 131, 131);
constexpr COLORREF kGlyph = RGB(96, 96, 96);
constexpr COLORREF kWindow = RGB(255, 255, 255);
constexpr COLORREF kChannel = RGB(231, 234, 234);
constexpr COLORREF kChannelBorder = RGB(214, 214, 214);
constexpr COLORREF kTrack = RGB(240, 240, 240);
constexpr COLORREF kThumb = RGB(205, 205, 205);
constexpr COLORREF kTipFace = RGB(255, 255, 255);
constexpr COLORREF kTipBorder = RGB(118, 118, 118);
constexpr COLORREF kTipText = RGB(87, 87, 87);
}  // namespace look

void Fill(HDC dc, const RECT& r, COLORREF color);
void Frame(HDC dc, const RECT& r, COLORREF color);
// A small solid triangle pointing up, down, left or right, centred on (cx, cy).
enum class Arrow { Up, Down, Left, Right };
void DrawArrow(HDC dc, int cx, int cy, int size, Arrow dir, COLORREF color);
// A dotted focus rectangle.
void DrawFocus(HDC dc, const RECT& r);

bool IsFocused(HWND h);

// Registration of each control family (called once by RegisterControlClasses).
void RegisterStatic();
void RegisterButton();
void RegisterCombo();
void RegisterEdit();
void RegisterUpDown();
void RegisterTrackbar();
void RegisterToolTip();

// The dialog manager's hook: feeds a dialog's mouse message to its tooltip.
void RelayToDialogToolTip(HWND dialog, const MSG* msg);

}  // namespace miniwin::user::ctl
