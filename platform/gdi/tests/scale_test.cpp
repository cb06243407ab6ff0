// Surfaces of a high-DPI desktop: drawing keeps its logical layout, plain shapes
// fill whole blocks of device pixels, pictures made at the surface's scale are
// copied pixel for pixel, others resampled, and text is rasterised at the device
// size rather than enlarged.
#include <gtest/gtest.h>

#include <memory>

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
