/*
 * Checks painting order and clipping: ancestors paint before descendants with each erase inside
 * its paint, transparent children are repainted over what their parent draws, class brushes erase,
 * drawing through a window DC reaches the surface, and a paint changes only its invalid area. It
 * also builds a 32-bit icon in memory and checks the pixels and alpha the backend receives. Pixel
 * checks read the backend surface through Os(top) as 0x00RRGGBB values, or a window's pixels
 * through WindowPixel in that window's coordinates.
 */
#include <optional>

#include "platform/user/tests/user_fixture.h"

using namespace usertest;

namespace {

class PaintTest : public UserTest {};

constexpr std::uint32_t kPicture = 0x336699;
constexpr std::uint32_t kInk = 0x101010;

// Adds 0..63 to the blue byte depending on x and y: 0x99 + 63 = 0xD8 stays below 0x100, so green
// is never disturbed, and a shifted copy of the picture would not match.
std::uint32_t PicturePixel(int x, int y) { return kPicture + static_cast<std::uint32_t>((x * 7 + y) & 0x3F); }

TEST_F(PaintTest, ParentsBeforeChildrenEraseBeforePaint) {
  HWND top = Make(u"TestPlain", WS_POPUP | WS_VISIBLE, 0, {0, 0, 100, 100});
  HWND a = Make(u"TestPlain", WS_CHILD | WS_VISIBLE, 0, {10, 10, 60, 60}, top);
  HWND b = Make(u"TestPlain", WS_CHILD | WS_VISIBLE, 0, {20, 20, 30, 30}, a);
  Pump();
  Log().clear();
  // Only b is invalidated, with erase; the expected sequence shows both ancestors painting too,
  // parents first, each WM_ERASEBKGND logged after its WM_PAINT because the erase is sent from
  // inside that window's paint.
  InvalidateRect(b, nullptr, TRUE);
  Pump();
  std::vector<std::pair<HWND, UINT>> seq;
  for (auto& e : Log())
    if (e.second == WM_PAINT || e.second == WM_ERASEBKGND) seq.push_back(e);
  std::vector<std::pair<HWND, UINT>> want{{top, WM_PAINT}, {top, WM_ERASEBKGND}, {a, WM_PAINT},
                                          {a, WM_ERASEBKGND}, {b, WM_PAINT}, {b, WM_ERASEBKGND}};
  EXPECT_EQ(seq, want);
  // Nothing is left to paint afterwards.
  Log().clear();
  // A second pump must produce no paint, so every window was validated.
  Pump();
  EXPECT_EQ(Count(top, WM_PAINT) + Count(a, WM_PAINT) + Count(b, WM_PAINT), 0);
}

// A transparent label over a parent that paints a picture: after its text gets
// shorter, the pixels of the old text show the picture again.
TEST_F(PaintTest, TransparentLabelLeavesNoGhost) {
  // TestBare has no class brush, so this erase handler alone draws the 120 x 60 picture, one pixel
  // at a time.
  HWND top = Make(u"TestBare", WS_POPUP | WS_VISIBLE, 0, {0, 0, 120, 60}, nullptr, 0,
                  [](HWND h, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
                    if (m != WM_ERASEBKGND) return std::nullopt;
                    for (int y = 0; y < 60; ++y)
                      for (int x = 0; x < 120; ++x) Fill(reinterpret_cast<HDC>(w), {x, y, x + 1, y + 1}, PicturePixel(x, y));
                    return 1;
                  });
  // The label's "text" is a bar of ink one pixel wide per character.
  HWND label = Make(u"TestBare", WS_CHILD | WS_VISIBLE, WS_EX_TRANSPARENT, {10, 10, 110, 30}, top, 1003,
                    [](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
                      // The label erases nothing, so what shows behind its text comes from the
                      // parent's picture.
                      if (m == WM_ERASEBKGND) return 1;
                      if (m == WM_SETTEXT) {
                        DefWindowProc(h, m, 0, 0);
                        return std::nullopt;
                      }
                      if (m != WM_PAINT) return std::nullopt;
                      PAINTSTRUCT ps;
                      HDC dc = BeginPaint(h, &ps);
                      // Ink spans 4 pixels per character of text over label rows 5..15, which are
                      // screen rows 15..25.
                      Fill(dc, {0, 5, GetWindowTextLength(h) * 4, 15}, kInk);
                      EndPaint(h, &ps);
                      return 0;
                    });
  SetWindowText(label, u"-440.0 Hz");
  InvalidateRect(label, nullptr, TRUE);
  UpdateWindow(label);
  auto os = Os(top);
  // "-440.0 Hz" has 9 characters, so ink covers label x 0..36, screen x 10..46; x 40 on row 20
  // lies inside.
  EXPECT_EQ(video->Pixel(os, 10 + 30, 20), kInk);
  SetWindowText(label, u"A");
  InvalidateRect(label, nullptr, TRUE);
  UpdateWindow(label);
  EXPECT_EQ(video->Pixel(os, 10 + 2, 20), kInk);
  // After "A" the ink stops at screen x 14, and x 14..45, once inked, must show the picture at
  // those same coordinates.
  for (int x = 10 + 4; x < 10 + 36; ++x) EXPECT_EQ(video->Pixel(os, x, 20), PicturePixel(x, 20)) << "x " << x;
  // Label (30, 10) is screen (40, 20).
  EXPECT_EQ(miniwin::user::WindowPixel(label, 30, 10), PicturePixel(40, 20));
}

// Two invalid places far apart make the parent repaint the whole stretch between
// them; a label lying in between, itself never invalidated, is painted again over it.
TEST_F(PaintTest, ChildBetweenTwoInvalidPlacesIsRepaintedOverItsParent) {
  HWND top = Make(u"TestBare", WS_POPUP | WS_VISIBLE, 0, {0, 0, 120, 60}, nullptr, 0,
                  [](HWND h, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
                    if (m != WM_ERASEBKGND) return std::nullopt;
                    Fill(reinterpret_cast<HDC>(w), {0, 0, 120, 60}, kPicture);
                    return 1;
                  });
  auto inked = [](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_ERASEBKGND) return 1;
    if (m != WM_PAINT) return std::nullopt;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    Fill(dc, {0, 0, 10, 10}, kInk);
    EndPaint(h, &ps);
    return 0;
  };
  // Each child paints a 10 x 10 ink square and erases nothing; middle sits at x 50..60 between
  // left and right.
  HWND left = Make(u"TestBare", WS_CHILD | WS_VISIBLE, WS_EX_TRANSPARENT, {0, 0, 10, 10}, top, 1, inked);
  HWND middle = Make(u"TestBare", WS_CHILD | WS_VISIBLE, WS_EX_TRANSPARENT, {50, 0, 60, 10}, top, 2, inked);
  HWND right = Make(u"TestBare", WS_CHILD | WS_VISIBLE, WS_EX_TRANSPARENT, {100, 0, 110, 10}, top, 3, inked);
  Pump();
  auto os = Os(top);
  ASSERT_EQ(video->Pixel(os, 55, 5), kInk);
  InvalidateRect(left, nullptr, TRUE);
  InvalidateRect(right, nullptr, TRUE);
  // Updating right alone is expected to carry out the parent's repaint of the whole stretch from
  // left to right.
  UpdateWindow(right);
  EXPECT_EQ(video->Pixel(os, 55, 5), kInk);
  EXPECT_EQ(miniwin::user::WindowPixel(middle, 5, 5), kInk);
  // Row 30 lies below every child, so it shows only the parent's picture.
  EXPECT_EQ(video->Pixel(os, 55, 30), kPicture);
}

