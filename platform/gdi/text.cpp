// Fonts, text colours and modes, text output and measurement.
#include <algorithm>
#include <utility>

#include "platform/gdi/font.h"
#include "platform/gdi/raster.h"
#include "platform/gdi/utf.h"

using namespace miniwin::gdi;
using namespace miniwin::gdi::detail;

namespace {

// Returns null when no font is selected, so every text call below fails early instead of drawing
// with no metrics. Otherwise Realize turns the logical font into a realised font with glyphs and
// metrics.
std::shared_ptr<RealFont> DcFont(DcObject& dc) { return dc.st.font ? Realize(*dc.st.font) : nullptr; }

// One line to draw: its characters and the index of the character that a '&'
// prefix marks for underlining (-1: none).
struct Line {
  std::u32string text;
  // An index into text after prefixes are stripped, not into the source string.
  int mnemonic = -1;
};

// Sums the plain advance of each character, with no kerning. This is the same total DrawLine
// advances its pen by when no dx is given, so measuring and drawing agree.
int Width(RealFont& f, std::u32string_view s) {
  int w = 0;
  for (char32_t c : s) w += f.Advance(c);
  return w;
}

// Draws a line with the top-left corner of its cell at surface point (x, y).
void DrawLine(DcObject& dc, RealFont& f, Surface& s, const Region& clip, int x, int y, const Line& line,
              const INT* dx) {
  const TEXTMETRICW& tm = f.Metrics();
  int width = 0;
  // When dx is given, the width comes from dx, so the opaque cell matches the pen positions the
  // glyph loop uses.
  for (std::size_t i = 0; i < line.text.size(); ++i) width += dx ? dx[i] : f.Advance(line.text[i]);
  // The opaque fill covers the whole cell, from the cell top for tmHeight rows and across the full
  // advance width. It happens before any glyph is blended, so glyphs land on top of it.
  if (dc.st.bkMode == OPAQUE) FillClipped(s, clip, RECT{x, y, x + width, y + tm.tmHeight}, ToPixel(dc.st.bkColor));
  const std::uint32_t color = ToPixel(dc.st.textColor);
  const int baseline = y + tm.tmAscent;
  // On a high-DPI surface the glyphs come from the font rasterised at the device
  // size and start at the device position of each logical pen position, so the
  // text keeps its 1x layout with sharp edges.
  const int k = s.scale();
  // A scaled font is realised only when the surface scale exceeds 1 and the DC has a font object.
  // Otherwise df is the logical font itself.
  std::shared_ptr<RealFont> deviceFont = k > 1 && dc.st.font ? RealizeScaled(*dc.st.font, k) : nullptr;
  RealFont& df = deviceFont ? *deviceFont : f;
  const RECT bounds{0, 0, s.deviceWidth(), s.deviceHeight()};
  int pen = x;
  int mnemonicX = 0, mnemonicW = 0;
  for (std::size_t i = 0; i < line.text.size(); ++i) {
    const Glyph& g = df.GetGlyph(line.text[i]);
    // With a device font, the pen still moves by the logical font's advance. This keeps the 1x
    // layout, because the device glyph's own advance is in device pixels.
    int advance = dx ? dx[i] : (deviceFont ? f.Advance(line.text[i]) : g.advance);
    if (static_cast<int>(i) == line.mnemonic) {
      mnemonicX = pen;
      mnemonicW = advance;
    }
    // Logical pen and baseline are multiplied by the scale; the glyph box is then offset by the
    // glyph's left bearing and rises g.top above the baseline. Example: pen 10, scale 2, left 1,
    // top 9, baseline 15 gives a box starting at device (21, 21).
    const int dpen = pen * k, dbase = baseline * k;
    RECT box{dpen + g.left, dbase - g.top, dpen + g.left + g.width, dbase - g.top + g.rows};
    for (const RECT& c : clip.Rects()) {
      // Each clip rectangle, converted to device pixels, is intersected with the glyph box and the
      // surface bounds. Coverage indices therefore stay inside the glyph, and row pointers stay
      // inside the surface.
      RECT part = RectIntersection(RectIntersection(box, DeviceRect(c, k)), bounds);
      if (RectEmpty(part)) continue;
      for (int py = part.top; py < part.bottom; ++py) {
        // Coverage is stored row by row, g.width bytes per row, starting at the box's top-left
        // corner.
        const std::uint8_t* cov = g.coverage.data() + static_cast<std::size_t>(py - box.top) * g.width;
        std::uint32_t* row = s.row(py);
        for (int px = part.left; px < part.right; ++px) {
          std::uint8_t a = cov[px - box.left];
          // Pixels with zero coverage are skipped; all others blend the text colour with strength
          // equal to the coverage.
          if (a) row[px] = Blend(row[px], color, a);
        }
      }
    }
    pen += advance;
  }
  // The top of the underline is centred on the font's underline offset below the baseline. The
  // font underline and the mnemonic underline share this row.
  const int ulTop = baseline + f.UnderlineOffset() - f.UnderlineThickness() / 2;
  // The underline runs from the cell start to the final pen position, so it spans the whole
  // advance of the line, including trailing spaces.
  if (tm.tmUnderlined) FillClipped(s, clip, RECT{x, ulTop, pen, ulTop + f.UnderlineThickness()}, color);
  if (tm.tmStruckOut) {
    int st = baseline - f.StrikeOffset();
    FillClipped(s, clip, RECT{x, st, pen, st + f.UnderlineThickness()}, color);
  }
  // The mnemonic underline covers only the marked character's advance. A zero-width character
  // leaves nothing to underline.
  if (line.mnemonic >= 0 && mnemonicW > 0)
    FillClipped(s, clip, RECT{mnemonicX, ulTop, mnemonicX + mnemonicW, ulTop + f.UnderlineThickness()}, color);
}

// Removes '&' prefixes: "&x" underlines x, "&&" is one '&'.
Line StripPrefix(std::u32string_view s, bool keepMnemonic) {
  Line out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Traces: "&ab" gives "ab" with mnemonic 0; "a&&b" gives "a&b" with none; a trailing '&' is
    // dropped. When several letters are marked, the last one wins. With keepMnemonic false, the
    // '&' is still removed but nothing is marked.
    if (s[i] == U'&' && i + 1 < s.size()) {
      ++i;
      if (s[i] != U'&' && keepMnemonic) out.mnemonic = static_cast<int>(out.text.size());
    } else if (s[i] == U'&') {
      continue;
    }
    out.text.push_back(s[i]);
  }
  return out;
}

