// Device contexts: object ownership, handle checks, block transfers clipped at both
// surfaces, DCs over a window layer's backbuffer, shapes.
#include <gtest/gtest.h>

#include "platform/gdi/tests/builders.h"

using gditest::MemDc;
using miniwin::gdi::Region;
using miniwin::gdi::Surface;

namespace {

// GetObjectType returns 0 for a handle that names no live GDI object, so this separates deleted or
// made-up handles from live ones.
bool Alive(HGDIOBJ h) { return GetObjectType(h) != 0; }

TEST(GdiOwnership, SelectedObjectsCannotBeDeletedAndDeleteDcLeavesThemAlive) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(dc, 8, 8);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(4, 5, 6));
  HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"DejaVu Sans");
  // Each SelectObject returns what the DC held before, so on a fresh DC these are the defaults
  // checked below: a non-null default bitmap, the stock white brush, black pen and system font.
  HBITMAP oldBmp = SelectObject(dc, bmp);
  HBRUSH oldBrush = SelectObject(dc, brush);
  HPEN oldPen = SelectObject(dc, pen);
  HFONT oldFont = SelectObject(dc, font);
  ASSERT_NE(oldBmp, nullptr);
  EXPECT_EQ(ToGdiObj(oldBrush), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(ToGdiObj(oldPen), GetStockObject(BLACK_PEN));
  EXPECT_EQ(ToGdiObj(oldFont), GetStockObject(SYSTEM_FONT));

  // While each object is still selected into dc, DeleteObject must refuse it and leave the handle
  // usable.
  for (HGDIOBJ h : {ToGdiObj(bmp), ToGdiObj(brush), ToGdiObj(pen), ToGdiObj(font)}) {
    EXPECT_FALSE(DeleteObject(h)) << "a selected object must not be deleted";
    EXPECT_TRUE(Alive(h));
  }
  // Selecting another object releases the first.
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  // The stock black brush has just replaced it in dc, so the brush is no longer in use and can be
  // deleted.
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_FALSE(Alive(ToGdiObj(brush)));

  // Only the brush was released before this point; bitmap, pen and font are still selected when
  // the DC goes away.
  EXPECT_TRUE(DeleteDC(dc));
  for (HGDIOBJ h : {ToGdiObj(bmp), ToGdiObj(pen), ToGdiObj(font)}) {
    EXPECT_TRUE(Alive(h)) << "DeleteDC must not delete the objects selected into it";
    EXPECT_TRUE(DeleteObject(h));
    EXPECT_FALSE(DeleteObject(h)) << "a second delete of the same handle fails";
  }
}

TEST(GdiOwnership, StockObjectsSurviveDeleteAndABitmapLivesInOneDcAtATime) {
  HGDIOBJ white = GetStockObject(WHITE_BRUSH);
  // DeleteObject reports success on a stock object, but the fill below shows the brush still
  // paints white.
  EXPECT_TRUE(DeleteObject(white));
  MemDc m(4, 4, RGB(0, 0, 0));
  RECT r{0, 0, 4, 4};
  EXPECT_TRUE(FillRect(m.dc(), &r, reinterpret_cast<HBRUSH>(white)));
  EXPECT_EQ(GetPixel(m.dc(), 3, 3), RGB(255, 255, 255));

  // m.bitmap() is already selected into m's DC, so a second DC cannot take it; the null return
  // marks the refusal.
  HDC other = CreateCompatibleDC(m.dc());
  EXPECT_EQ(SelectObject(other, m.bitmap()), nullptr) << "the bitmap is already selected into another DC";
  EXPECT_TRUE(DeleteDC(other));

  // A state saved with SaveDC still holds its bitmap.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP a = CreateCompatibleBitmap(dc, 2, 2);
  HBITMAP b = CreateCompatibleBitmap(dc, 2, 2);
  HBITMAP original = SelectObject(dc, a);
  // The saved state records a as selected, so a stays in use even after b replaces it in the live
  // state, and deleting it fails.
  int saved = SaveDC(dc);
  EXPECT_EQ(SelectObject(dc, b), a);
  EXPECT_FALSE(DeleteObject(a));
  // Restoring the saved state selects a again and releases b, which is why b can be deleted next.
  EXPECT_TRUE(RestoreDC(dc, saved));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), ToGdiObj(a));
  EXPECT_TRUE(DeleteObject(b));
  // Putting the DC's original bitmap back releases a, so this delete succeeds where the one at 68
  // failed.
  SelectObject(dc, original);
  EXPECT_TRUE(DeleteObject(a));
  DeleteDC(dc);
}

