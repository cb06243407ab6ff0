// STATIC: a line of text (left, centred or right, with or without & prefixes) in
// the colours its parent gives through WM_CTLCOLORSTATIC, or a picture.
//
// A text static fills its background in WM_ERASEBKGND with the parent's brush, so a
// static whose erase is overridden to do nothing (or that is WS_EX_TRANSPARENT)
// shows its parent beneath its text. A bitmap static with SS_CENTERIMAGE draws its
// picture centred and fills the rest with the colour of the picture's top-left
// pixel; without it the control takes the picture's size.
#include "platform/user/controls/ctl_internal.h"

namespace miniwin::user::ctl {
namespace {

struct StaticState {
  HFONT font = nullptr;
  HBITMAP bitmap = nullptr;
  HICON icon = nullptr;
};

DWORD TypeOf(HWND h) { return static_cast<DWORD>(GetWindowLong(h, GWL_STYLE)) & SS_TYPEMASK; }

HBRUSH ParentBrush(HWND h, HDC dc) {
  HWND parent = GetParent(h);
  if (!parent) return GetSysColorBrush(COLOR_BTNFACE);
  return reinterpret_cast<HBRUSH>(
      SendMessage(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)));
}

void PaintBitmap(HWND h, HDC dc, StaticState* st) {
  RECT cr;
  GetClientRect(h, &cr);
  if (!st->bitmap) return;
  BITMAP bm{};
  if (!GetObject(st->bitmap, sizeof bm, &bm)) return;
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP old = SelectObject(mem, st->bitmap);
  int x = 0, y = 0;
  if (GetWindowLong(h, GWL_STYLE) & SS_CENTERIMAGE) {
    x = (cr.right - bm.bmWidth) / 2;
    y = (cr.bottom - bm.bmHeight) / 2;
    COLORREF corner = GetPixel(mem, 0, 0);
    // The margins around the picture, without painting beneath it.
    RECT parts[] = {{0, 0, cr.right, y},
                    {0, y + bm.bmHeight, cr.right, cr.bottom},
                    {0, y, x, y + bm.bmHeight},
                    {x + bm.bmWidth, y, cr.right, y + bm.bmHeight}};
    for (const RECT& p : parts)
      if (p.right > p.left && p.bottom > p.top) Fill(dc, p, corner);
  }
  BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
}

// The text without & prefixes: "&&" is one ampersand, a single & vanishes.
std::u16string StripPrefixes(const std::u16string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != u'&') {
      out += s[i];
    } else if (i + 1 < s.size()) {
      out += s[++i];  // "&&" keeps one ampersand, "&x" keeps x
    }
  }
  return out;
}

void PaintText(HWND h, HDC dc, StaticState* st) {
  RECT cr;
  GetClientRect(h, &cr);
  // The parent sets the text colour (and may set a background mode) on the DC.
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  ParentBrush(h, dc);
  int len = GetWindowTextLength(h);
  std::u16string text(static_cast<size_t>(len) + 1, u'\0');
  GetWindowText(h, text.data(), len + 1);
  text.resize(static_cast<size_t>(len));
  DWORD style = static_cast<DWORD>(GetWindowLong(h, GWL_STYLE));
  if (!(style & SS_NOPREFIX)) text = StripPrefixes(text);
  if (!IsWindowEnabled(h)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  HFONT old = SelectObject(dc, FontOr(st->font));
  UINT fmt = DT_NOPREFIX | DT_WORDBREAK;
  DWORD type = style & SS_TYPEMASK;
  if (type == SS_CENTER) fmt |= DT_CENTER;
  else if (type == SS_RIGHT) fmt |= DT_RIGHT;
  if (style & SS_CENTERIMAGE) fmt = (fmt & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
  int oldMode = SetBkMode(dc, TRANSPARENT);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &cr, fmt);
  SetBkMode(dc, oldMode);
  SelectObject(dc, old);
}

LRESULT CALLBACK StaticProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  LRESULT answered = 0;
  StaticState* st = ControlState<StaticState>(h, m, w, l, answered);
  if (!st) return answered;
  if (AnswerFontAndText(h, m, w, l, st->font, answered)) return answered;
  switch (m) {
    case WM_NCHITTEST:
      // Only SS_NOTIFY statics take the mouse; others let it through to the parent.
      if (!(GetWindowLong(h, GWL_STYLE) & SS_NOTIFY)) return HTTRANSPARENT;
      return DefWindowProc(h, m, w, l);
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_ERASEBKGND: {
      if (TypeOf(h) == SS_BITMAP) return 1;  // the picture and its margins cover everything
      if (GetWindowLong(h, GWL_EXSTYLE) & WS_EX_TRANSPARENT) return 1;
      auto dc = reinterpret_cast<HDC>(w);
      HBRUSH brush = ParentBrush(h, dc);
      RECT cr;
      GetClientRect(h, &cr);
      if (brush) FillRect(dc, &cr, brush);
      return 1;
    }
    case WM_PAINT:
      return PaintControl(h, [&](HDC dc) {
        DWORD type = TypeOf(h);
        if (type == SS_BITMAP) {
          PaintBitmap(h, dc, st);
        } else if (type == SS_ICON) {
          if (st->icon) DrawIconEx(dc, 0, 0, st->icon, 0, 0, 0, nullptr, DI_NORMAL);
        } else {
          PaintText(h, dc, st);
        }
      });
    case STM_SETIMAGE: {
      if (w == 1 /* IMAGE_ICON */) {
        HICON old = st->icon;
        st->icon = reinterpret_cast<HICON>(l);
        InvalidateRect(h, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(old);
      }
      if (w != 0 /* IMAGE_BITMAP */) return 0;
      HBITMAP old = st->bitmap;
      st->bitmap = reinterpret_cast<HBITMAP>(l);
      BITMAP bm{};
      if (st->bitmap && !(GetWindowLong(h, GWL_STYLE) & SS_CENTERIMAGE) && GetObject(st->bitmap, sizeof bm, &bm))
        SetWindowPos(h, nullptr, 0, 0, bm.bmWidth, bm.bmHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      InvalidateRect(h, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE:
      return w == 1 ? reinterpret_cast<LRESULT>(st->icon) : reinterpret_cast<LRESULT>(st->bitmap);
    case STM_SETICON: return StaticProc(h, STM_SETIMAGE, 1, static_cast<LPARAM>(w));
    case STM_GETICON: return reinterpret_cast<LRESULT>(st->icon);
    default: return DefWindowProc(h, m, w, l);
  }
}

}  // namespace

void RegisterStatic() { RegisterControl(WC_STATIC, StaticProc, 0); }

}  // namespace miniwin::user::ctl
