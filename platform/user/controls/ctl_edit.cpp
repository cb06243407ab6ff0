// EDIT, single line: a caret and a selection (anchor and active end) moved by the
// mouse and the keys, typing from the OS's text input (WM_CHAR), the clipboard keys,
// a length limit for what the user types, and horizontal scrolling that keeps the
// caret in view (ES_AUTOHSCROLL; without it typing stops at the right edge).
#include <algorithm>

#include "platform/user/controls/ctl_internal.h"

namespace miniwin::user::ctl {
namespace {

// Gap in pixels between each side of the client area and the text; the usable width is the client
// width minus twice this, so a 100-pixel client shows 96 pixels of text.
constexpr int kMargin = 2;
// The blink timer's id and period: each tick flips caretShown, so the caret is on for one period
// and off for the next.
constexpr UINT_PTR kBlinkTimer = 1;
constexpr UINT kBlinkMs = 530;
// Applies only to edits made by the user; EM_LIMITTEXT replaces it.
constexpr size_t kDefaultLimit = 30000;

// anchor and caret are character boundaries from 0 to text.size(); the selection is the range
// between them in either order, and equal values mean no selection.
struct EditState {
  std::u16string text;
  size_t anchor = 0;
  size_t caret = 0;
  int scroll = 0;  // pixels of text scrolled out on the left
  size_t limit = kDefaultLimit;
  HFONT font = nullptr;
  // Set to true after every change so the caret appears at once instead of waiting for the next
  // blink tick.
  bool caretShown = true;
  // True between a button press and its release, loss of capture or loss of focus; while set,
  // mouse moves extend the selection.
  bool dragging = false;
  bool modified = false;
};

// The style is read on every use, so EM_SETREADONLY and other style changes take effect at once.
DWORD StyleOf(HWND h) { return static_cast<DWORD>(GetWindowLong(h, GWL_STYLE)); }

size_t SelMin(const EditState* st) { return std::min(st->anchor, st->caret); }
size_t SelMax(const EditState* st) { return std::max(st->anchor, st->caret); }

// Measures with the control's font.
struct Measure {
  // A memory DC compatible with the screen lets widths be measured outside WM_PAINT; the
  // destructor puts the old font back before deleting the DC.
  explicit Measure(const EditState* st) : dc(CreateCompatibleDC(nullptr)) {
    old = SelectObject(dc, FontOr(st->font));
  }
  ~Measure() {
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  int Width(const std::u16string& s, size_t n) const { return TextWidth(dc, s, n); }
  HDC dc;
  HFONT old;
};

// The x of the text's start in client coordinates.
int TextOrigin(HWND h, const EditState* st, int textWidth) {
  // Alignment applies only while the text fits. With a 96-pixel visible width and 40-pixel text,
  // ES_RIGHT gives 2 + 96 - 40 = 58 and ES_CENTER gives 2 + 28 = 30; wider text ignores alignment
  // and is shifted left by scroll.
  RECT cr;
  GetClientRect(h, &cr);
  int visible = cr.right - 2 * kMargin;
  DWORD align = StyleOf(h) & (ES_CENTER | ES_RIGHT);
  if (textWidth <= visible) {
    if (align == ES_RIGHT) return kMargin + visible - textWidth;
    if (align == ES_CENTER) return kMargin + (visible - textWidth) / 2;
    return kMargin;
  }
  return kMargin - st->scroll;
}

// Scrolls so that the caret is inside the visible part.
void KeepCaretVisible(HWND h, EditState* st) {
  // Example: visible 96, text 300 wide, caret at 150 with scroll 0 gives scroll 150 - 96 + 1 = 55.
  // Moving the caret back to 40 gives 40 - 55 < 0, so scroll becomes max(0, 40 - 32) = 8, putting
  // the caret a third of the way in. The clamp keeps at most one pixel past the text's end in
  // view.
  Measure ms(st);
  RECT cr;
  GetClientRect(h, &cr);
  int visible = std::max(1, static_cast<int>(cr.right) - 2 * kMargin);
  int total = ms.Width(st->text, st->text.size());
  if (total <= visible) {
    st->scroll = 0;
    return;
  }
  int caretX = ms.Width(st->text, st->caret);
  if (caretX - st->scroll < 0) st->scroll = std::max(0, caretX - visible / 3);
  if (caretX - st->scroll > visible) st->scroll = caretX - visible + 1;
  st->scroll = std::clamp(st->scroll, 0, std::max(0, total - visible + 1));
}

// The common tail of every text or caret change: show the caret, scroll to it and repaint with
// erase.
void Changed(HWND h, EditState* st) {
  st->caretShown = true;
  KeepCaretVisible(h, st);
  InvalidateRect(h, nullptr, TRUE);
}

// SetTimer with the same id restarts the period, so the caret stays lit for a full period after
// each key; an unfocused control gets no timer.
void RestartBlink(HWND h, EditState* st) {
  st->caretShown = true;
  if (IsFocused(h)) SetTimer(h, kBlinkTimer, kBlinkMs, nullptr);
}

// The character boundary nearest to client x.
size_t IndexAt(HWND h, EditState* st, int x) {
  Measure ms(st);
  int origin = TextOrigin(h, st, ms.Width(st->text, st->text.size()));
  size_t best = 0;
  int bestDist = 1 << 30;
  for (size_t i = 0; i <= st->text.size(); ++i) {
    int d = std::abs(origin + ms.Width(st->text, i) - x);
    if (d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  return best;
}

// Positions past the end clamp to it; with extend the anchor stays put, so the selection grows or
// shrinks from it.
void MoveCaret(HWND h, EditState* st, size_t to, bool extend) {
  st->caret = std::min(to, st->text.size());
  if (!extend) st->anchor = st->caret;
  RestartBlink(h, st);
  Changed(h, st);
}

// Replaces the selection with s as the user's edit: refused past the limit (or, without
// ES_AUTOHSCROLL, past the right edge); EN_UPDATE and EN_CHANGE follow a change.
bool ReplaceSelection(HWND h, EditState* st, std::u16string s, bool byUser) {
  // keep is the length left outside the selection. With a limit of 10, 8 characters and 2
  // selected, keep is 6 and a 7-character insert is cut to 4. Calls with byUser false skip both
  // the limit and the width check.
  size_t a = SelMin(st), b = SelMax(st);
  size_t keep = st->text.size() - (b - a);
  if (byUser && keep + s.size() > st->limit) {
    if (keep >= st->limit) {
      NotifyCommand(h, EN_MAXTEXT);
      return false;
    }
    s.resize(st->limit - keep);
  }
  std::u16string next = st->text.substr(0, a) + s + st->text.substr(b);
  if (byUser && !(StyleOf(h) & ES_AUTOHSCROLL)) {
    Measure ms(st);
    RECT cr;
    GetClientRect(h, &cr);
    if (ms.Width(next, next.size()) > cr.right - 2 * kMargin) {
      NotifyCommand(h, EN_MAXTEXT);
      return false;
    }
  }
  // Nothing selected and nothing inserted: returns false with no notification and no modified
  // flag.
  if (next == st->text && s.empty() && a == b) return false;
  st->text = std::move(next);
  // The caret lands after the inserted text with the selection collapsed.
  st->caret = st->anchor = a + s.size();
  st->modified = true;
  Changed(h, st);
  NotifyCommand(h, EN_UPDATE);
  NotifyCommand(h, EN_CHANGE);
  return true;
}

// An empty selection leaves the clipboard as it was.
void Copy(EditState* st) {
  if (SelMin(st) != SelMax(st)) SetClipboardText(st->text.substr(SelMin(st), SelMax(st) - SelMin(st)));
}

void Paste(HWND h, EditState* st) {
  std::u16string clip;
  // An empty or failed clipboard read inserts nothing.
  if (!GetClipboardText(&clip)) return;
  // A single line takes the clipboard's first line.
  if (auto nl = clip.find_first_of(u"\r\n"); nl != std::u16string::npos) clip.resize(nl);
  ReplaceSelection(h, st, clip, true);
}

// The background is already filled by WM_ERASEBKGND; the clip rectangle keeps scrolled text from
// spilling more than one pixel into the margins.
void Paint(HWND h, HDC dc, EditState* st) {
  RECT cr;
  GetClientRect(h, &cr);
  HFONT old = SelectObject(dc, FontOr(st->font));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  int total = TextWidth(dc, st->text, st->text.size());
  int x0 = TextOrigin(h, st, total);
  int y = (cr.bottom - tm.tmHeight) / 2;
  const bool enabled = IsWindowEnabled(h) != FALSE;
  RECT inner{kMargin - 1, 0, cr.right - kMargin + 1, cr.bottom};
  IntersectClipRect(dc, inner.left, inner.top, inner.right, inner.bottom);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, enabled ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_GRAYTEXT));
  TextOutW(dc, x0, y, st->text.c_str(), static_cast<int>(st->text.size()));
  const bool focused = IsFocused(h);
  size_t a = SelMin(st), b = SelMax(st);
  // The selection is drawn over the plain text: a highlight fill, then the selected run again in
  // the highlight colour. It shows only while focused.
  if (focused && a != b) {
    int xa = x0 + TextWidth(dc, st->text, a), xb = x0 + TextWidth(dc, st->text, b);
    RECT sel{xa, y, xb, y + tm.tmHeight};
    Fill(dc, sel, GetSysColor(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    TextOutW(dc, xa, y, st->text.c_str() + a, static_cast<int>(b - a));
  }
  if (focused && st->caretShown) {
    int xc = x0 + TextWidth(dc, st->text, st->caret);
    // Keeps the caret inside the right margin when the text ends at or past the visible edge.
    if (xc >= cr.right - kMargin) xc = cr.right - kMargin - 1;
    RECT caret{xc, y, xc + 1, y + tm.tmHeight};
    Fill(dc, caret, look::kText);
  }
  SelectObject(dc, old);
}

// Text set by the program bypasses the limit and width check, puts the caret at the start and
// clears modified; EN_UPDATE and EN_CHANGE are sent even if the text is unchanged.
void SetTextFromApi(HWND h, EditState* st, LPCWSTR text) {
  st->text = text ? text : u"";
  st->anchor = st->caret = 0;
  st->scroll = 0;
  st->modified = false;
  Changed(h, st);
  NotifyCommand(h, EN_UPDATE);
  NotifyCommand(h, EN_CHANGE);
}

// Returns true for keys it handled so EditProc skips DefWindowProc; Shift and Ctrl come from the
// key state when the message is processed.
bool KeyDown(HWND h, EditState* st, UINT vk) {
  const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  const bool readOnly = (StyleOf(h) & ES_READONLY) != 0;
  size_t a = SelMin(st), b = SelMax(st);
  switch (vk) {
    case VK_LEFT:
      // Without Shift, an existing selection collapses to its left end rather than moving one
      // character.
      if (!shift && a != b) MoveCaret(h, st, a, false);
      else MoveCaret(h, st, st->caret ? st->caret - 1 : 0, shift);
      return true;
    case VK_RIGHT:
      if (!shift && a != b) MoveCaret(h, st, b, false);
      else MoveCaret(h, st, st->caret + 1, shift);
      return true;
    case VK_HOME: MoveCaret(h, st, 0, shift); return true;
    case VK_END: MoveCaret(h, st, st->text.size(), shift); return true;
    case VK_BACK:
      if (readOnly) return true;
      // Without a selection, the character before the caret becomes a one-character selection so
      // deletion goes through ReplaceSelection and its notifications.
      if (a == b) {
        if (a == 0) return true;
        st->anchor = a - 1;
        st->caret = a;
      }
      ReplaceSelection(h, st, u"", true);
      return true;
    case VK_DELETE:
      if (readOnly) return true;
      // With an empty selection, Copy does nothing and nothing is deleted.
      if (shift) {  // Shift+Delete cuts
        Copy(st);
      } else if (a == b) {
        if (a >= st->text.size()) return true;
        st->anchor = a;
        st->caret = a + 1;
      }
      ReplaceSelection(h, st, u"", true);
      return true;
    case VK_INSERT:
      // Ctrl+Insert copies and Shift+Insert pastes, matching Ctrl+C and Ctrl+V.
      if (ctrl) Copy(st);
      else if (shift && !readOnly) Paste(h, st);
      return true;
    default: break;
  }
  // Letter keys arrive as uppercase virtual-key codes; Ctrl+Shift combinations fall through
  // unhandled.
  if (ctrl && !shift) {
    switch (vk) {
      case 'A': st->anchor = 0; MoveCaret(h, st, st->text.size(), true); return true;
      case 'C': Copy(st); return true;
      case 'X':
        if (readOnly) return true;
        Copy(st);
        if (a != b) ReplaceSelection(h, st, u"", true);
        return true;
      case 'V':
        if (!readOnly) Paste(h, st);
        return true;
      default: break;
    }
  }
  return false;
}

LRESULT CALLBACK EditProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  LRESULT answered = 0;
  EditState* st = ControlState<EditState>(h, m, w, l, answered);
  if (!st) return answered;
  switch (m) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCT*>(l);
      // The creation text is taken directly, without notifications; IS_INTRESOURCE rules out names
      // given as resource ordinals.
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) st->text = cs->lpszName;
      return TRUE;
    }
    case WM_SETFONT:
      st->font = reinterpret_cast<HFONT>(w);
      // A nonzero lParam asks for a redraw.
      if (l) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(st->font);
    case WM_SETTEXT:
      SetTextFromApi(h, st, reinterpret_cast<LPCWSTR>(l));
      return TRUE;
    case WM_GETTEXT: {
      auto* buf = reinterpret_cast<LPWSTR>(l);
      if (!buf || w == 0) return 0;
      // w is the buffer size including the terminator: with w = 5 and "hello world", four
      // characters and a zero are written and 4 is returned.
      size_t n = std::min<size_t>(w - 1, st->text.size());
      std::copy_n(st->text.data(), n, buf);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(st->text.size());
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_ERASEBKGND: {
      auto dc = reinterpret_cast<HDC>(w);
      HWND parent = GetParent(h);
      // A read-only or disabled edit asks its parent with WM_CTLCOLORSTATIC, otherwise
      // WM_CTLCOLOREDIT; a null brush from the parent leaves the background unfilled.
      UINT ctl = (StyleOf(h) & ES_READONLY) || !IsWindowEnabled(h) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
      HBRUSH brush = parent ? reinterpret_cast<HBRUSH>(SendMessage(parent, ctl, w, reinterpret_cast<LPARAM>(h)))
                            : GetSysColorBrush(COLOR_WINDOW);
      RECT cr;
      GetClientRect(h, &cr);
      if (brush) FillRect(dc, &cr, brush);
      return 1;
    }
    case WM_PAINT: return PaintControl(h, [&](HDC dc) { Paint(h, dc, st); });
    case WM_SIZE:
      // A new width changes the visible width, so the scroll is recomputed.
      KeepCaretVisible(h, st);
      return 0;
    case WM_SETFOCUS:
      RestartBlink(h, st);
      InvalidateRect(h, nullptr, TRUE);
      NotifyCommand(h, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      // Stopping the timer and repainting hides the caret and the selection, since Paint draws
      // them only with focus.
      KillTimer(h, kBlinkTimer);
      st->dragging = false;
      InvalidateRect(h, nullptr, TRUE);
      NotifyCommand(h, EN_KILLFOCUS);
      return 0;
    case WM_TIMER:
      if (w == kBlinkTimer && st) {
        st->caretShown = !st->caretShown;
        InvalidateRect(h, nullptr, FALSE);
      }
      return 0;
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // Focus is taken first so the caret and selection drawn after the move are visible.
      if (GetFocus() != h) SetFocus(h);
      size_t at = IndexAt(h, st, GET_X_LPARAM(l));
      if (m == WM_LBUTTONDBLCLK) {
        // A double-click selects the word under the pointer.
        auto isWord = [](char16_t c) { return c != u' ' && c != u'\t'; };
        size_t s = at, e = at;
        while (s > 0 && isWord(st->text[s - 1])) --s;
        while (e < st->text.size() && isWord(st->text[e])) ++e;
        st->anchor = s;
        MoveCaret(h, st, e, true);
        return 0;
      }
      // A Shift-click extends from the anchor; capture keeps mouse moves coming while dragging
      // outside the client area.
      MoveCaret(h, st, at, (w & MK_SHIFT) != 0);
      st->dragging = true;
      SetCapture(h);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (st->dragging) MoveCaret(h, st, IndexAt(h, st, GET_X_LPARAM(l)), true);
      return 0;
    case WM_LBUTTONUP:
      if (st->dragging) {
        st->dragging = false;
        if (GetCapture() == h) ReleaseCapture();
      }
      return 0;
    case WM_CAPTURECHANGED:
      // Capture taken by another window ends the drag.
      if (reinterpret_cast<HWND>(l) != h) st->dragging = false;
      return 0;
    case WM_KEYDOWN:
      if (KeyDown(h, st, static_cast<UINT>(w))) return 0;
      return DefWindowProc(h, m, w, l);
    case WM_CHAR: {
      auto c = static_cast<char16_t>(w);
      if (c < 0x20 || c == 0x7F) return 0;  // control characters come as keys
      if (StyleOf(h) & ES_READONLY) return 0;
      // ES_NUMBER accepts only the ASCII digits 0 to 9.
      if ((StyleOf(h) & ES_NUMBER) && (c < u'0' || c > u'9')) return 0;
      // Each typed character goes through the limit and, without ES_AUTOHSCROLL, the width check.
      ReplaceSelection(h, st, std::u16string(1, c), true);
      RestartBlink(h, st);
      return 0;
    }
    case EM_GETSEL: {
      // The optional pointers in w and l receive the full offsets; the return value packs only
      // their low 16 bits.
      auto a = static_cast<DWORD>(SelMin(st)), b = static_cast<DWORD>(SelMax(st));
      if (w) *reinterpret_cast<DWORD*>(w) = a;
      if (l) *reinterpret_cast<DWORD*>(l) = b;
      return MAKELONG(static_cast<WORD>(a), static_cast<WORD>(b));
    }
    case EM_SETSEL: {
      // Conversion through intptr_t keeps -1 negative. A negative start collapses the selection at
      // the caret; a negative or too-large end means the text's end, so (0, -1) selects everything
      // with the caret at the end. The caret takes end, so it may come before the anchor.
      auto start = static_cast<long long>(static_cast<std::intptr_t>(w));
      auto end = static_cast<long long>(static_cast<std::intptr_t>(l));
      auto n = static_cast<long long>(st->text.size());
      if (start < 0) {
        st->anchor = st->caret;  // -1 removes the selection
      } else {
        if (end < 0 || end > n) end = n;
        st->anchor = static_cast<size_t>(std::min(start, n));
        st->caret = static_cast<size_t>(end);
      }
      RestartBlink(h, st);
      Changed(h, st);
      return 0;
    }
    case EM_REPLACESEL:
      // Program replacements bypass the limit and width check; a null lParam deletes the
      // selection.
      ReplaceSelection(h, st, l ? std::u16string(reinterpret_cast<LPCWSTR>(l)) : std::u16string(), false);
      return 0;
    case EM_LIMITTEXT:
      // Zero means the largest limit.
      st->limit = w ? static_cast<size_t>(w) : 0x7FFFFFFE;
      return 0;
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(st->limit);
    case EM_GETMODIFY: return st->modified ? TRUE : FALSE;
    case EM_SETMODIFY:
      st->modified = w != 0;
      return 0;
    case EM_SETREADONLY: {
      DWORD style = StyleOf(h);
      SetWindowLong(h, GWL_STYLE, static_cast<LONG>(w ? style | ES_READONLY : style & ~ES_READONLY));
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case WM_COPY:
      Copy(st);
      return 0;
    case WM_CUT:
      if (!(StyleOf(h) & ES_READONLY)) {
        Copy(st);
        // Only a non-empty selection is deleted.
        if (SelMin(st) != SelMax(st)) ReplaceSelection(h, st, u"", true);
      }
      return 0;
    case WM_PASTE:
      if (!(StyleOf(h) & ES_READONLY)) Paste(h, st);
      return 0;
    case WM_CLEAR:
      if (!(StyleOf(h) & ES_READONLY) && SelMin(st) != SelMax(st)) ReplaceSelection(h, st, u"", true);
      return 0;
    default: return DefWindowProc(h, m, w, l);
  }
}

}  // namespace

// CS_DBLCLKS makes WM_LBUTTONDBLCLK arrive for word selection; the control shows an I-beam cursor.
void RegisterEdit() { RegisterControl(WC_EDIT, EditProc, CS_DBLCLKS, LoadCursor(nullptr, IDC_IBEAM)); }

}  // namespace miniwin::user::ctl
