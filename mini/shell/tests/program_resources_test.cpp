// A program's compiled resource script, as the program finds it: the dialog
// template against its background picture, the dialog made from it (its controls
// where the user sees them, answering clicks and Tab, its lists' items), the
// caption pictures by their numbers, the tooltips and the version text. Built once
// for each program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/afx/afxwin.h"
#include "platform/backend/headless/video_headless.h"
#include "platform/user/controls.h"
#include "platform/gdi/wingdi.h"
#include "platform/res/resource.h"
#if defined(MINI_PROGRAM_tonaro)
#include "mini/tonaro/resource.h"
#else
#include "mini/metrova/resource.h"
#endif

namespace {

using miniwin::res::Type;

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

// The program's dialog made from its template as the program makes it (the list
// items of the template included), on the in-memory display, with a stand-in for
// the program's own dialog class that records the commands its controls send.
class RecordingDialog : public CDialog {
 public:
  RecordingDialog() : CDialog(kTemplate) {}
  BOOL OnCommand(WPARAM w, LPARAM) override {
    commands.emplace_back(LOWORD(w), HIWORD(w));
    return TRUE;
  }
  void OnOK() override {}
  void OnCancel() override {}
  std::vector<std::pair<WORD, WORD>> commands;  // control, notification
};

// The process's display is the in-memory one, chosen before anything asks for a
// display.
const bool kInMemoryDisplay = setenv("MINIWIN_VIDEO", "headless", 1) == 0;

class ProgramDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(miniwin::backend::Headless(), nullptr) << "the in-memory display";
    InitCommonControls();
    ASSERT_TRUE(dialog_.Create(kTemplate));
    Pump();
  }
  void TearDown() override {
    if (::IsWindow(dialog_.m_hWnd)) dialog_.DestroyWindow();
  }
  static void Pump() {
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (::IsDialogMessage(::GetActiveWindow(), &msg)) continue;
      ::TranslateMessage(&msg);
      ::DispatchMessage(&msg);
    }
  }
  // A click of the user's at a point of the dialog's client area.
  void ClickAt(POINT client) {
    ::ClientToScreen(dialog_.m_hWnd, &client);
    miniwin::backend::Headless()->Click(client);
    Pump();
  }
  void Key(UINT vk) {
    miniwin::backend::Headless()->Key(vk);
    Pump();
  }
  HWND Item(WORD id) { return ::GetDlgItem(dialog_.m_hWnd, id); }
  std::u16string ClassOf(HWND h) {
    WCHAR name[64] = {};
    ::GetClassName(h, name, 64);
    return name;
  }
  RecordingDialog dialog_;
};

// The controls as a user meets them: where the program shows them, in pixels of the
// dialog's client area, and what a click there does.
enum class Answer { OpensItsList, TakesTheKeys, SendsAClick, StepsItsBuddy };
struct PlacedControl {
  WORD id;
  std::u16string cls;
  RECT place;
  Answer click;
};
#if defined(MINI_PROGRAM_tonaro)
const std::vector<PlacedControl> kPlaced{
    {1000, u"ComboBox", {29, 28, 148, 49}, Answer::OpensItsList},
    {1001, u"ComboBox", {153, 28, 272, 49}, Answer::OpensItsList},
};
const std::vector<WORD> kTabOrder{1000, 1001};
#else
const std::vector<PlacedControl> kPlaced{
    {1, u"Button", {179, 54, 248, 75}, Answer::SendsAClick},
    {1001, u"Edit", {8, 28, 69, 49}, Answer::TakesTheKeys},
    {1002, u"msctls_updown32", {68, 28, 83, 49}, Answer::StepsItsBuddy},
    {1000, u"ComboBox", {90, 28, 165, 49}, Answer::OpensItsList},
    {1059, u"msctls_trackbar32", {9, 57, 161, 73}, Answer::TakesTheKeys},
};
const std::vector<WORD> kTabOrder{1, 1001, 1000, 1059};
#endif

TEST_F(ProgramDialog, EachControlAnswersAtItsPlace) {
  for (const PlacedControl& c : kPlaced) {
    SCOPED_TRACE("control " + std::to_string(c.id));
    HWND h = Item(c.id);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ClassOf(h), c.cls);
    RECT r;
    ::GetWindowRect(h, &r);
    ::MapWindowPoints(nullptr, dialog_.m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r, c.place);
    // The upper half of the spin's place is its up arrow.
    const POINT at{(c.place.left + c.place.right) / 2,
                   c.click == Answer::StepsItsBuddy ? c.place.top + 4 : (c.place.top + c.place.bottom) / 2};
    EXPECT_EQ(::ChildWindowFromPoint(dialog_.m_hWnd, at), h);

    WCHAR before[32] = {}, after[32] = {};
    HWND buddy = nullptr;
    if (c.click == Answer::StepsItsBuddy) {
      // A range and a value, as the program gives its spin.
      ::SendMessage(h, UDM_SETRANGE32, 40, 208);
      ::SendMessage(h, UDM_SETPOS32, 0, 120);
      buddy = reinterpret_cast<HWND>(::SendMessage(h, UDM_GETBUDDY, 0, 0));
      ::GetWindowText(buddy, before, 32);
    }
    dialog_.commands.clear();
    ClickAt(at);
    switch (c.click) {
      case Answer::OpensItsList:
        EXPECT_TRUE(::SendMessage(h, CB_GETDROPPEDSTATE, 0, 0));
        EXPECT_EQ(::GetFocus(), h);
        Key(VK_ESCAPE);
        EXPECT_FALSE(::SendMessage(h, CB_GETDROPPEDSTATE, 0, 0));
        break;
      case Answer::TakesTheKeys: EXPECT_EQ(::GetFocus(), h); break;
      case Answer::SendsAClick:
        EXPECT_EQ(dialog_.commands, (std::vector<std::pair<WORD, WORD>>{{c.id, BN_CLICKED}}));
        break;
      case Answer::StepsItsBuddy:
        ::GetWindowText(buddy, after, 32);
        EXPECT_EQ(std::u16string(before), u"120");
        EXPECT_EQ(std::u16string(after), u"121") << "the number beside the spin";
        break;
    }
  }
}

TEST_F(ProgramDialog, TabWalksTheControlsInTheirOrder) {
  EXPECT_EQ(::GetDlgCtrlID(::GetFocus()), kTabOrder.front());
  for (std::size_t i = 1; i <= kTabOrder.size(); ++i) {
    Key(VK_TAB);
    EXPECT_EQ(::GetDlgCtrlID(::GetFocus()), kTabOrder[i % kTabOrder.size()]) << "after " << i << " tabs";
  }
}

// The lists show the items the program offers, in their order.
TEST_F(ProgramDialog, ListsShowTheirItemsInOrder) {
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
  for (const auto& [id, items] : expected) {
    std::vector<std::u16string> shown;
    const auto n = ::SendDlgItemMessage(dialog_.m_hWnd, id, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      WCHAR text[32] = {};
      ::SendDlgItemMessage(dialog_.m_hWnd, id, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      shown.emplace_back(text);
    }
    EXPECT_EQ(shown, items) << "list " << id;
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
