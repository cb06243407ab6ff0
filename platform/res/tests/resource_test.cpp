/*
 * Checks the resource layer against the tables built into the test program. It covers strings by
 * number, including truncation and the pointer-returning form, and a dialog template in dialog
 * units with its conversion to pixels. It also checks a bitmap's exact pixels and icons drawn with
 * masks and alpha over a red background. Absent numbers check the null and empty results.
 */
#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"
#include "platform/res/resource.h"

namespace {

TEST(Resources, StringsByNumber) {
  WCHAR buf[64];
  // The count is in UTF-16 units: "Reference" (9) + space + "Frequency" (9) = 19.
  EXPECT_EQ(LoadString(nullptr, 1000, buf, 64), 19);
  EXPECT_EQ(std::u16string(buf), u"Reference Frequency");
  // maxCount 5 leaves room for 4 characters and the terminator.
  EXPECT_EQ(LoadString(nullptr, 1001, buf, 5), 4);
  EXPECT_EQ(std::u16string(buf), u"Inst");
  // Each non-ASCII character here is one UTF-16 unit, so 7 units.
  EXPECT_EQ(LoadString(nullptr, 7, buf, 64), 7);
  EXPECT_EQ(std::u16string(buf), u"Grüße ♯");
  const char16_t* direct = nullptr;
  // With maxCount 0 the buffer receives a pointer into the table; the text need not end there, so
  // it is read with an explicit length.
  EXPECT_EQ(LoadString(nullptr, 1000, reinterpret_cast<LPWSTR>(&direct), 0), 19);
  EXPECT_EQ(std::u16string(direct, 19), u"Reference Frequency");
  // The up-down control has no string: no tooltip text.
  EXPECT_EQ(LoadString(nullptr, 1002, buf, 64), 0);
  // A missing string still clears the first character when maxCount is positive.
  EXPECT_EQ(buf[0], 0);
}

TEST(Resources, DialogTemplateInDialogUnits) {
  const auto* t = miniwin::res::FindDialog(104);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->style, WS_POPUP | WS_VISIBLE | WS_SYSMENU | 0x48u);
  EXPECT_EQ(t->exStyle, WS_EX_TOOLWINDOW | WS_EX_APPWINDOW);
  EXPECT_EQ(std::u16string(t->face), u"MS Shell Dlg");
  EXPECT_EQ(t->pointSize, 8);
  ASSERT_EQ(t->count, 2);
  EXPECT_EQ(std::u16string(t->items[0].className), u"COMBOBOX");
  EXPECT_EQ(t->items[0].style, 0x00210003u);
  EXPECT_EQ(t->items[1].id, 1);
  EXPECT_EQ(t->items[1].exStyle, WS_EX_TRANSPARENT);
  EXPECT_EQ(std::u16string(t->items[1].text), u"Play");
  EXPECT_EQ(miniwin::res::FindDialog(105), nullptr);
}

TEST(Resources, DialogUnitsMatchTheBackgroundPictures) {
  struct Case {
    RECT units;
    RECT pixels;
  };
  // The expectations scale x by 3/2 and y by 13/8 with rounding: 199 → 298.5 → 299 and 95 →
  // 154.375 → 154. The third case checks that left and top are converted too: 119 → 179 and 33 →
  // 54.
  for (const Case& c : {Case{{0, 0, 199, 95}, {0, 0, 299, 154}}, Case{{0, 0, 179, 50}, {0, 0, 269, 81}},
                        Case{{119, 33, 119 + 46, 33 + 13}, {179, 54, 248, 75}}}) {
    EXPECT_EQ(miniwin::res::DialogUnitsToPixels(c.units), c.pixels)
        << c.units.right << " x " << c.units.bottom << " dialog units";
  }
}

TEST(Resources, BitmapKeepsItsPixels) {
  HBITMAP bmp = LoadBitmap(nullptr, MAKEINTRESOURCE(146));
  ASSERT_NE(bmp, nullptr);
  BITMAP info{};
  ASSERT_TRUE(GetObject(bmp, sizeof info, &info));
  EXPECT_EQ(info.bmWidth, 3);
  EXPECT_EQ(info.bmHeight, 2);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, bmp);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 2, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(40, 50, 60));
  DeleteDC(dc);
  DeleteObject(bmp);
  // Number 147 has no bitmap, so loading fails with null.
  EXPECT_EQ(LoadBitmap(nullptr, MAKEINTRESOURCE(147)), nullptr);
}

// The 13 × 13 image has an opaque left part and a masked right part; the 16 × 16
// one is white at half alpha.
TEST(Resources, IconMasksAndAlphaOverBackground) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP target = CreateBitmap(16, 16, 1, 32, nullptr);
  SelectObject(dc, target);
  HBRUSH red = CreateSolidBrush(RGB(200, 0, 0));
  RECT all{0, 0, 16, 16};
  FillRect(dc, &all, red);
  // Asking for 13 × 13 picks the 13 × 13 image: pixel (3,5) is in its opaque part and (10,5) in
  // its masked part, where the red background shows through.
  HICON small = static_cast<HICON>(LoadImage(nullptr, MAKEINTRESOURCE(129), IMAGE_ICON, 13, 13, LR_DEFAULTCOLOR));
  ASSERT_NE(small, nullptr);
  ASSERT_TRUE(DrawIconEx(dc, 0, 0, small, 13, 13, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(GetPixel(dc, 3, 5), RGB(0, 102, 153));
  EXPECT_EQ(GetPixel(dc, 10, 5), RGB(200, 0, 0));
  DestroyIcon(small);
  // Repaints red so the second icon blends over a known background.
  FillRect(dc, &all, red);
  HICON alpha = static_cast<HICON>(LoadImage(nullptr, MAKEINTRESOURCE(129), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
  ASSERT_NE(alpha, nullptr);
  DrawIconEx(dc, 0, 0, alpha, 16, 16, 0, nullptr, DI_NORMAL);
  COLORREF c = GetPixel(dc, 8, 8);
  // Half-alpha white over red: (255·128 + 200·127) / 255 = 58040 / 255 ≈ 227, within 2.
  EXPECT_NEAR(GetRValue(c), (255 * 128 + 200 * 127) / 255, 2);
  EXPECT_NEAR(GetGValue(c), 128, 2);
  DestroyIcon(alpha);
  // Shared icons are the same handle every time.
  EXPECT_EQ(LoadIcon(nullptr, MAKEINTRESOURCE(129)), LoadIcon(nullptr, MAKEINTRESOURCE(129)));
  // A missing number gives null through LoadImage's not-found path.
  EXPECT_EQ(LoadIcon(nullptr, MAKEINTRESOURCE(999)), nullptr);
  DeleteObject(red);
  DeleteDC(dc);
  DeleteObject(target);
}

}  // namespace