TEST(GdiHandles, StaleAndBogusHandlesFailWithoutTouchingMemory) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(dc, 4, 4);
  HBRUSH brush = CreateSolidBrush(0);
  // brush and dc are now stale handles, while bogusDc and bogusObj were never returned by any
  // creation call.
  DeleteObject(brush);
  DeleteDC(dc);
  auto bogusDc = reinterpret_cast<HDC>(static_cast<std::uintptr_t>(0xDEAD0));
  auto bogusObj = reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(0x12345678));
  RECT r{0, 0, 2, 2};
  SIZE sz{};
  TEXTMETRICW tm{};
  // live is the only valid DC, so in each check below the failure can only come from the other,
  // invalid argument.
  HDC live = CreateCompatibleDC(nullptr);

  EXPECT_FALSE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(bogusDc));
  EXPECT_EQ(SelectObject(dc, bmp), nullptr);
  EXPECT_EQ(SelectObject(live, bogusObj), nullptr);
  EXPECT_EQ(SelectObject(live, reinterpret_cast<HGDIOBJ>(live)), nullptr) << "a DC is not selectable";
  EXPECT_EQ(SelectObject(live, brush), nullptr);
  EXPECT_FALSE(DeleteObject(bogusObj));
  EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(live))) << "DCs are released with DeleteDC";
  EXPECT_EQ(FillRect(live, &r, brush), 0);
  EXPECT_EQ(FillRect(bogusDc, &r, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
  EXPECT_FALSE(BitBlt(live, 0, 0, 2, 2, dc, 0, 0, SRCCOPY));
  EXPECT_FALSE(BitBlt(dc, 0, 0, 2, 2, live, 0, 0, SRCCOPY));
  // Each call fails with its own convention: CLR_INVALID where a colour is returned, 0 for int
  // results and FALSE for BOOL results.
  EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
  EXPECT_EQ(SetTextColor(dc, 0), CLR_INVALID);
  EXPECT_EQ(SetBkMode(dc, TRANSPARENT), 0);
  EXPECT_FALSE(Rectangle(bogusDc, 0, 0, 2, 2));
  EXPECT_EQ(DrawTextW(dc, u"x", 1, &r, 0), 0);
  EXPECT_FALSE(GetTextExtentPoint32W(dc, u"x", 1, &sz));
  EXPECT_FALSE(GetTextMetricsW(bogusDc, &tm));
  EXPECT_EQ(GetObject(brush, sizeof(LOGBRUSH), nullptr), 0);
  // bmp is still valid, so the failure comes from the type check; after all the failed calls it is
  // still deletable.
  EXPECT_FALSE(DestroyIcon(reinterpret_cast<HICON>(bmp))) << "a bitmap is not an icon";
  EXPECT_TRUE(DeleteObject(bmp));
  DeleteDC(live);
}

// A source whose pixel at (x, y) encodes its coordinates.
void FillCoded(Surface& s) {
  // Pixel value is 0x100000 + y * 256 + x, so (3, 2) holds 0x100203; every value is nonzero and,
  // for coordinates below 256, distinct from every other.
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) s.Set(x, y, 0x100000u + static_cast<std::uint32_t>(y * 256 + x));
}

// x, y, cx, cy give the destination rectangle; sx, sy give the source point copied to (x, y).
struct BlitCase {
  int x, y, cx, cy, sx, sy;
};

