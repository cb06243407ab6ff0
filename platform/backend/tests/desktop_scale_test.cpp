// The desktop's scale as GTK and Qt programs read it, and the logical view of a
// backend on a scaled desktop.
#include <gtest/gtest.h>

#include "platform/backend/headless/video_headless.h"
#include "platform/backend/video.h"

namespace mb = miniwin::backend;

namespace {

TEST(DesktopScale, XftDpiIsReadFromTheResourceString) {
  struct Case {
    const char* resources;
    double dpi;
  } cases[] = {
      {nullptr, 0},
      {"", 0},
      {"Xft.dpi:\t192\n", 192},
      {"Xcursor.size:\t48\nXft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144},
      {"Xft.dpi: 96", 96},           // no newline at the end
      {"Xft.dpi:\tlarge\n", 0},      // not a number
      {"Xft.dpix:\t192\n", 0},       // another resource
      {"Xft.dpi:\t96\nXft.dpi:\t288\n", 288},  // the last one wins
  };
  for (const Case& c : cases) EXPECT_EQ(mb::XftDpiFromResources(c.resources), c.dpi) << (c.resources ? c.resources : "null");
}

TEST(DesktopScale, EnvironmentAndDpiRoundToWholeSteps) {
  struct Case {
    double dpi;
    const char* gdk;
    const char* qt;
    const char* own;
    int scale;
  } cases[] = {
      {0, nullptr, nullptr, nullptr, 1},
      {96, nullptr, nullptr, nullptr, 1},
      {120, nullptr, nullptr, nullptr, 1},
      {144, nullptr, nullptr, nullptr, 2},  // half steps round up
      {192, nullptr, nullptr, nullptr, 2},
      {288, nullptr, nullptr, nullptr, 3},
      {480, nullptr, nullptr, nullptr, 3},  // at most 3x
      {192, "2", nullptr, nullptr, 2},
      {96, "2", nullptr, nullptr, 2},       // GDK_SCALE alone
      {192, "1", nullptr, nullptr, 1},      // GDK_SCALE chosen by the user wins over the dpi
      {96, "2.9", nullptr, nullptr, 2},     // GTK takes its whole part
      {96, "0", nullptr, nullptr, 1},       // nonsense is ignored
      {96, "abc", nullptr, nullptr, 1},
      {96, nullptr, "2", nullptr, 2},
      {96, nullptr, "1.5", nullptr, 2},
      {192, nullptr, "1", nullptr, 1},
      {192, "", "", "", 2},                 // empty variables count as unset
      {192, "2", nullptr, "1", 1},          // the layer's own variable overrides everything
  };
  for (const Case& c : cases)
    EXPECT_EQ(mb::DesktopScale(c.dpi, c.gdk, c.qt, c.own), c.scale)
        << c.dpi << " dpi, GDK_SCALE " << (c.gdk ? c.gdk : "-") << ", QT_SCALE_FACTOR " << (c.qt ? c.qt : "-");
}

// A system that takes one window icon gets the size nearest the title bar's 32
// pixels at the desktop's scale.
TEST(DesktopScale, OneWindowIconIsTheSizeNearestThirtyTwoAtTheScale) {
  const std::uint32_t px = 0;
  std::vector<mb::FrameView> sizes;
  for (int s : {16, 24, 32, 48, 64, 128}) sizes.push_back({&px, s, s, 0});
  struct Case {
    int scale;
    int width;
  } cases[] = {{1, 32}, {2, 64}, {3, 128}};  // 3x: 96 is as near to 64 as to 128, the larger wins
  for (const Case& c : cases) EXPECT_EQ(sizes[mb::PickWindowIcon(sizes, c.scale)].width, c.width) << c.scale;
  std::vector<mb::FrameView> small(sizes.begin(), sizes.begin() + 2);
  EXPECT_EQ(small[mb::PickWindowIcon(small, 2)].width, 24);
  EXPECT_EQ(mb::PickWindowIcon({}, 1), 0u);
}

// The window layer works in logical pixels; the backend gets device pixels.
TEST(DesktopScale, ScaledVideoConvertsBetweenLogicalAndDevicePixels) {
  auto owned = std::make_unique<mb::HeadlessVideo>();
  mb::HeadlessVideo* dev = owned.get();
  dev->SetScale(2);
  dev->SetScreen(RECT{0, 0, 3840, 2160});
  mb::SetVideoBackend(dev);
  mb::VideoBackend* v = mb::ScaledVideo();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Scale(), 2);
  EXPECT_EQ(v->ScreenRect(), (RECT{0, 0, 1920, 1080}));
  mb::OsWindowId id = v->Create(RECT{100, 50, 399, 204}, {});
  EXPECT_EQ(dev->Find(id)->rect, (RECT{200, 100, 798, 408})) << "the tuner's 299 x 154 becomes 598 x 308";
  EXPECT_EQ(v->GetRect(id), (RECT{100, 50, 399, 204}));
  v->Show(id, true);
  dev->MovePointer(POINT{301, 203});
  mb::VideoEvent ev;
  bool moved = false;
  while (v->PollEvent(&ev))
    if (ev.kind == mb::VideoEvent::Kind::PointerMove) {
      moved = true;
      EXPECT_EQ(ev.pos, (POINT{150, 101}));
    }
  EXPECT_TRUE(moved);
  EXPECT_EQ(v->PointerPosition(), (POINT{150, 101}));
  dev->MovePointer(POINT{-3, -1});
  EXPECT_EQ(v->PointerPosition(), (POINT{-2, -1})) << "left of the primary screen rounds down";
  mb::SetVideoBackend(nullptr);
}

}  // namespace
