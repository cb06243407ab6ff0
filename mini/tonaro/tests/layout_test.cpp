// The panel's layout at its design size, and what small sizes leave. How its fonts
// read on the display is checked on the dialog (dialog_test.cpp).
#include <gtest/gtest.h>

#include "mini/tonaro/TunerLayout.h"

namespace {

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
::testing::AssertionResult Is(const RECT& r, RECT expected) {
  if (Same(r, expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom
                                       << ") expected (" << expected.left << "," << expected.top << ")-("
                                       << expected.right << "," << expected.bottom << ")";
}

TEST(TunerLayoutTest, DesignSizeMatchesThePictures) {
  TunerLayout l;
  CalcTunerLayout(289, 102, l);
  const int xs[kLampCount][2] = {{23, 47}, {48, 71}, {72, 95}, {96, 119}, {120, 168},
                                 {169, 193}, {194, 217}, {218, 241}, {242, 265}};
  for (int i = 0; i < kLampCount; ++i)
    EXPECT_TRUE(Is(l.lamps[static_cast<std::size_t>(i)], {xs[i][0], 34, xs[i][1], 101})) << i;
  // Lamp sizes equal the normal pictures: 24, 23 and 48 wide, 67 high.
  const int widths[kLampCount] = {24, 23, 23, 23, 48, 24, 23, 23, 23};
  for (int i = 0; i < kLampCount; ++i) {
    const RECT& r = l.lamps[static_cast<std::size_t>(i)];
    EXPECT_EQ(r.right - r.left, widths[i]) << i;
    EXPECT_EQ(r.bottom - r.top, 67) << i;
  }
  EXPECT_TRUE(Is(l.deviation, {24, 9, 96, 25}));
  EXPECT_TRUE(Is(l.note, {103, 9, 186, 25}));
  EXPECT_TRUE(Is(l.frequency, {193, 9, 265, 25}));
  EXPECT_TRUE(Is(l.leftMarks, {0, 34, 24, 102}));
  EXPECT_TRUE(Is(l.rightMarks, {265, 34, 289, 102}));
}

TEST(TunerLayoutTest, TinyPanelsKeepThePreviousRectangles) {
  TunerLayout l;
  CalcTunerLayout(16, 200, l);
  EXPECT_TRUE(Is(l.lamps[kCenter], {0, 0, 0, 0}));
  CalcTunerLayout(289, 102, l);
  TunerLayout before = l;
  CalcTunerLayout(16, 200, l);
  CalcTunerLayout(300, 10, l);
  for (int i = 0; i < kLampCount; ++i)
    EXPECT_TRUE(Same(l.lamps[static_cast<std::size_t>(i)], before.lamps[static_cast<std::size_t>(i)]));
  EXPECT_TRUE(Same(l.note, before.note));
  // A maximised panel keeps the row inside it and in order.
  CalcTunerLayout(1270, 748, l);
  for (int i = 1; i < kLampCount; ++i)
    EXPECT_LE(l.lamps[static_cast<std::size_t>(i - 1)].right, l.lamps[static_cast<std::size_t>(i)].left);
  EXPECT_GE(l.lamps[kFlat4].left, 0);
  EXPECT_LE(l.lamps[kSharp4].right, 1270);
}

}  // namespace