class GdiBitBltClip : public ::testing::TestWithParam<BlitCase> {};

// Each destination pixel (x, y) maps to source (x - c.x + c.sx, y - c.y + c.sy). It changes only
// when it lies in the destination rectangle and that source point lies in the 10 × 8 source. For
// {2, 2, 10, 8, 5, -2}, (2, 2) maps to (5, -4) and stays gray, while (2, 4) maps to (5, 0) and is
// copied.
TEST_P(GdiBitBltClip, CopiesOnlyWhereBothSurfacesHavePixels) {
  const BlitCase c = GetParam();
  MemDc src(10, 8);
  MemDc dst(20, 12, RGB(9, 9, 9));
  FillCoded(src.surface());
  ASSERT_TRUE(BitBlt(dst.dc(), c.x, c.y, c.cx, c.cy, src.dc(), c.sx, c.sy, SRCCOPY));
  // ToPixel turns the COLORREF into the surface's pixel value, so it can be compared with At
  // directly.
  const std::uint32_t gray = miniwin::gdi::ToPixel(RGB(9, 9, 9));
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 20; ++x) {
      int u = x - c.x + c.sx, v = y - c.y + c.sy;
      bool inDest = x >= c.x && x < c.x + c.cx && y >= c.y && y < c.y + c.cy;
      bool inSrc = u >= 0 && u < 10 && v >= 0 && v < 8;
      std::uint32_t want = inDest && inSrc ? src.surface().At(u, v) : gray;
      ASSERT_EQ(dst.surface().At(x, y), want) << "at (" << x << ", " << y << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Edges, GdiBitBltClip,
                         ::testing::Values(BlitCase{0, 0, 10, 8, 0, 0},    // whole source
                                           BlitCase{15, -3, 10, 8, 0, 0},  // past the destination's right and top
                                           BlitCase{-4, 7, 10, 8, 0, 0},   // past its left and bottom
                                           BlitCase{2, 2, 10, 8, 5, -2},   // past the source's right and top
                                           BlitCase{2, 2, 10, 8, -3, 4},   // past its left and bottom
                                           BlitCase{0, 0, 40, 40, -5, -5},  // larger than both
                                           BlitCase{30, 30, 5, 5, 0, 0}));  // wholly outside

// The copy shifts the row two pixels right onto itself. A plain left-to-right copy would read
// pixels it had already overwritten. The snapshot lets x = 5 be checked against the old pixel at x
// = 3.
TEST(GdiBitBlt, OverlappingMoveWithinOneSurfaceReadsTheOldPixels) {
  MemDc m(10, 1);
  FillCoded(m.surface());
  std::vector<std::uint32_t> before(m.surface().pixels().begin(), m.surface().pixels().end());
  ASSERT_TRUE(BitBlt(m.dc(), 2, 0, 8, 1, m.dc(), 0, 0, SRCCOPY));
  for (int x = 2; x < 10; ++x) EXPECT_EQ(m.surface().At(x, 0), before[static_cast<std::size_t>(x - 2)]);
}