std::u32string ExpandTabs(RealFont& f, std::u32string_view s) {
  std::u32string out;
  // Tab stops fall every 8 average character widths. The lower bound of 1 keeps the division below
  // from dividing by zero.
  int stop = std::max<int>(1, 8 * f.Metrics().tmAveCharWidth);
  int spaceW = std::max(1, f.Advance(U' '));
  int w = 0;
  for (char32_t c : s) {
    if (c == U'\t') {
      // The target is the next stop strictly past the current width: w = 30 with stop 56 gives 56,
      // and w = 56 gives 112. Whole spaces are added until w reaches the stop, so w may overshoot
      // it by less than one space width.
      int next = (w / stop + 1) * stop;
      while (w < next) {
        out.push_back(U' ');
        w += spaceW;
      }
    } else {
      out.push_back(c);
      w += f.Advance(c);
    }
  }
  return out;
}

// Breaks one paragraph into lines no wider than `maxWidth` at spaces; a word wider
// than the rectangle keeps a line of its own.
std::vector<std::u32string> WrapWords(RealFont& f, const std::u32string& para, int maxWidth) {
  std::vector<std::u32string> lines;
  std::u32string current;
  std::size_t i = 0;
  while (i < para.size()) {
    // Each step takes one word, [i, end), and the run of spaces after it, [end, next). A paragraph
    // that starts with spaces yields an empty first word, and those spaces join the first line.
    std::size_t end = i;
    while (end < para.size() && para[end] != U' ') ++end;
    std::size_t next = end;
    while (next < para.size() && para[next] == U' ') ++next;
    std::u32string word = para.substr(i, end - i);
    std::u32string candidate = current.empty() ? word : current + word;
    // A line never breaks before its first word, so a word wider than maxWidth is placed alone on
    // an over-wide line. The candidate includes the spaces kept after the previous word, so they
    // count toward the width.
    if (!current.empty() && Width(f, candidate) > maxWidth) {
      while (!current.empty() && current.back() == U' ') current.pop_back();
      lines.push_back(current);
      current = word;
    } else {
      current = candidate;
    }
    // Spaces after a word stay on the current line so the next width check includes them. They are
    // trimmed only when the line is finished. An empty paragraph yields one empty line.
    current.append(para, end, next - end);
    i = next;
  }
  while (!current.empty() && current.back() == U' ') current.pop_back();
  lines.push_back(current);
  return lines;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Fonts

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCWSTR face) {
  LOGFONTW lf;
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  // Any nonzero italic, underline or strike-out value is stored as 1.
  lf.lfItalic = static_cast<BYTE>(italic != 0);
  lf.lfUnderline = static_cast<BYTE>(underline != 0);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut != 0);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  if (face) {
    for (int i = 0; i < LF_FACESIZE - 1 && face[i]; ++i) lf.lfFaceName[i] = face[i];
  }
  return CreateFontIndirectW(&lf);
}

