// A program's compiled resource script, as the program finds it: the dialog
// template against its background picture, the caption pictures by their numbers,
// the tooltips, the lists' items and the version text. Built once for each program.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/afx/afxwin.h"
#include "platform/gdi/wingdi.h"
#include "platform/res/resource.h"
#if defined(MINI_PROGRAM_tonaro)
#include "mini/tonaro/resource.h"
#else
#include "mini/metrova/resource.h"
#endif

namespace {

using miniwin::res::Type;

// Control styles as the resource script spells them (the controls' own headers
// declare them too).
constexpr DWORD kCbsDropDownList = 0x3, kCbsSort = 0x100, kEsRight = 0x2, kEsAutoHScroll = 0x80,
                kBsOwnerDraw = 0xB, kUdsWrap = 0x1, kUdsSetBuddyInt = 0x2, kUdsAlignRight = 0x4,
                kUdsAutoBuddy = 0x10, kUdsArrowKeys = 0x20, kTbsBoth = 0x8, kTbsNoTicks = 0x10;

#if defined(MINI_PROGRAM_tonaro)
constexpr WORD kTemplate = IDD_TONARO;
constexpr SIZE kBackground{299, 154};
const char* const kDescription = "Use to capture audio signal and determine the dominant frequency";
const std::map<WORD, std::u16string> kTips{{1000, u"Reference Frequency"}, {1001, u"Instrument Key"}};
#else
constexpr WORD kTemplate = IDD_METROVA;
constexpr SIZE kBackground{269, 81};
const char* const kDescription = "Used to generate a streaming audio signal containing a simple beat.";
const std::map<WORD, std::u16string> kTips{
    {1, u"Play / Pause"}, {1000, u"Beats Per Measure"}, {1001, u"Beats per Minute"}, {1059, u"Volume"}};
#endif

// The colour at (x, y) of an icon drawn at size x size onto white.
COLORREF IconPixel(WORD id, int size, int x, int y) {
  HANDLE icon = LoadImage(AfxGetResourceHandle(), MAKEINTRESOURCE(id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR);
  if (!icon) return CLR_INVALID;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(dc, size, size);
  HBITMAP old = SelectObject(dc, bmp);
  RECT all{0, 0, size, size};
  FillRect(dc, &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  DrawIconEx(dc, 0, 0, static_cast<HICON>(icon), size, size, 0, nullptr, DI_NORMAL);
  COLORREF c = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
  DestroyIcon(static_cast<HICON>(icon));
  return c;
}

SIZE BitmapSize(WORD id) {
  HBITMAP bmp = LoadBitmap(AfxGetResourceHandle(), MAKEINTRESOURCE(id));
  if (!bmp) return SIZE{0, 0};
  BITMAP info{};
  GetObject(bmp, sizeof info, &info);
  DeleteObject(bmp);
  return SIZE{info.bmWidth, info.bmHeight};
}

TEST(ProgramResources, TheDialogIsACaptionlessPopupAsLargeAsItsBackground) {
  const auto* t = miniwin::res::FindDialog(kTemplate);
  ASSERT_NE(t, nullptr);
  RECT px = miniwin::res::DialogUnitsToPixels(RECT{0, 0, t->cx, t->cy});
  EXPECT_EQ(px.right, kBackground.cx);
  EXPECT_EQ(px.bottom, kBackground.cy);
  EXPECT_EQ(BitmapSize(IDB_BACKGROUND).cx, kBackground.cx);
  EXPECT_EQ(BitmapSize(IDB_BACKGROUND).cy, kBackground.cy);
  EXPECT_EQ(t->style & (WS_POPUP | WS_VISIBLE | WS_SYSMENU | WS_CAPTION | WS_BORDER | WS_THICKFRAME),
            WS_POPUP | WS_VISIBLE | WS_SYSMENU);
  EXPECT_EQ(t->exStyle, WS_EX_TOOLWINDOW | WS_EX_APPWINDOW);
  EXPECT_EQ(t->x, 1);
  EXPECT_EQ(t->y, 0);
  EXPECT_EQ(std::u16string(t->title), u"");
  EXPECT_EQ(std::u16string(t->face), u"MS Shell Dlg");
  EXPECT_EQ(t->pointSize, 8);
}

TEST(ProgramResources, ControlsInTemplateOrder) {
  struct Control {
    WORD id;
    std::u16string cls;
    short x, y, cx, cy;
    DWORD style, exStyle;
  };
#if defined(MINI_PROGRAM_tonaro)
  const DWORD list = WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | kCbsDropDownList;
  const std::vector<Control> expected{
      {1000, u"ComboBox", 19, 17, 79, 112, list, 0},
      {1001, u"ComboBox", 102, 17, 79, 112, list, 0},
  };
#else
  const std::vector<Control> expected{
      {1, u"Button", 119, 33, 46, 13, WS_VISIBLE | WS_TABSTOP | kBsOwnerDraw, WS_EX_TRANSPARENT},
      {1001, u"Edit", 5, 17, 50, 13, WS_VISIBLE | WS_TABSTOP | WS_BORDER | kEsRight | kEsAutoHScroll, 0},
      {1002, u"msctls_updown32", 36, 16, 10, 14,
       WS_VISIBLE | kUdsWrap | kUdsSetBuddyInt | kUdsAlignRight | kUdsAutoBuddy | kUdsArrowKeys, 0},
      {1000, u"ComboBox", 60, 17, 50, 98, WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | kCbsDropDownList | kCbsSort, 0},
      {1059, u"msctls_trackbar32", 6, 35, 101, 10, WS_VISIBLE | WS_TABSTOP | kTbsBoth | kTbsNoTicks, 0},
  };
#endif
  const auto* t = miniwin::res::FindDialog(kTemplate);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->count, expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& it = t->items[i];
    const Control& c = expected[i];
    SCOPED_TRACE("control " + std::to_string(c.id));
    EXPECT_EQ(it.id, c.id);
    EXPECT_EQ(std::u16string(it.className), c.cls);
    EXPECT_EQ(it.x, c.x);
    EXPECT_EQ(it.y, c.y);
    EXPECT_EQ(it.cx, c.cx);
    EXPECT_EQ(it.cy, c.cy);
    EXPECT_EQ(it.style, c.style);
    EXPECT_EQ(it.exStyle, c.exStyle);
  }
}

// Each caption picture number leads to the picture of that look: a 13 x 13 square
// whose field has the look's colour inside a white frame.
TEST(ProgramResources, CaptionPicturesByNumber) {
  const std::vector<std::pair<WORD, COLORREF>> pictures{
      {IDI_PIN_NORMAL, RGB(0x00, 0x66, 0x99)},   {IDI_PIN_HOT, RGB(0x66, 0x66, 0xFF)},
      {IDI_PIN_PRESSED, RGB(0x00, 0x59, 0xB3)},  {IDI_PIN_INACTIVE, RGB(0xA6, 0xCA, 0xF0)},
      {IDI_CLOSE_NORMAL, RGB(0xCC, 0x33, 0x00)}, {IDI_CLOSE_HOT, RGB(0xFF, 0x33, 0x33)},
      {IDI_CLOSE_PRESSED, RGB(0x99, 0x33, 0x00)}, {IDI_CLOSE_INACTIVE, RGB(0xFF, 0x7C, 0x80)},
  };
  for (const auto& [id, field] : pictures) {
    SCOPED_TRACE("icon " + std::to_string(id));
    EXPECT_EQ(IconPixel(id, 13, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(IconPixel(id, 13, 1, 1), field);
    EXPECT_EQ(IconPixel(id, 13, 12, 12), RGB(255, 255, 255));
  }
  EXPECT_NE(IconPixel(IDI_APP, 32, 16, 16), CLR_INVALID);
}

TEST(ProgramResources, PicturesOfTheProgram) {
#if defined(MINI_PROGRAM_tonaro)
  const std::vector<std::pair<WORD, SIZE>> bitmaps{
      {IDB_FLAT4_OFF, {24, 67}},  {IDB_FLAT4_ON, {24, 67}},   {IDB_SHARP1_OFF, {24, 67}}, {IDB_SHARP1_ON, {24, 67}},
      {IDB_FLAT3_OFF, {23, 67}},  {IDB_FLAT3_ON, {23, 67}},   {IDB_FLAT2_OFF, {23, 67}},  {IDB_FLAT2_ON, {23, 67}},
      {IDB_FLAT1_OFF, {23, 67}},  {IDB_FLAT1_ON, {23, 67}},   {IDB_SHARP2_OFF, {23, 67}}, {IDB_SHARP2_ON, {23, 67}},
      {IDB_SHARP3_OFF, {23, 67}}, {IDB_SHARP3_ON, {23, 67}},  {IDB_SHARP4_OFF, {23, 67}}, {IDB_SHARP4_ON, {23, 67}},
      {IDB_CENTER_OFF, {48, 67}}, {IDB_CENTER_ON, {48, 67}},  {IDB_MAX_CENTER_ON, {48, 48}},
      {IDB_MAX_SIDE_OFF, {48, 48}}, {IDB_MAX_SIDE_ON, {48, 48}}, {IDB_MAX_CENTER_OFF, {48, 48}},
  };
  for (const auto& [id, size] : bitmaps) {
    SCOPED_TRACE("bitmap " + std::to_string(id));
    EXPECT_EQ(BitmapSize(id).cx, size.cx);
    EXPECT_EQ(BitmapSize(id).cy, size.cy);
  }
#else
  // The play triangles: dark green off, bright green on, transparent around them.
  EXPECT_EQ(IconPixel(IDI_PLAY_OFF, 12, 6, 5), RGB(0x00, 0x80, 0x00));
  EXPECT_EQ(IconPixel(IDI_PLAY_ON, 12, 6, 5), RGB(0x00, 0xFF, 0x00));
  EXPECT_EQ(IconPixel(IDI_PLAY_ON, 12, 1, 1), RGB(255, 255, 255));
#endif
}

TEST(ProgramResources, TooltipsAreTheStringsNumberedLikeTheControls) {
  for (const auto& [id, text] : kTips) {
    WCHAR buf[64] = {};
    LoadString(AfxGetResourceHandle(), id, buf, 64);
    EXPECT_EQ(std::u16string(buf), text) << "string " << id;
  }
  WCHAR buf[8] = {};
  EXPECT_EQ(LoadString(AfxGetResourceHandle(), 1002, buf, 8), 0) << "no tip for the spin or the labels";
}

TEST(ProgramResources, ListItemsInOrder) {
#if defined(MINI_PROGRAM_tonaro)
  std::map<WORD, std::vector<std::u16string>> expected{
      {1000, {}}, {1001, {u"A", u"Bb/A#", u"B", u"C", u"Db/C#", u"D", u"Eb/D#", u"E", u"F", u"Gb/F#", u"G", u"Ab/G#"}}};
  for (int hz = 430; hz <= 450; ++hz) {
    std::string s = std::to_string(hz);
    expected[1000].emplace_back(s.begin(), s.end());
  }
#else
  std::map<WORD, std::vector<std::u16string>> expected{{1000, {u"2/4", u"3/4", u"4/4", u"5/8", u"6/8", u"7/8"}}};
#endif
  auto data = miniwin::res::FindData(Type::DlgInit, kTemplate);
  std::map<WORD, std::vector<std::u16string>> found;
  for (std::size_t at = 0; at + 8 <= data.size();) {
    const BYTE* r = data.data() + at;
    WORD control = static_cast<WORD>(r[0] | r[1] << 8), message = static_cast<WORD>(r[2] | r[3] << 8);
    std::size_t bytes = r[4] | r[5] << 8 | r[6] << 16 | static_cast<std::size_t>(r[7]) << 24;
    EXPECT_EQ(message, 0x0143u) << "CB_ADDSTRING";
    std::u16string text;
    for (std::size_t i = 0; i + 2 < bytes; i += 2) text += static_cast<char16_t>(r[8 + i] | r[9 + i] << 8);
    found[control].push_back(text);
    at += 8 + bytes;
  }
  EXPECT_EQ(found, expected);
}

TEST(ProgramResources, VersionTextForTheDesktopEntry) {
  auto data = miniwin::res::FindData(Type::Version, 1);
  const std::string text(data.begin(), data.end());
  EXPECT_NE(text.find("FileVersion=1.0.2.0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ProductVersion=1.0.2.0\n"), std::string::npos) << text;
  EXPECT_NE(text.find(std::string("FileDescription=") + kDescription + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Translation=0409 04b0\n"), std::string::npos) << text;
#if defined(MINI_PROGRAM_metrova)
  auto manifest = miniwin::res::FindData(Type::Manifest, 1);
  const std::string xml(manifest.begin(), manifest.end());
  EXPECT_NE(xml.find("version=\"6.0.0.0\""), std::string::npos);
  EXPECT_NE(xml.find("processorArchitecture=\"x86\""), std::string::npos);
#else
  EXPECT_TRUE(miniwin::res::FindData(Type::Manifest, 1).empty());
#endif
}

}  // namespace
