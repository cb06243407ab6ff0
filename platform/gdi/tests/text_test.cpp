// Fonts and text: sizes as Windows defines them, centring by the metrics, face
// fallback, private font files, colours and background modes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/gdi/tests/builders.h"

using gditest::MemDc;

namespace {

// Absolute path of the font file that RenamedDejaVu copies; PrivateFontResolvesOnlyWhileAdded
// asserts that it exists before using it.
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Escapement, orientation, italic, underline and strike-out are always zero, so a test varies only
// height, average width, weight, face and pitch/family. A null face leaves the choice of face to
// the matcher.
HFONT Font(int height, int width, int weight, const char16_t* face, BYTE pitchAndFamily = FF_SWISS) {
  return CreateFontW(height, width, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, pitchAndFamily, face);
}

// The smallest rectangle holding every pixel that differs from `background`.
RECT Ink(const MemDc& m, COLORREF background) {
  const auto& s = m.surface();
  // The background is converted once into the surface's pixel format, so each pixel can be
  // compared directly with what the surface stores.
  const std::uint32_t bg = miniwin::gdi::ToPixel(background);
  // The rectangle starts inverted so that the first differing pixel sets every edge. If no pixel
  // differs, right stays -1, which the tests read as "nothing was drawn".
  RECT r{s.width(), s.height(), -1, -1};
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x)
      if (s.At(x, y) != bg) {
        r.left = std::min<LONG>(r.left, x);
        r.top = std::min<LONG>(r.top, y);
        // Right and bottom are exclusive: ink in column 7 alone gives left 7 and right 8.
        r.right = std::max<LONG>(r.right, x + 1);
        r.bottom = std::max<LONG>(r.bottom, y + 1);
      }
  return r;
}

TEST(GdiText, HeightsFollowWindowsCellAndCharacterRules) {
  MemDc m(10, 10);
  struct Case {
    int height;
  };
  // Two negative heights (character heights) and three positive heights (cell heights) exercise
  // both sign rules on the same face.
  for (int height : {-11, -20, 17, 25, 40}) {
    HFONT f = Font(height, 0, FW_NORMAL, u"DejaVu Sans");
    // The previous selection is put back before DeleteObject, so the font is never deleted while a
    // DC still holds it.
    HFONT old = SelectObject(m.dc(), f);
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(m.dc(), &tm));
    if (height > 0) {
      EXPECT_EQ(tm.tmHeight, height) << "a positive height is the cell height";
    } else {
      // Example: a height of -20 asks for a 20-pixel character, so tmHeight must exceed 20 by
      // exactly the internal leading.
      EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -height) << "a negative height is the character height";
      EXPECT_GT(tm.tmInternalLeading, 0);
    }
    // Ascent plus descent must equal the cell height at every size; the centring test relies on
    // this when it places the baseline at y + tmAscent.
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    SelectObject(m.dc(), old);
    DeleteObject(f);
  }
}

TEST(GdiText, AverageWidthScalesGlyphsHorizontally) {
  MemDc m(10, 10);
  const std::u16string text = u"Tuner 440";
  SIZE natural{}, wide{}, narrow{};
  TEXTMETRICW tmNatural{}, tmWide{};
  // All three fonts share height 17 and a null face, so only the requested average width differs:
  // 0 (natural), 24 and 4.
  HFONT f0 = Font(17, 0, FW_BOLD, nullptr);
  HFONT f1 = Font(17, 24, FW_BOLD, nullptr);
  HFONT f2 = Font(17, 4, FW_BOLD, nullptr);
  SelectObject(m.dc(), f0);
  GetTextExtentPoint32W(m.dc(), text.c_str(), static_cast<int>(text.size()), &natural);
  GetTextMetricsW(m.dc(), &tmNatural);
  SelectObject(m.dc(), f1);
  GetTextExtentPoint32W(m.dc(), text.c_str(), static_cast<int>(text.size()), &wide);
  GetTextMetricsW(m.dc(), &tmWide);
  SelectObject(m.dc(), f2);
  GetTextExtentPoint32W(m.dc(), text.c_str(), static_cast<int>(text.size()), &narrow);
  // The stock font is selected before the three fonts are deleted below, so none of them is still
  // in use.
  SelectObject(m.dc(), GetStockObject(SYSTEM_FONT));
  EXPECT_EQ(tmWide.tmAveCharWidth, 24);
  EXPECT_EQ(wide.cy, natural.cy) << "the width leaves the height alone";
  // The wide extent should be the natural extent scaled by 24 over the natural average width. For
  // example, 80 pixels at an average of 8 would become 240. The 10% tolerance absorbs rounding of
  // each glyph's advance.
  double expected = natural.cx * 24.0 / tmNatural.tmAveCharWidth;
  EXPECT_NEAR(wide.cx, expected, expected * 0.1);
  // A requested width of 4 must shrink the text to less than half its natural extent.
  EXPECT_LT(narrow.cx, natural.cx / 2);
  for (HFONT f : {f0, f1, f2}) DeleteObject(f);
}