TEST_F(PaintTest, ClassBrushErasesAndWindowDcDrawingIsPresented) {
  HWND top = Make(u"TestPlain", WS_POPUP | WS_VISIBLE, 0, {0, 0, 40, 40});
  Pump();
  auto os = Os(top);
  COLORREF face = GetSysColor(COLOR_BTNFACE);
  // COLORREF keeps red in its low byte, while the surface uses 0x00RRGGBB, so the channels are
  // moved into place.
  std::uint32_t facePx = (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
  EXPECT_EQ(video->Pixel(os, 5, 5), facePx);
  HDC dc = GetWindowDC(top);
  // Drawn through a window DC outside any paint; after the pump it must be on the surface, while x
  // 26, just left of the fill, keeps the face colour.
  Fill(dc, {27, 4, 40, 17}, 0x006699);
  ReleaseDC(top, dc);
  Pump();
  EXPECT_EQ(video->Pixel(os, 30, 10), 0x006699u);
  EXPECT_EQ(video->Pixel(os, 26, 10), facePx);
}

TEST_F(PaintTest, PaintIsClippedToTheInvalidArea) {
  HWND top = Make(u"TestBare", WS_POPUP | WS_VISIBLE, 0, {0, 0, 50, 50}, nullptr, 0,
                  [](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
                    if (m != WM_PAINT) return std::nullopt;
                    // Static, so each paint fills with the next colour and the count carries
                    // across runs; the checks only compare against the first value read.
                    static std::uint32_t color = 0x000010;
                    PAINTSTRUCT ps;
                    HDC dc = BeginPaint(h, &ps);
                    Fill(dc, {0, 0, 50, 50}, ++color);
                    EndPaint(h, &ps);
                    return 0;
                  });
  Pump();
  auto os = Os(top);
  std::uint32_t first = video->Pixel(os, 1, 1);
  RECT part{20, 20, 30, 30};
  // No erase and only 20..30 invalid: the full-size fill is clipped, so (1, 1) keeps the old
  // colour while (25, 25) gets the next.
  InvalidateRect(top, &part, FALSE);
  Pump();
  EXPECT_EQ(video->Pixel(os, 1, 1), first);
  EXPECT_EQ(video->Pixel(os, 25, 25), first + 1);
}

}  // namespace