TEST(GdiSurfaceDc, OriginAndClipPlaceDrawingInTheBackbuffer) {
  // The window layer's DC for a child at (10, 20), visible in (10, 20)-(60, 60),
  // with a clipped grandchild at (30, 30)-(40, 40).
  auto back = std::make_shared<Surface>(100, 80);
  // visible is in backbuffer coordinates: the child's area with the grandchild's square cut out.
  Region visible(RECT{10, 20, 60, 60});
  visible.Subtract(RECT{30, 30, 40, 40});
  // The origin (10, 20) maps logical (0, 0) to backbuffer (10, 20); the region limits every write
  // to the visible area.
  HDC dc = miniwin::gdi::CreateSurfaceDC(back, POINT{10, 20}, &visible);
  ASSERT_NE(dc, nullptr);
  RECT all{-100, -100, 1000, 1000};
  // The rectangle is far larger than the surface, so only clipping limits the fill; the check
  // expects every pixel outside visible to keep its zero.
  FillRect(dc, &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 100; ++x)
      ASSERT_EQ(back->At(x, y) != 0, visible.Contains(x, y)) << "at (" << x << ", " << y << ")";

  RECT box{};
  // The box is in logical coordinates: (10, 20)-(60, 60) minus the origin gives (0, 0)-(50, 40).
  // The hole makes the region complex.
  EXPECT_EQ(GetClipBox(dc, &box), COMPLEXREGION);
  EXPECT_EQ(box, (RECT{0, 0, 50, 40}));
  EXPECT_EQ(SetPixel(dc, 0, 0, RGB(255, 0, 0)), RGB(255, 0, 0));
  // The surface stores 0xRRGGBB, so RGB(255, 0, 0) at logical (0, 0) becomes 0xFF0000 at
  // backbuffer (10, 20).
  EXPECT_EQ(back->At(10, 20), 0xFF0000u);
  // Logical (25, 15) maps to backbuffer (35, 35), inside the hole at (30, 30)-(40, 40).
  EXPECT_EQ(GetPixel(dc, 25, 15), CLR_INVALID) << "inside the clipped grandchild";
  // Logical (60, 0) maps to backbuffer (70, 20), right of the visible edge at 60.
  EXPECT_EQ(SetPixel(dc, 60, 0, 0), CLR_INVALID) << "outside the visible area";

  // The DC's own clip narrows the window layer's further (logical coordinates).
  back->Fill(0);
  // Logical (0, 0)-(5, 5) maps to backbuffer (10, 20)-(15, 25), so (14, 24) is filled and (15, 24)
  // is not.
  IntersectClipRect(dc, 0, 0, 5, 5);
  FillRect(dc, &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(back->At(14, 24), 0xFFFFFFu);
  EXPECT_EQ(back->At(15, 24), 0u);
  // Clearing the DC's own clip keeps the 5 × 5 limit from affecting the retargeted DC below.
  SelectClipRgn(dc, nullptr);

  // The layer moves the DC (a scrolled or moved child) and reallocates its target.
  auto bigger = std::make_shared<Surface>(200, 200);
  EXPECT_TRUE(miniwin::gdi::SetSurfaceDCTarget(dc, bigger));
  EXPECT_TRUE(miniwin::gdi::SetSurfaceDCClip(dc, nullptr));
  // With the new target, no layer clip and origin (150, 150), logical (1, 1) lands at (151, 151);
  // blue is 0x0000FF there.
  EXPECT_TRUE(miniwin::gdi::SetSurfaceDCOrigin(dc, POINT{150, 150}));
  SetPixel(dc, 1, 1, RGB(0, 0, 255));
  EXPECT_EQ(bigger->At(151, 151), 0x0000FFu);
  HBITMAP bmp = CreateCompatibleBitmap(dc, 1, 1);
  // A DC over a layer surface refuses bitmap selection, so bmp is still free and is deleted next.
  EXPECT_EQ(SelectObject(dc, bmp), nullptr) << "bitmaps go into memory DCs only";
  DeleteObject(bmp);
  DeleteDC(dc);
}

TEST(GdiShapes, RectangleDrawsPenOutlineAndBrushInterior) {
  struct Case {
    int pen;     // stock pen
    int brush;   // stock brush
    RECT frame;  // pixels of the pen outline ({} none)
    RECT fill;   // pixels of the brush
  };
  // Rectangle(1, 1, 6, 5) covers columns 1 to 5 and rows 1 to 4. With a pen, the outline takes the
  // border and the brush fills (2, 2)-(5, 4). With NULL_PEN the brush covers (1, 1)-(5, 4), losing
  // the right column and bottom row.
  const Case cases[] = {
      {BLACK_PEN, GRAY_BRUSH, {1, 1, 6, 5}, {2, 2, 5, 4}},
      {NULL_PEN, GRAY_BRUSH, {}, {1, 1, 5, 4}},  // without a pen the area is one pixel smaller
      {BLACK_PEN, NULL_BRUSH, {1, 1, 6, 5}, {}},
  };
  for (const Case& c : cases) {
    MemDc m(8, 8, RGB(255, 255, 255));
    SelectObject(m.dc(), GetStockObject(c.pen));
    SelectObject(m.dc(), GetStockObject(c.brush));
    ASSERT_TRUE(Rectangle(m.dc(), 1, 1, 6, 5));
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        auto in = [&](const RECT& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };
        // A pixel is on the frame when it lies in frame but not in frame shrunk by one on each
        // side; an empty frame gives none.
        bool onFrame = in(c.frame) && !in(RECT{c.frame.left + 1, c.frame.top + 1, c.frame.right - 1, c.frame.bottom - 1});
        // The outline is black, the stock gray brush paints RGB(128, 128, 128), and everything
        // else keeps the white background.
        COLORREF want = onFrame ? RGB(0, 0, 0) : in(c.fill) ? RGB(128, 128, 128) : RGB(255, 255, 255);
        ASSERT_EQ(GetPixel(m.dc(), x, y), want) << "pen " << c.pen << " brush " << c.brush << " at " << x << "," << y;
      }
    }
  }
}