HFONT CreateFontIndirectW(const LOGFONTW* lf) {
  if (!lf) return nullptr;
  auto lock = Lock();
  auto f = std::make_shared<FontObject>();
  f->lf = *lf;
  // The last element is forced to 0, so the face name always ends inside the array.
  f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  // Negative widths are taken as their size, as Windows does.
  f->lf.lfWidth = std::min<LONG>(std::abs(f->lf.lfWidth), 10000);
  f->lf.lfHeight = std::clamp<LONG>(f->lf.lfHeight, -10000, 10000);
  return reinterpret_cast<HFONT>(AddObject(f));
}

int AddFontResourceExW(LPCWSTR path, DWORD flags, LPVOID reserved) {
  // flags is not checked. A null or empty path, or a non-null reserved, returns 0 before the lock
  // is taken.
  if (!path || !*path || reserved) return 0;
  auto lock = Lock();
  return AddPrivateFont(std::u16string(path));
}

BOOL RemoveFontResourceExW(LPCWSTR path, DWORD flags, LPVOID reserved) {
  if (!path || !*path || reserved) return FALSE;
  auto lock = Lock();
  return RemovePrivateFont(std::u16string(path)) ? TRUE : FALSE;
}

namespace miniwin::gdi {
// Not a Windows call: it reports the file, the family in UTF-8 and whether a fallback was used for
// any font handle. A handle that is not a font, or one Realize cannot resolve, yields nullopt.
std::optional<FontMatch> MatchFont(HFONT font) {
  auto lock = Lock();
  auto f = Find<FontObject>(font, Kind::Font);
  if (!f) return std::nullopt;
  auto real = Realize(*f);
  if (!real) return std::nullopt;
  return FontMatch{real->File(), Utf16To8(real->Family()), real->Fallback()};
}
}  // namespace miniwin::gdi

// ---------------------------------------------------------------------------------
// Colours and modes

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc) return CLR_INVALID;
  // Only the low 24 bits are stored, so 0x01FF0000 is kept as 0x00FF0000. The previous colour is
  // returned.
  return std::exchange(dc->st.textColor, color & 0xFFFFFF);
}

COLORREF GetTextColor(HDC hdc) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  return dc ? dc->st.textColor : CLR_INVALID;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc) return CLR_INVALID;
  return std::exchange(dc->st.bkColor, color & 0xFFFFFF);
}

