// Surfaces of a high-DPI desktop: drawing keeps its logical layout, plain shapes
// fill whole blocks of device pixels, pictures made at the surface's scale are
// copied pixel for pixel, others resampled, and text is rasterised at the device
// size rather than enlarged.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"

using miniwin::gdi::Surface;

namespace {

// A DC over a whole surface, as the window layer makes for a top-level window.
struct ScaledDc {
  explicit ScaledDc(int w, int h, int scale) : surface(std::make_shared<Surface>(w, h, scale)) {
    dc = miniwin::gdi::CreateSurfaceDC(surface, POINT{0, 0}, nullptr);
  }
  ~ScaledDc() { DeleteDC(dc); }
  std::shared_ptr<Surface> surface;
  HDC dc = nullptr;
  std::uint32_t Device(int x, int y) const { return surface->row(y)[x]; }
};

TEST(GdiScale, ShapesFillWholeBlocksAtTheirLogicalPlaces) {
  for (int k : {1, 2, 3}) {
    ScaledDc s(20, 10, k);
    ASSERT_EQ(s.surface->deviceWidth(), 20 * k);
    RECT r{3, 2, 7, 5};
    FillRect(s.dc, &r, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetPixel(s.dc, 10, 8, RGB(255, 0, 0));
    for (int y = 0; y < 10 * k; ++y)
      for (int x = 0; x < 20 * k; ++x) {
        const int lx = x / k, ly = y / k;
        std::uint32_t want = (lx >= 3 && lx < 7 && ly >= 2 && ly < 5) ? 0xFFFFFFu : (lx == 10 && ly == 8) ? 0xFF0000u : 0u;
        ASSERT_EQ(s.Device(x, y), want) << "scale " << k << " at device (" << x << ", " << y << ")";
      }
    EXPECT_EQ(GetPixel(s.dc, 10, 8), RGB(255, 0, 0));
  }
}

TEST(GdiScale, PicturesAtTheSurfacesScaleAreCopiedPixelForPixelOthersResampled) {
  ScaledDc s(8, 4, 2);
  // A 2x picture of 4 x 2 logical pixels, every device pixel different.
  auto sharp = std::make_shared<Surface>(4, 2, 2);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) sharp->row(y)[x] = static_cast<std::uint32_t>(y * 8 + x + 1);
  HBITMAP hs = miniwin::gdi::CreateBitmapOverSurface(sharp);
  // A 1x picture of the same logical size.
  auto plain = std::make_shared<Surface>(4, 2, 1);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) plain->Set(x, y, static_cast<std::uint32_t>(0x100 * (y * 4 + x + 1)));
  HBITMAP hp = miniwin::gdi::CreateBitmapOverSurface(plain);
  HDC mem = CreateCompatibleDC(s.dc);
  HBITMAP old = SelectObject(mem, hs);
  ASSERT_TRUE(BitBlt(s.dc, 1, 1, 3, 2, mem, 1, 0, SRCCOPY));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(s.Device(2 + x, 2 + y), static_cast<std::uint32_t>(y * 8 + (x + 2) + 1)) << x << ", " << y;
  EXPECT_EQ(s.Device(1, 2), 0u);
  SelectObject(mem, hp);
  ASSERT_TRUE(BitBlt(s.dc, 4, 0, 4, 2, mem, 0, 0, SRCCOPY));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(s.Device(8 + x, y), static_cast<std::uint32_t>(0x100 * ((y / 2) * 4 + x / 2 + 1))) << x << ", " << y;
  // A bitmap made for the DC has the DC's scale.
  HBITMAP made = CreateCompatibleBitmap(s.dc, 3, 3);
  EXPECT_EQ(miniwin::gdi::GetBitmapSurface(made)->scale(), 2);
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(hs);
  DeleteObject(hp);
  DeleteObject(made);
}

// The device columns lit in one device row, as [first, last]; {-1, -1} for none.
// Fails the test when the lit pixels are not one run.
std::pair<int, int> RunInRow(const ScaledDc& s, int y, std::uint32_t ink) {
  int first = -1, last = -1;
  for (int x = 0; x < s.surface->deviceWidth(); ++x)
    if (s.Device(x, y) == ink) {
      if (first < 0) first = x;
      EXPECT_TRUE(last < 0 || last == x - 1) << "device row " << y << " has a gap before column " << x;
      last = x;
    }
  return {first, last};
}

// Lines are one logical pixel (the scale in device pixels) thick: level ones cover
// exactly the blocks of their logical pixels, dashes included, and slanted ones
// step by one device pixel, not by a whole enlarged block.
TEST(GdiScale, LinesAreDrawnOnTheDeviceGrid) {
  for (int k : {1, 2, 3}) {
    SCOPED_TRACE("scale " + std::to_string(k));
    ScaledDc level(20, 12, k);
    HPEN dot = CreatePen(PS_DOT, 1, RGB(255, 255, 255));
    HGDIOBJ old = SelectObject(level.dc, GetStockObject(WHITE_PEN));
    MoveToEx(level.dc, 2, 3, nullptr);
    LineTo(level.dc, 12, 3);
    SelectObject(level.dc, dot);
    MoveToEx(level.dc, 1, 8, nullptr);
    LineTo(level.dc, 19, 8);
    SelectObject(level.dc, old);
    DeleteObject(dot);
    for (int y = 0; y < 12 * k; ++y)
      for (int x = 0; x < 20 * k; ++x) {
        const int lx = x / k, ly = y / k;
        const bool solid = ly == 3 && lx >= 2 && lx < 12;
        const bool dotted = ly == 8 && lx >= 1 && lx < 19 && (lx - 1) % 6 < 3;
        ASSERT_EQ(level.Device(x, y), solid || dotted ? 0xFFFFFFu : 0u) << "device (" << x << ", " << y << ")";
      }

    ScaledDc slant(12, 12, k);
    SelectObject(slant.dc, GetStockObject(WHITE_PEN));
    MoveToEx(slant.dc, 2, 2, nullptr);
    LineTo(slant.dc, 10, 10);
    std::pair<int, int> prev{-1, -1};
    for (int y = 0; y < 12 * k; ++y) {
      std::pair<int, int> run = RunInRow(slant, y, 0xFFFFFFu);
      const bool inside = y >= 2 * k && y < 10 * k;
      ASSERT_EQ(run.first >= 0, inside) << "device row " << y;
      if (!inside) continue;
      EXPECT_LE(run.second - run.first + 1, 2 * k - 1) << "device row " << y;
      if (prev.first >= 0) {
        EXPECT_LE(run.first - prev.first, 1) << "the left edge steps by one device pixel at row " << y;
        EXPECT_LE(run.second - prev.second, 1) << "the right edge steps by one device pixel at row " << y;
      }
      prev = run;
    }
    EXPECT_EQ(RunInRow(slant, 2 * k, 0xFFFFFFu).first, 2 * k) << "starts at the first pixel's corner";
    EXPECT_EQ(prev.second, 10 * k - 1) << "ends inside the last logical pixel before the end point";
  }
}