namespace {

// A 32 x 32 icon image of 32 bits: the left half opaque green, the right half
// transparent, the middle column half covered.
std::vector<BYTE> IconBits() {
  // A 40-byte BITMAPINFOHEADER, then 32 rows of 32 BGRA pixels, then an all-zero AND mask of 32
  // rows at 4 bytes each.
  std::vector<BYTE> bits(40 + 32 * 32 * 4 + 32 * 4, 0);
  auto put32 = [&](size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bits[at + i] = static_cast<BYTE>(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, 32);
  // Height 64 counts the colour image and the mask together, as icon bitmaps in this format do.
  put32(8, 64);
  // One plane at offset 12 and 32 bits per pixel at offset 14.
  bits[12] = 1;
  bits[14] = 32;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      std::uint32_t a = x < 16 ? 255 : x == 16 ? 128 : 0;
      // Stored little-endian, so the bytes are blue, green, red, alpha, giving green 0xC0; fully
      // transparent pixels are all zero.
      put32(40 + (static_cast<size_t>(y) * 32 + x) * 4, (a << 24) | (a ? 0x00C000 : 0));
    }
  return bits;
}

TEST_F(PaintTest, WindowIconReachesTheOsWithItsAlpha) {
  HWND top = Make(u"TestPlain", WS_POPUP | WS_VISIBLE, 0, {0, 0, 40, 40});
  auto bits = IconBits();
  HICON icon = CreateIconFromResourceEx(bits.data(), static_cast<DWORD>(bits.size()), TRUE, 0x30000, 32, 32, 0);
  ASSERT_NE(icon, nullptr);
  SendMessage(top, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  EXPECT_EQ(SendMessage(top, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(icon));
  // The backend's record of the top-level OS window, including the icon it was given.
  const auto* w = video->Find(Os(top));
  ASSERT_EQ(w->iconWidth, 32);
  EXPECT_EQ(w->iconSizes, (std::vector<std::pair<int, int>>{{32, 32}}));
  // Icon words read as 0xAARRGGBB: row 5, column 3 is opaque green.
  EXPECT_EQ(w->icon[5 * 32 + 3], 0xFF00C000u);
  EXPECT_EQ(w->icon[5 * 32 + 20] >> 24, 0u);
  // Column 16 was half covered; the tolerances allow for rounding of its alpha and of its green
  // value.
  EXPECT_NEAR(static_cast<int>(w->icon[5 * 32 + 16] >> 24), 128, 2);
  EXPECT_NEAR(static_cast<int>((w->icon[5 * 32 + 16] >> 8) & 0xFF), 0xC0, 3);
  DestroyIcon(icon);
}

}  // namespace