COLORREF GetBkColor(HDC hdc) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  return dc ? dc->st.bkColor : CLR_INVALID;
}

int SetBkMode(HDC hdc, int mode) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  // Only TRANSPARENT and OPAQUE are accepted. Any other mode returns 0 and leaves the current mode
  // as it was.
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  return std::exchange(dc->st.bkMode, mode);
}

int GetBkMode(HDC hdc) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  return dc ? dc->st.bkMode : 0;
}

UINT SetTextAlign(HDC hdc, UINT align) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc) return GDI_ERROR;
  // The value is stored without validation; the alignment bits are read later by ExtTextOutW.
  return std::exchange(dc->st.textAlign, align);
}

UINT GetTextAlign(HDC hdc) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  return dc ? dc->st.textAlign : GDI_ERROR;
}

// ---------------------------------------------------------------------------------
// Text output

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rc, LPCWSTR text, UINT count, const INT* dx) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  // A null text is accepted only when count is 0, in which case nothing is drawn but the call
  // still succeeds.
  if (!dc || (count > 0 && !text)) return FALSE;
  auto font = DcFont(*dc);
  if (!font) return FALSE;
  Surface* s = dc->surface();
  // A DC with no surface reports success without drawing.
  if (!s) return TRUE;
  Region clip = dc->Clip();
  // The ETO_OPAQUE fill uses the DC clip before ETO_CLIPPED narrows it. The rectangle itself
  // bounds the fill.
  if (rc && (options & ETO_OPAQUE)) FillClipped(*s, clip, dc->ToSurface(*rc), ToPixel(dc->st.bkColor));
  if (rc && (options & ETO_CLIPPED)) clip.Intersect(dc->ToSurface(*rc));

  Line line{Utf16To32(std::u16string_view(text ? text : u"", count)), -1};
  // Advances given per UTF-16 unit are kept for the characters they start.
  std::vector<INT> advances;
  if (dx) {
    std::size_t unit = 0;
    for (char32_t c : line.text) {
      advances.push_back(dx[unit]);
      unit += c >= 0x10000 ? 2 : 1;
    }
  }
  const TEXTMETRICW& tm = font->Metrics();
  int width = 0;
  for (std::size_t i = 0; i < line.text.size(); ++i) width += dx ? advances[i] : font->Advance(line.text[i]);
  UINT align = dc->st.textAlign;
  if (align & TA_UPDATECP) {
    x = dc->st.current.x;
    y = dc->st.current.y;
  }
  int left = x;
  // TA_CENTER includes the TA_RIGHT bit, and TA_BASELINE includes the TA_BOTTOM bit. The full
  // value must therefore be tested before the single bit.
  if ((align & TA_CENTER) == TA_CENTER) {
    left = x - width / 2;
  } else if (align & TA_RIGHT) {
    left = x - width;
  }
  int top = y;
  if ((align & TA_BASELINE) == TA_BASELINE) {
    top = y - tm.tmAscent;
  } else if (align & TA_BOTTOM) {
    top = y - tm.tmHeight;
  }
  if ((options & ETO_OPAQUE) == 0 || !rc) {
    // DrawLine works in surface coordinates, so the logical cell corner is converted with SX and
    // SY.
    DrawLine(*dc, *font, *s, clip, dc->SX(left), dc->SY(top), line, dx ? advances.data() : nullptr);
  } else {
    // The rectangle is already filled: the characters go on it without a cell fill.
    int mode = std::exchange(dc->st.bkMode, TRANSPARENT);
    DrawLine(*dc, *font, *s, clip, dc->SX(left), dc->SY(top), line, dx ? advances.data() : nullptr);
    dc->st.bkMode = mode;
  }
  if (align & TA_UPDATECP) {
    // Only x moves: it advances by the width for left alignment, goes back by it for right
    // alignment, and is unchanged for centred text.
    if ((align & TA_CENTER) != TA_CENTER) dc->st.current.x = (align & TA_RIGHT) ? x - width : x + width;
  }
  return TRUE;
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count) {
  // Unlike DrawTextW, a negative count is rejected rather than read as a null-terminated string.
  if (count < 0) return FALSE;
  return ExtTextOutW(hdc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

int DrawTextW(HDC hdc, LPCWSTR text, int count, LPRECT rc, UINT format) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  // A null text is allowed only with a count of 0. A count of -1 reads up to the terminator,
  // through CountedString.
  if (!dc || !rc || (!text && count != 0)) return 0;
  auto font = DcFont(*dc);
  if (!font) return 0;
  const TEXTMETRICW& tm = font->Metrics();
  std::u32string all = Utf16To32(CountedString(text, count));

  // Split into lines, strip prefixes, expand tabs, wrap.
  std::vector<std::u32string> paragraphs;
  // In single-line mode, CR and LF are dropped and the pieces joined: "a\r\nb" becomes "ab".
  if (format & DT_SINGLELINE) {
    std::u32string one;
    for (char32_t c : all)
      if (c != U'\r' && c != U'\n') one.push_back(c);
    paragraphs.push_back(std::move(one));
  } else {
    std::u32string cur;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i] == U'\r' || all[i] == U'\n') {
        // CRLF counts as one break, and a lone CR or LF each break too. "a\n\nb" gives "a", "" and
        // "b", and a trailing break adds an empty final paragraph.
        if (all[i] == U'\r' && i + 1 < all.size() && all[i + 1] == U'\n') ++i;
        paragraphs.push_back(std::move(cur));
        cur.clear();
      } else {
        cur.push_back(all[i]);
      }
    }
    paragraphs.push_back(std::move(cur));
  }
  const int rectWidth = rc->right - rc->left;
  std::vector<Line> lines;
  for (const std::u32string& para : paragraphs) {
    Line stripped = (format & DT_NOPREFIX) ? Line{para, -1} : StripPrefix(para, (format & DT_HIDEPREFIX) == 0);
    if (format & DT_EXPANDTABS) stripped.text = ExpandTabs(*font, stripped.text);
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
      std::size_t consumed = 0;
      for (std::u32string& piece : WrapWords(*font, stripped.text, rectWidth)) {
        Line l{piece, -1};
        // Wrapped pieces are substrings of the stripped text, because only line-end spaces are
        // trimmed. Searching from consumed finds each piece in order, so the mnemonic can be moved
        // to an index relative to its piece.
        std::size_t at = stripped.text.find(piece, consumed);
        if (stripped.mnemonic >= 0 && at != std::u32string::npos &&
            static_cast<std::size_t>(stripped.mnemonic) >= at && static_cast<std::size_t>(stripped.mnemonic) < at + piece.size())
          l.mnemonic = stripped.mnemonic - static_cast<int>(at);
        if (at != std::u32string::npos) consumed = at + piece.size();
        lines.push_back(std::move(l));
      }
    } else {
      lines.push_back(std::move(stripped));
    }
  }
  // Empty text still yields one empty line, so the measured height is one cell.
  if (all.empty()) lines.assign(1, Line{});

  const int lineHeight = tm.tmHeight;
  int maxWidth = 0;
  for (const Line& l : lines) maxWidth = std::max(maxWidth, Width(*font, l.text));
  const int total = lineHeight * static_cast<int>(lines.size());

  if (format & DT_CALCRECT) {
    // For empty single-line text, rc->right is left as it was; otherwise it becomes left plus the
    // widest line. Example: {3, 4, 3, 4} with "H" becomes {3, 4, 3 + ext.cx, 4 + tmHeight}.
    if (!all.empty() || !(format & DT_SINGLELINE)) rc->right = rc->left + maxWidth;
    rc->bottom = rc->top + total;
    // DT_CALCRECT returns here, before any surface access, so it never draws.
    return total;
  }

  int y = rc->top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) {
      // Vertical placement applies only to single-line text. Example: a 40-pixel-high rectangle
      // and a 23-pixel cell give y = top + 8, since 17 / 2 truncates.
      y = rc->top + (rc->bottom - rc->top - lineHeight) / 2;
    } else if (format & DT_BOTTOM) {
      y = rc->bottom - lineHeight;
    }
  }
  Surface* s = dc->surface();
  // With DT_PREFIXONLY nothing is drawn, but the height is still computed and returned.
  if (s && !(format & DT_PREFIXONLY)) {
    Region clip = dc->Clip();
    if (!(format & DT_NOCLIP)) clip.Intersect(dc->ToSurface(*rc));
    int ly = y;
    for (const Line& l : lines) {
      int w = Width(*font, l.text);
      int x = rc->left;
      if (format & DT_CENTER) {
        // Each line is aligned using its own width, so the lines of a multi-line block are centred
        // or right-aligned independently.
        x = rc->left + (rectWidth - w) / 2;
      } else if (format & DT_RIGHT) {
        x = rc->right - w;
      }
      if (!l.text.empty()) DrawLine(*dc, *font, *s, clip, dc->SX(x), dc->SY(ly), l, nullptr);
      ly += lineHeight;
    }
  }
  // For a single line that is centred or bottom-aligned, the result is the bottom of the drawn
  // line measured from rc->top, not the plain cell height.
  if ((format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM))) return y - rc->top + lineHeight;
  return total;
}