// A filled polygon is sampled at device pixels: a 45-degree edge of a triangle has
// steps of one device pixel.
TEST(GdiScale, PolygonEdgesStepByOneDevicePixel) {
  for (int k : {1, 2, 3}) {
    SCOPED_TRACE("scale " + std::to_string(k));
    ScaledDc s(12, 12, k);
    SelectObject(s.dc, GetStockObject(NULL_PEN));
    SelectObject(s.dc, GetStockObject(WHITE_BRUSH));
    const POINT tri[] = {{1, 1}, {9, 9}, {1, 9}};
    ASSERT_TRUE(Polygon(s.dc, tri, 3));
    // The slanted edge crosses device row y's centre at y + 0.5: the pixels left of
    // column y are inside (the first row has none).
    EXPECT_EQ(RunInRow(s, k, 0xFFFFFFu).first, -1);
    for (int y = k + 1; y < 9 * k; ++y) {
      std::pair<int, int> run = RunInRow(s, y, 0xFFFFFFu);
      EXPECT_EQ(run.first, k) << "the upright edge at device row " << y;
      EXPECT_EQ(run.second, y - 1) << "the slanted edge at device row " << y;
    }
    EXPECT_EQ(RunInRow(s, 9 * k, 0xFFFFFFu).first, -1);
  }
}

// The focus frame is one logical pixel thick with dots one device pixel apart, and
// drawing it again restores what was there.
TEST(GdiScale, FocusDotsAreOneDevicePixelApart) {
  for (int k : {1, 2, 3}) {
    SCOPED_TRACE("scale " + std::to_string(k));
    ScaledDc s(16, 10, k);
    RECT all{0, 0, 16, 10};
    FillRect(s.dc, &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    const RECT f{2, 2, 12, 8};
    ASSERT_TRUE(DrawFocusRect(s.dc, &f));
    for (int y = 0; y < 10 * k; ++y)
      for (int x = 0; x < 16 * k; ++x) {
        const int lx = x / k, ly = y / k;
        const bool frame = lx >= 2 && lx < 12 && ly >= 2 && ly < 8 && (lx == 2 || lx == 11 || ly == 2 || ly == 7);
        const std::uint32_t want = frame && (x + y) % 2 == 0 ? 0u : 0xFFFFFFu;
        ASSERT_EQ(s.Device(x, y), want) << "device (" << x << ", " << y << ")";
      }
    ASSERT_TRUE(DrawFocusRect(s.dc, &f));
    for (int y = 0; y < 10 * k; ++y)
      for (int x = 0; x < 16 * k; ++x) ASSERT_EQ(s.Device(x, y), 0xFFFFFFu) << "device (" << x << ", " << y << ")";
  }
}

// Text at 2x is drawn from the font rasterised at twice the size: its strokes have
// edges inside the logical pixels, which a 1x picture enlarged never has; its
// layout (the box it is centred in) stays the logical one.
TEST(GdiScale, TextIsRasterisedAtTheDeviceSize) {
  HFONT font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"DejaVu Sans");
  ScaledDc one(60, 20, 1), two(60, 20, 2);
  for (ScaledDc* s : {&one, &two}) {
    RECT all{0, 0, 60, 20};
    FillRect(s->dc, &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SelectObject(s->dc, font);
    SetBkMode(s->dc, TRANSPARENT);
    DrawTextW(s->dc, u"Hz 440", -1, &all, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  int inked1 = 0, inked2 = 0, split = 0;
  int left1 = 60, left2 = 120;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x)
      if (one.Device(x, y) != 0xFFFFFFu) {
        ++inked1;
        left1 = std::min(left1, x);
      }
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) {
      std::uint32_t a = two.Device(2 * x, 2 * y), b = two.Device(2 * x + 1, 2 * y), c = two.Device(2 * x, 2 * y + 1),
                    d = two.Device(2 * x + 1, 2 * y + 1);
      if (a != 0xFFFFFFu || b != 0xFFFFFFu || c != 0xFFFFFFu || d != 0xFFFFFFu) {
        ++inked2;
        left2 = std::min(left2, x);
      }
      if (!(a == b && b == c && c == d)) ++split;
    }
  ASSERT_GT(inked1, 20);
  EXPECT_GT(split, inked2 / 2) << "most inked blocks of the 2x text have inner edges";
  EXPECT_LE(std::abs(left2 - left1), 1) << "the text keeps its logical place";
  DeleteObject(font);
}

}  // namespace