TEST(GdiText, CentredTextLandsWhereItsMetricsSay) {
  const RECT rc{10, 5, 110, 45};
  HFONT f = Font(-20, 0, FW_NORMAL, u"DejaVu Sans");
  // Two identical surfaces are used: DrawTextW draws on one, and TextOutW draws on the other at
  // the hand-computed cell. They are then compared pixel for pixel.
  MemDc drawn(120, 50), placed(120, 50);
  for (const MemDc* m : {&drawn, &placed}) {
    SelectObject(m->dc(), f);
    SetBkMode(m->dc(), TRANSPARENT);
    SetTextColor(m->dc(), RGB(0, 0, 0));
  }
  RECT r = rc;
  int h = DrawTextW(drawn.dc(), u"H", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
  SIZE ext{};
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextExtentPoint32W(drawn.dc(), u"H", 1, &ext));
  ASSERT_TRUE(GetTextMetricsW(drawn.dc(), &tm));
  // These formulas repeat the integer centring that DrawTextW performs. With the 100-pixel-wide
  // rectangle and an H that is 14 pixels wide, x = 10 + 86 / 2 = 53. With a hypothetical 24-pixel
  // cell, y = 5 + 16 / 2 = 13.
  const int x = rc.left + (rc.right - rc.left - ext.cx) / 2;
  const int y = rc.top + (rc.bottom - rc.top - tm.tmHeight) / 2;
  // For a vertically centred single line, DrawTextW returns the offset of the cell from rc.top
  // plus the cell height, rather than the total height.
  EXPECT_EQ(h, y - rc.top + tm.tmHeight);
  TextOutW(placed.dc(), x, y, u"H", 1);
  EXPECT_TRUE(std::equal(drawn.surface().pixels().begin(), drawn.surface().pixels().end(),
                         placed.surface().pixels().begin()))
      << "DrawText centring differs from TextOut at the centred cell";

  // The glyph sits on the baseline, inside its cell, and an H is centred on the
  // rectangle's middle.
  RECT ink = Ink(drawn, RGB(255, 255, 255));
  // An H has no descender, so the bottom of its ink is exactly the baseline, which lies tmAscent
  // below the cell top.
  EXPECT_EQ(ink.bottom, y + tm.tmAscent);
  EXPECT_GE(ink.top, y);
  EXPECT_GE(ink.left, x);
  EXPECT_LE(ink.right, x + ext.cx);
  EXPECT_NEAR((ink.left + ink.right) / 2.0, (rc.left + rc.right) / 2.0, 1.5);
  // The vertical ink centre should sit halfway between the baseline and the top of the character
  // height (ascent minus internal leading). The tolerance of 2 allows for rounding of the glyph
  // outline.
  EXPECT_NEAR((ink.top + ink.bottom) / 2.0, y + tm.tmAscent - (tm.tmAscent - tm.tmInternalLeading) / 2.0, 2.0);

  // DT_CALCRECT measures without drawing.
  MemDc untouched(120, 50);
  SelectObject(untouched.dc(), f);
  // A zero-size rectangle at (3, 4) checks that DT_CALCRECT keeps left and top and grows right and
  // bottom from them.
  RECT calc{3, 4, 3, 4};
  EXPECT_EQ(DrawTextW(untouched.dc(), u"H", 1, &calc, DT_CALCRECT | DT_SINGLELINE), tm.tmHeight);
  EXPECT_EQ(calc, (RECT{3, 4, 3 + ext.cx, 4 + tm.tmHeight}));
  // Ink returning right == -1 means no pixel on the fresh surface changed.
  EXPECT_EQ(Ink(untouched, RGB(255, 255, 255)).right, -1);
  for (const MemDc* m : {&drawn, &placed, &untouched}) SelectObject(m->dc(), GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

TEST(GdiText, AlignmentClippingPrefixAndBackground) {
  // Each phase reuses one DC and font, so the extent and metrics of "ab" measured here serve as
  // the expected bounds throughout.
  HFONT f = Font(-14, 0, FW_NORMAL, u"DejaVu Sans");
  MemDc m(100, 20);
  SelectObject(m.dc(), f);
  SetTextColor(m.dc(), RGB(255, 0, 0));
  SIZE ext{};
  GetTextExtentPoint32W(m.dc(), u"ab", 2, &ext);
  TEXTMETRICW tm{};
  GetTextMetricsW(m.dc(), &tm);

  // Right-aligned, transparent: ink only within the text's own box at the right edge.
  SetBkMode(m.dc(), TRANSPARENT);
  RECT r{0, 0, 100, 20};
  DrawTextW(m.dc(), u"ab", -1, &r, DT_RIGHT | DT_SINGLELINE);
  RECT ink = Ink(m, RGB(255, 255, 255));
  // DT_RIGHT places the text at rc.right minus its width, so with transparent mode all ink lies
  // within the last ext.cx columns.
  EXPECT_GE(ink.left, 100 - ext.cx);
  EXPECT_LE(ink.right, 100);

  // Opaque: the whole cell gets the background colour; clipping keeps it inside.
  m.surface().Fill(0xFFFFFF);
  SetBkMode(m.dc(), OPAQUE);
  SetBkColor(m.dc(), RGB(0, 0, 255));
  // The rectangle is 5 pixels wide, narrower than "ab", so clipping shows at its edge: column 4 is
  // inside and column 5 is outside.
  RECT narrow{0, 0, 5, 20};
  DrawTextW(m.dc(), u"ab", -1, &narrow, DT_LEFT | DT_SINGLELINE);
  // The bottom row of the cell lies in the descent area, where only the opaque background fill,
  // not a glyph, would colour the pixel.
  EXPECT_EQ(GetPixel(m.dc(), 4, tm.tmHeight - 1), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(m.dc(), 5, tm.tmHeight - 1), RGB(255, 255, 255)) << "clipped to the rectangle";
  m.surface().Fill(0xFFFFFF);
  // With DT_NOCLIP the opaque cell covers the full text extent, so column ext.cx - 1 is blue and
  // column ext.cx is still white.
  DrawTextW(m.dc(), u"ab", -1, &narrow, DT_LEFT | DT_SINGLELINE | DT_NOCLIP);
  EXPECT_EQ(GetPixel(m.dc(), ext.cx - 1, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(m.dc(), ext.cx, 0), RGB(255, 255, 255));

  // A '&' is dropped and underlines the next letter unless DT_NOPREFIX.
  SetBkMode(m.dc(), TRANSPARENT);
  RECT calc{0, 0, 0, 0};
  // With prefix processing, "&ab" measures the same as "ab". With DT_NOPREFIX the ampersand is
  // measured as a character and widens the result.
  DrawTextW(m.dc(), u"&ab", -1, &calc, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(calc.right, ext.cx);
  calc = RECT{};
  DrawTextW(m.dc(), u"&ab", -1, &calc, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_GT(calc.right, ext.cx);
  SelectObject(m.dc(), GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

TEST(GdiText, UnknownFacesFallBackToASansFace) {
  struct Case {
    const char16_t* face;
    BYTE pitchAndFamily;
    const char* family;
    // fallback records whether the matcher had to substitute a face for the one requested. The
    // cases cover an alias face, an unknown face, an empty face (the default, without fallback), a
    // face named in a different case, and an unknown face that asks for fixed pitch and receives
    // the monospaced family.
    bool fallback;
  };
  const Case cases[] = {
      {u"MS Shell Dlg", FF_SWISS, "DejaVu Sans", true},
      {u"No Such Face 42", FF_DONTCARE, "DejaVu Sans", true},
      {u"", FF_SWISS, "DejaVu Sans", false},
      {u"dejavu sans mono", FF_DONTCARE, "DejaVu Sans Mono", false},
      {u"No Such Face 42", FIXED_PITCH | FF_MODERN, "DejaVu Sans Mono", true},
  };
  for (const Case& c : cases) {
    HFONT f = Font(-11, 0, FW_NORMAL, c.face, c.pitchAndFamily);
    // MatchFont returns nullopt for a handle that is not a font or a font that cannot be realised,
    // so the ASSERT guards the dereference below.
    auto match = miniwin::gdi::MatchFont(f);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->family, c.family);
    EXPECT_EQ(match->fallback, c.fallback);
    DeleteObject(f);
  }
  // The default GUI font draws real glyphs.
  MemDc m(40, 20);
  SelectObject(m.dc(), GetStockObject(DEFAULT_GUI_FONT));
  TextOutW(m.dc(), 2, 2, u"Ok", 2);
  // Any ink at all proves that the stock GUI font rendered real glyphs rather than nothing.
  EXPECT_GT(Ink(m, RGB(255, 255, 255)).right, 0);
  SelectObject(m.dc(), GetStockObject(SYSTEM_FONT));
}

// A copy of DejaVu Sans whose family is renamed "Gdi Private" (same length, so the
// name table keeps its layout), so that the face exists only through the file.
std::vector<char> RenamedDejaVu() {
  std::ifstream in(kDejaVu, std::ios::binary);
  // The whole file is read into memory; the rename is then done in place, byte for byte.
  std::vector<char> font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(font[at]) << 8 | static_cast<unsigned char>(font[at + 1]));
  };
  auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
  // The header of a TrueType/OpenType file holds a big-endian 16-bit table count at offset 4.
  // Table records begin at offset 12, and each is 16 bytes: tag, checksum, offset and length.
  std::size_t tables = u16(4);
  for (std::size_t i = 0; i < tables; ++i) {
    std::size_t rec = 12 + 16 * i;
    if (std::string(&font[rec], 4) != "name") continue;
    // Only bytes inside the name table, [begin, end), are searched, so matching bytes in other
    // tables are left alone.
    std::size_t begin = u32(rec + 8), end = begin + u32(rec + 12);
    const std::string from = "DejaVu Sans", to = "Gdi Private";
    std::string from16, to16;
    // Each ASCII character gets a leading zero byte, which gives its big-endian UTF-16 form. Name
    // records can be stored either as single bytes or as UTF-16BE, so both forms are replaced.
    for (std::size_t k = 0; k < from.size(); ++k) {
      from16 += std::string(1, '\0') + from[k];
      to16 += std::string(1, '\0') + to[k];
    }
    for (const auto& [a, b] : {std::pair{from, to}, std::pair{from16, to16}}) {
      auto it = font.begin() + static_cast<std::ptrdiff_t>(begin);
      while ((it = std::search(it, font.begin() + static_cast<std::ptrdiff_t>(end), a.begin(), a.end())) !=
             font.begin() + static_cast<std::ptrdiff_t>(end)) {
        std::copy(b.begin(), b.end(), it);
        // The search restarts after the replaced bytes. Because the replacement has the same
        // length, every offset in the name table stays valid.
        it += static_cast<std::ptrdiff_t>(a.size());
      }
    }
  }
  return font;
}

// A font named relative to the program is found beside the executable, whatever the
// working directory is.
TEST(GdiText, PrivateFontResolvesOnlyWhileAdded) {
  ASSERT_TRUE(std::filesystem::exists(kDejaVu)) << "fonts-dejavu-core is required";
  namespace fs = std::filesystem;
  // readlink does not write a terminator; the zeroed buffer and size - 1 leave one in place.
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  // The process id in the file name keeps concurrent runs from overwriting each other's files.
  const std::string name = "private-" + std::to_string(::getpid()) + ".ttf";
  const fs::path dir = fs::path(self).parent_path();
  fs::create_directories(dir / "system");
  {
    std::vector<char> font = RenamedDejaVu();
    std::ofstream(dir / "system" / name, std::ios::binary).write(font.data(), static_cast<std::streamsize>(font.size()));
  }
  // A working directory that holds a file of the same name must not be used.
  const fs::path elsewhere = fs::temp_directory_path() / ("gdi-private-" + std::to_string(::getpid()));
  fs::create_directories(elsewhere / "system");
  std::ofstream(elsewhere / "system" / name) << "not a font";
  fs::path oldCwd = fs::current_path();
  fs::current_path(elsewhere);
  // The path is relative and uses backslashes. The name is pure ASCII, so widening it byte by byte
  // is exact.
  const std::u16string wide = u".\\system\\" + std::u16string(name.begin(), name.end());
  const char16_t* path = wide.c_str();

  // The same handle is matched before and after the add, so the outcome depends on which private
  // fonts are registered at that moment, not on when the font was created.
  HFONT f = Font(17, 10, FW_NORMAL, u"Gdi Private");
  EXPECT_TRUE(miniwin::gdi::MatchFont(f)->fallback) << "not added yet";
  // A path whose file does not exist adds nothing and returns 0.
  EXPECT_EQ(AddFontResourceExW(u".\\system\\missing.ttf", FR_PRIVATE, nullptr), 0);

  EXPECT_EQ(AddFontResourceExW(path, FR_PRIVATE, nullptr), 1);
  auto match = miniwin::gdi::MatchFont(f);
  ASSERT_TRUE(match);
  EXPECT_FALSE(match->fallback);
  EXPECT_EQ(match->family, "Gdi Private");
  // The stored file is the copy beside the executable, not the decoy under the working directory.
  EXPECT_EQ(match->file, (dir / "system" / name).string()) << "stored as an absolute path";
  MemDc m(10, 10);
  SelectObject(m.dc(), f);
  WCHAR face[LF_FACESIZE] = {};
  EXPECT_GT(GetTextFaceW(m.dc(), LF_FACESIZE, face), 0);
  EXPECT_EQ(std::u16string(face), u"Gdi Private");

  // Adds are counted: the face stays until every add is matched by a remove.
  EXPECT_EQ(AddFontResourceExW(path, FR_PRIVATE, nullptr), 1);
  EXPECT_TRUE(RemoveFontResourceExW(path, FR_PRIVATE, nullptr));
  EXPECT_FALSE(miniwin::gdi::MatchFont(f)->fallback);
  EXPECT_TRUE(RemoveFontResourceExW(path, FR_PRIVATE, nullptr));
  EXPECT_TRUE(miniwin::gdi::MatchFont(f)->fallback) << "removed";
  GetTextFaceW(m.dc(), LF_FACESIZE, face);
  // Once the face is removed, the DC that already had the font selected reports the fallback
  // family.
  EXPECT_EQ(std::u16string(face), u"DejaVu Sans");
  EXPECT_FALSE(RemoveFontResourceExW(path, FR_PRIVATE, nullptr)) << "nothing left to remove";

  SelectObject(m.dc(), GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
  // The old working directory is restored before elsewhere is deleted, so the process does not sit
  // inside a directory being removed.
  fs::current_path(oldCwd);
  fs::remove_all(elsewhere);
  fs::remove(dir / "system" / name);
}

}  // namespace