BOOL GetTextExtentExPointW(HDC hdc, LPCWSTR text, int count, int maxExtent, INT* fit, INT* dx, SIZE* size) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc || count < 0 || (count > 0 && !text)) return FALSE;
  auto font = DcFont(*dc);
  if (!font) return FALSE;
  // count is in UTF-16 units, and a negative count fails here; there is no -1 convention.
  std::u16string_view s(text ? text : u"", static_cast<std::size_t>(count));
  int w = 0;
  int fits = 0;
  bool stillFits = true;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // A surrogate pair is combined into one character. Both of its units receive the same
    // cumulative width in dx, so dx stays indexed by UTF-16 unit.
    bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF;
    if (pair) c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
    w += font->Advance(c);
    if (dx) dx[i] = w;
    if (pair) {
      ++i;
      if (dx) dx[i] = w;
    }
    // fit counts UTF-16 units, including both units of a pair, while the running width is within
    // maxExtent. After the first miss it stays frozen. With maxExtent 0, as GetTextExtentPoint32W
    // passes, only leading zero-width characters fit.
    if (stillFits && w <= maxExtent) {
      fits = static_cast<int>(i) + 1;
    } else {
      stillFits = false;
    }
  }
  if (fit) *fit = fits;
  // The height is always the cell height, so an empty string measures {0, tmHeight}.
  if (size) *size = SIZE{w, font->Metrics().tmHeight};
  return TRUE;
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, SIZE* size) {
  if (!size) return FALSE;
  return GetTextExtentExPointW(hdc, text, count, 0, nullptr, nullptr, size);
}

BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* tm) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc || !tm) return FALSE;
  auto font = DcFont(*dc);
  if (!font) return FALSE;
  *tm = font->Metrics();
  return TRUE;
}

int GetTextFaceW(HDC hdc, int count, LPWSTR face) {
  auto lock = Lock();
  auto dc = GetDc(hdc);
  if (!dc) return 0;
  auto font = DcFont(*dc);
  if (!font) return 0;
  const std::u16string& name = font->Family();
  // With a null buffer, the length including the terminator is returned. Otherwise the result is
  // the number of units copied, excluding the terminator: "Gdi Private" gives 12 with no buffer,
  // and 4 with a count of 5.
  if (!face) return static_cast<int>(name.size()) + 1;
  if (count <= 0) return 0;
  std::size_t n = std::min(name.size(), static_cast<std::size_t>(count - 1));
  std::copy_n(name.begin(), n, face);
  face[n] = 0;
  return static_cast<int>(n);
}