TEST(GdiShapes, LinesExcludeTheirEndPointAndDcColoursFollowTheDc) {
  MemDc m(6, 3, RGB(255, 255, 255));
  // DC_PEN draws in the colour set by SetDCPenColor, so the line comes out green rather than the
  // stock black.
  SelectObject(m.dc(), GetStockObject(DC_PEN));
  SetDCPenColor(m.dc(), RGB(0, 128, 0));
  MoveToEx(m.dc(), 0, 1, nullptr);
  // A line from x = 0 to x = 4 paints columns 0 to 3; the end point itself stays white.
  LineTo(m.dc(), 4, 1);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(GetPixel(m.dc(), x, 1), x < 4 ? RGB(0, 128, 0) : RGB(255, 255, 255));
}

TEST(GdiRegions, CombineAndTestPoints) {
  HRGN a = CreateRectRgn(0, 0, 10, 10);
  HRGN b = CreateRectRgn(5, 5, 15, 15);
  // d starts empty; each CombineRgn overwrites it with the result of a and b.
  HRGN d = CreateRectRgn(0, 0, 0, 0);
  // a is (0, 0)-(10, 10) and b is (5, 5)-(15, 15), so a minus b is an L shape: (2, 8) is in it and
  // (7, 7), in both, is not.
  EXPECT_EQ(CombineRgn(d, a, b, RGN_DIFF), COMPLEXREGION);
  EXPECT_TRUE(PtInRegion(d, 2, 8));
  EXPECT_FALSE(PtInRegion(d, 7, 7));
  // The overlap (5, 5)-(10, 10) is one rectangle, hence simple; GetRgnBox returns it.
  EXPECT_EQ(CombineRgn(d, a, b, RGN_AND), SIMPLEREGION);
  RECT box{};
  GetRgnBox(d, &box);
  EXPECT_EQ(box, (RECT{5, 5, 10, 10}));
  // XOR drops the overlap, so (7, 7) is out and (12, 12), only in b, is in.
  EXPECT_EQ(CombineRgn(d, a, b, RGN_XOR), COMPLEXREGION);
  EXPECT_FALSE(PtInRegion(d, 7, 7));
  EXPECT_TRUE(PtInRegion(d, 12, 12));
  // Pieces that tile a rectangle make a simple region again.
  HRGN left = CreateRectRgn(0, 0, 5, 10);
  HRGN right = CreateRectRgn(5, 0, 10, 10);
  // The halves meet at x = 5, so their union is exactly a's rectangle and is reported as simple.
  EXPECT_EQ(CombineRgn(d, left, right, RGN_OR), SIMPLEREGION);
  EXPECT_TRUE(EqualRgn(d, a));
  for (HRGN h : {a, b, d, left, right}) EXPECT_TRUE(DeleteObject(h));
}

}  // namespace
