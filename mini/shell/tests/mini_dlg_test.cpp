// The caption-button frame on the headless display: the buttons' state machine
// driven through real pointer input, what each state puts on the window, the
// geometry at several widths, the stay-on-top toggle, closing, and the position
// restored from and saved to the registry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mini/shell/MiniDlg.h"
#include "mini/shell/tests/resource.h"
#include "platform/backend/headless/video_headless.h"
#include "platform/reg/tests/lock_holder.h"
#include "platform/user/paintdc.h"

namespace fs = std::filesystem;
using miniwin::backend::Headless;
using miniwin::backend::kButtonLeft;
using miniwin::backend::kModCtrl;
using miniwin::backend::kModShift;

namespace {

constexpr std::uint32_t kBody = 0x339966;
// Field colours of the pictures (their pixel (1, 1)).
constexpr std::uint32_t kPinNormal = 0x006699, kPinHot = 0x6666FF, kPinPressed = 0x0059B3, kPinInactive = 0xA6CAF0;
constexpr std::uint32_t kCloseNormal = 0xCC3300, kCloseHot = 0xFF3333, kClosePressed = 0x993300,
                        kCloseInactive = 0xFF7C80;

// Texts the dialog's control received as list items.
std::vector<std::u16string> g_childItems;

LRESULT CALLBACK ChildProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == 0x0143 /* CB_ADDSTRING */) {
    g_childItems.emplace_back(reinterpret_cast<const char16_t*>(l));
    return static_cast<LRESULT>(g_childItems.size() - 1);
  }
  return DefWindowProc(h, m, w, l);
}

// The frame with a plain background, so every button pixel on the window is one the
// frame drew; it counts the close commands it receives.
class CFrameDlg : public CMiniDlg {
 public:
  CFrameDlg() : CMiniDlg(IDD_FRAME, nullptr) {}
  int PinState() const { return m_nPinState; }
  int CloseState() const { return m_nCloseState; }
  BOOL InPin(CPoint p) { return PtInPinButton(p); }
  BOOL InClose(CPoint p) { return PtInCloseButton(p); }
  int closes = 0;

  afx_msg BOOL OnEraseBkgnd(CDC* dc) {
    CRect r;
    GetClientRect(&r);
    dc->FillSolidRect(&r, RGB(0x33, 0x99, 0x66));
    return TRUE;
  }
  afx_msg void OnSysCommand(UINT id, LPARAM l) {
    if ((id & 0xFFF0) == SC_CLOSE)
      ++closes;
    else
      CMiniDlg::OnSysCommand(id, l);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CFrameDlg, CMiniDlg)
ON_WM_ERASEBKGND()
ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    miniwin::backend::UseHeadlessVideo();
    Headless()->SetScreen(RECT{0, 0, 1280, 800});
    char tmpl[] = "/tmp/minidlg.XXXXXX";
    root_ = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    miniwin::reg::ResetForTesting();
    static bool registered = [] {
      WNDCLASS wc;
      wc.lpfnWndProc = ChildProc;
      wc.lpszClassName = u"FrameTestChild";
      return RegisterClass(&wc) != 0;
    }();
    (void)registered;
    g_childItems.clear();
  }
  void TearDown() override {
    miniwin::reg::ResetForTesting();
    fs::remove_all(root_);
  }

  static void Pump() {
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
  }
  static void StorePosition(LONG left, LONG top) {
    CWindowPosStore store(kTonaroKeyWord);
    store.Load();
    store.m_nLeft = left;
    store.m_nTop = top;
    ASSERT_TRUE(store.Save());
  }
  static POINT StoredPosition() {
    CWindowPosStore store(kTonaroKeyWord);
    store.m_nLeft = store.m_nTop = 12345;
    store.Load();
    return POINT{store.m_nLeft, store.m_nTop};
  }
  // Opens the dialog at a known place.
  void Open(CFrameDlg& dlg, LONG left = 100, LONG top = 50) {
    StorePosition(left, top);
    ASSERT_TRUE(dlg.Create(IDD_FRAME));
    Pump();
  }
  static CRect WindowRect(CFrameDlg& dlg) {
    CRect r;
    dlg.GetWindowRect(&r);
    return r;
  }
  static std::uint32_t Pixel(CFrameDlg& dlg, int x, int y) { return miniwin::user::WindowPixel(dlg.m_hWnd, x, y); }
  // The field colours the two buttons show now.
  static std::pair<std::uint32_t, std::uint32_t> Looks(CFrameDlg& dlg) {
    const int w = WindowRect(dlg).Width();
    return {Pixel(dlg, w - 30 + 1, 5), Pixel(dlg, w - 17 + 1, 5)};
  }

  fs::path root_;
};

TEST_F(FrameTest, ButtonsFollowThePointerThroughTheStateMachine) {
  CFrameDlg dlg;
  Open(dlg);
  const CRect win = WindowRect(dlg);
  ASSERT_EQ(win.Width(), 299);
  ASSERT_EQ(::GetForegroundWindow(), dlg.m_hWnd);
  const int w = win.Width();
  const POINT background{100, 100}, pin{w - 25, 9}, pinLastColumn{w - 18, 9}, closeFirstColumn{w - 17, 9},
      close{w - 10, 9}, pinTopRow{w - 25, 4};
  enum Act { Move, Down, Up };
  const int N = CMiniDlg::Normal, H = CMiniDlg::Hot, P = CMiniDlg::Pressed;
  struct Step {
    const char* what;
    Act act;
    POINT at;
    unsigned mods;
    int pin, close;
    std::uint32_t pinLook, closeLook;
    int closes;
  };
  const std::vector<Step> steps{
      {"hover the background", Move, background, 0, N, N, kPinNormal, kCloseNormal, 0},
      {"hover the pin", Move, pin, 0, H, N, kPinHot, kCloseNormal, 0},
      {"straight onto the close button", Move, closeFirstColumn, 0, N, H, kPinNormal, kCloseHot, 0},
      {"straight back onto the pin", Move, pinLastColumn, 0, H, N, kPinHot, kCloseNormal, 0},
      {"the pin's top row drags instead", Move, pinTopRow, 0, N, N, kPinNormal, kCloseNormal, 0},
      {"back below the top row", Move, pin, 0, H, N, kPinHot, kCloseNormal, 0},
      {"press the pin", Down, pin, 0, P, N, kPinPressed, kCloseNormal, 0},
      {"drag over the pin", Move, pinLastColumn, 0, P, N, kPinPressed, kCloseNormal, 0},
      {"drag with Shift shows hot", Move, pin, kModShift, H, N, kPinHot, kCloseNormal, 0},
      {"drag with Ctrl shows hot", Move, pinLastColumn, kModCtrl, H, N, kPinHot, kCloseNormal, 0},
      {"slide onto the close button", Move, close, 0, N, P, kPinNormal, kClosePressed, 0},
      {"release there closes", Up, close, 0, N, H, kPinNormal, kCloseHot, 1},
      {"press the close button", Down, close, 0, N, P, kPinNormal, kClosePressed, 1},
      {"leave onto the background", Move, background, 0, N, N, kPinNormal, kCloseNormal, 1},
      {"release on the background does nothing", Up, background, 0, N, N, kPinNormal, kCloseNormal, 1},
      {"hover the close button", Move, close, 0, N, H, kPinNormal, kCloseHot, 1},
      {"press with Shift still shows pressed", Down, close, kModShift, N, P, kPinNormal, kClosePressed, 1},
      {"until the next move", Move, close, kModShift, N, H, kPinNormal, kCloseHot, 1},
  };
  POINT pointer{};
  for (const Step& s : steps) {
    const POINT screen{win.left + s.at.x, win.top + s.at.y};
    // Presses and releases happen where the last move left the pointer.
    if (s.act != Move) {
      ASSERT_TRUE(screen.x == pointer.x && screen.y == pointer.y) << s.what;
    }
    pointer = screen;
    if (s.act == Move) Headless()->MovePointer(screen, s.mods);
    // Each press is a press of its own, never the second of a double-click.
    Headless()->Advance(1000);
    if (s.act == Down) Headless()->Press(kButtonLeft, s.mods);
    if (s.act == Up) Headless()->Release(kButtonLeft, s.mods);
    Pump();
    EXPECT_EQ(dlg.PinState(), s.pin) << s.what;
    EXPECT_EQ(dlg.CloseState(), s.close) << s.what;
    EXPECT_EQ(Looks(dlg), std::make_pair(s.pinLook, s.closeLook)) << s.what;
    EXPECT_EQ(dlg.closes, s.closes) << s.what;
  }
  Headless()->Release(kButtonLeft);
  Pump();
  EXPECT_TRUE(::IsWindow(dlg.m_hWnd));
  EXPECT_EQ(WindowRect(dlg), win) << "nothing dragged the window";
  EXPECT_EQ(dlg.GetExStyle() & WS_EX_TOPMOST, 0u) << "no release on the pin";
  dlg.DestroyWindow();
}

// While another window is in front both buttons look inactive, whatever their
// states; activation brings the live looks back at once.
TEST_F(FrameTest, TheInactiveLookOverridesEveryState) {
  CFrameDlg dlg;
  Open(dlg);
  const CRect win = WindowRect(dlg);
  Headless()->MovePointer(POINT{win.right - 25, win.top + 9});
  Pump();
  ASSERT_EQ(dlg.PinState(), CMiniDlg::Hot);

  CWnd other;
  ASSERT_TRUE(other.CreateEx(0, nullptr, u"other", WS_POPUP | WS_VISIBLE, 800, 500, 100, 100, nullptr, nullptr));
  ::SetForegroundWindow(other.m_hWnd);
  Pump();
  EXPECT_EQ(Looks(dlg), std::make_pair(kPinInactive, kCloseInactive));

  // States still change underneath; the look stays inactive.
  Headless()->MovePointer(POINT{win.right - 10, win.top + 9});
  Pump();
  EXPECT_EQ(dlg.CloseState(), CMiniDlg::Hot);
  EXPECT_EQ(Looks(dlg), std::make_pair(kPinInactive, kCloseInactive));
  Headless()->Press(kButtonLeft);
  Pump();
  Headless()->Release(kButtonLeft);
  Pump();
  EXPECT_EQ(dlg.closes, 1) << "the buttons still work in the inactive look";

  ::SetForegroundWindow(dlg.m_hWnd);
  Pump();
  EXPECT_EQ(Looks(dlg), std::make_pair(kPinNormal, kCloseHot));
  other.DestroyWindow();
  dlg.DestroyWindow();
}

// The buttons keep to the top-right corner at any width: the hit tests, the
// non-client answers and the drawn squares.
TEST_F(FrameTest, GeometryFollowsTheWindowWidth) {
  CFrameDlg dlg;
  Open(dlg);
  for (int w : {299, 269, 120, 40, 1000}) {
    SCOPED_TRACE("width " + std::to_string(w));
    dlg.MoveWindow(100, 50, w, 154);
    dlg.SendMessage(WM_NCPAINT, 1);
    Pump();
    struct Probe {
      int x, y;
      bool pin, close;
      LRESULT hit;
    };
    const std::vector<Probe> probes{
        {w - 31, 8, false, false, HTCAPTION},  {w - 30, 8, true, false, HTCLIENT},
        {w - 18, 16, true, false, HTCLIENT},   {w - 17, 8, false, true, HTCLIENT},
        {w - 5, 16, false, true, HTCLIENT},    {w - 4, 8, false, false, HTCAPTION},
        {w - 25, 4, true, false, HTCAPTION},   {w - 10, 4, false, true, HTCAPTION},
        {w - 25, 17, false, false, HTCAPTION}, {w - 25, 3, false, false, HTCAPTION},
    };
    for (const Probe& p : probes) {
      SCOPED_TRACE("point " + std::to_string(p.x) + "," + std::to_string(p.y));
      EXPECT_EQ(dlg.InPin(CPoint(p.x, p.y)), p.pin ? TRUE : FALSE);
      EXPECT_EQ(dlg.InClose(CPoint(p.x, p.y)), p.close ? TRUE : FALSE);
      EXPECT_EQ(dlg.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(100 + p.x, 50 + p.y)), p.hit);
    }
    // The 13 x 13 squares with their white frames, and the body around them.
    EXPECT_EQ(Pixel(dlg, w - 30, 4), 0xFFFFFFu);
    EXPECT_EQ(Pixel(dlg, w - 29, 5), kPinNormal);
    EXPECT_EQ(Pixel(dlg, w - 18, 16), 0xFFFFFFu);
    EXPECT_EQ(Pixel(dlg, w - 16, 5), kCloseNormal);
    EXPECT_EQ(Pixel(dlg, w - 5, 16), 0xFFFFFFu);
    if (w >= 31) {
      EXPECT_EQ(Pixel(dlg, w - 31, 8), kBody);
    }
    EXPECT_EQ(Pixel(dlg, w - 4, 8), kBody);
    EXPECT_EQ(Pixel(dlg, w - 25, 17), kBody);
  }
  dlg.DestroyWindow();
}

TEST_F(FrameTest, ReleasesOnThePinToggleStayOnTopAndTheTaskbarButton) {
  CFrameDlg dlg;
  Open(dlg);
  const CRect win = WindowRect(dlg);
  const POINT pin{win.right - 25, win.top + 9};
  auto click = [&] {
    Headless()->MovePointer(pin);
    Headless()->Press(kButtonLeft);
    Headless()->Release(kButtonLeft);
    Pump();
  };
  ASSERT_EQ(dlg.GetExStyle() & (WS_EX_TOPMOST | WS_EX_APPWINDOW), WS_EX_APPWINDOW);
  click();
  EXPECT_EQ(dlg.GetExStyle() & (WS_EX_TOPMOST | WS_EX_APPWINDOW), WS_EX_TOPMOST);
  EXPECT_TRUE(dlg.IsWindowVisible());
  EXPECT_EQ(dlg.PinState(), CMiniDlg::Hot);
  click();
  EXPECT_EQ(dlg.GetExStyle() & (WS_EX_TOPMOST | WS_EX_APPWINDOW), WS_EX_APPWINDOW);
  EXPECT_EQ(WindowRect(dlg), win) << "the toggle neither moves nor sizes";

  // Maximised, the background answers HTMAXBUTTON, rows below the restored height get
  // the default answer, and the toggle shows the window restored.
  dlg.ShowWindow(SW_MAXIMIZE);
  Pump();
  ASSERT_TRUE(dlg.IsZoomed());
  EXPECT_EQ(dlg.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(100, 100)), HTMAXBUTTON);
  EXPECT_EQ(dlg.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(100, 400)), HTCLIENT);
  const CRect full = WindowRect(dlg);
  Headless()->MovePointer(POINT{full.right - 25, full.top + 9});
  Headless()->Press(kButtonLeft);
  Headless()->Release(kButtonLeft);
  Pump();
  EXPECT_FALSE(dlg.IsZoomed());
  EXPECT_TRUE(dlg.GetExStyle() & WS_EX_TOPMOST);
  dlg.DestroyWindow();
}

TEST_F(FrameTest, OpensAtTheStoredPositionOrCentred) {
  RECT work;
  ::SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  const POINT centred{work.left + (work.right - work.left - 299) / 2, work.top + (work.bottom - work.top - 154) / 2};
  struct Case {
    const char* what;
    bool stored;
    POINT at, expected;
  };
  const std::vector<Case> cases{
      {"nothing stored", false, {}, centred},
      {"(0, 0) is centred like nothing stored", true, {0, 0}, centred},
      {"left zero", true, {0, 120}, {0, 120}},
      {"top zero", true, {300, 0}, {300, 0}},
      {"a monitor left of and above the primary", true, {-8, -20}, {-8, -20}},
      // Off every screen (a monitor that has gone, a damaged value): moved onto
      // the nearest screen, as close to where it was as fits.
      {"a monitor no longer attached, below right", true, {3000, 2000}, {1280 - 299, 800 - 154}},
      {"a monitor no longer attached, left", true, {-3000, 500}, {0, 500}},
      {"near INT_MAX", true, {2147483647, 2147483600}, {1280 - 299, 800 - 154}},
      {"near INT_MIN", true, {-2147483647 - 1, 10}, {0, 10}},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    if (c.stored) StorePosition(c.at.x, c.at.y);
    CFrameDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_FRAME));
    EXPECT_EQ(WindowRect(dlg).TopLeft().x, c.expected.x) << c.what;
    EXPECT_EQ(WindowRect(dlg).TopLeft().y, c.expected.y) << c.what;
    EXPECT_EQ(WindowRect(dlg).Width(), 299) << c.what;
    dlg.DestroyWindow();
  }
}

// With a second monitor right of the primary, a position on it is kept; once
// it is gone the window comes back onto the primary.
TEST_F(FrameTest, APositionOnAnotherMonitorIsKeptWhileItIsThere) {
  Headless()->SetScreens({RECT{0, 0, 1280, 800}, RECT{1280, -200, 3200, 880}});
  StorePosition(2500, -100);
  {
    CFrameDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_FRAME));
    EXPECT_EQ(WindowRect(dlg).TopLeft(), CPoint(2500, -100));
    dlg.DestroyWindow();
  }
  Headless()->SetScreens({});
  CFrameDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_FRAME));
  EXPECT_EQ(WindowRect(dlg).TopLeft(), CPoint(1280 - 299, 0));
  dlg.DestroyWindow();
}

// Another process holds the registry (a second instance, a backup tool) in a
// write transaction. The dialog opens at once at its stored position, a move
// made meanwhile is stored as soon as the lock is gone, and the last move made
// before the dialog closes is not lost either.
TEST_F(FrameTest, AHeldRegistryNeitherDelaysTheWindowNorLosesAMove) {
  StorePosition(300, 200);
  const std::string hive = (root_ / "miniwin" / "registry.db").string();
  {
    HiveLockHolder holder(hive);
    ASSERT_TRUE(holder.held());
    CFrameDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_FRAME));
    EXPECT_EQ(WindowRect(dlg).TopLeft(), CPoint(300, 200)) << "the stored position was not read";
    dlg.MoveWindow(400, 250, 299, 154);
    EXPECT_EQ(StoredPosition().x, 300) << "written through another process's lock?";
    holder.Release();
    for (int i = 0; i < 400 && StoredPosition().x != 400; ++i) {
      Pump();
      ::Sleep(10);
    }
    EXPECT_EQ(StoredPosition().x, 400);
    EXPECT_EQ(StoredPosition().y, 250);
    dlg.DestroyWindow();
  }
  {
    HiveLockHolder holder(hive);
    ASSERT_TRUE(holder.held());
    auto* dlg = new CFrameDlg;
    ASSERT_TRUE(dlg->Create(IDD_FRAME));
    dlg->MoveWindow(500, 260, 299, 154);
    holder.ReleaseLater();
    dlg->DestroyWindow();
    delete dlg;  // the program ends here, while the lock may still be held
  }
  EXPECT_EQ(StoredPosition().x, 500);
  EXPECT_EQ(StoredPosition().y, 260);
}

// A fresh profile whose hive another process holds before the program has ever
// stored anything: the window opens centred, the stored keys come once it can.
TEST_F(FrameTest, AFreshProfileHeldByAnotherProcessStillOpensCentred) {
  HKEY key = nullptr;  // the hive exists (another program made it), our keys do not
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Other", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  HiveLockHolder holder((root_ / "miniwin" / "registry.db").string());
  ASSERT_TRUE(holder.held());
  RECT work;
  ::SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  CFrameDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_FRAME));
  EXPECT_EQ(WindowRect(dlg).TopLeft().x, work.left + (work.right - work.left - 299) / 2);
  dlg.MoveWindow(40, 30, 299, 154);
  holder.Release();
  for (int i = 0; i < 400 && StoredPosition().x != 40; ++i) {
    Pump();
    ::Sleep(10);
  }
  EXPECT_EQ(StoredPosition(), (POINT{40, 30}));
  dlg.DestroyWindow();
}

// Every move notification writes the position, a drag by the background included.
TEST_F(FrameTest, EveryMoveIsSaved) {
  CFrameDlg dlg;
  Open(dlg, 100, 50);
  dlg.MoveWindow(-40, 700, 299, 154);
  EXPECT_EQ(StoredPosition().x, -40);
  EXPECT_EQ(StoredPosition().y, 700);

  dlg.MoveWindow(100, 50, 299, 154);
  Headless()->MovePointer(POINT{200, 150});
  Headless()->Press(kButtonLeft);
  Pump();
  for (int step = 1; step <= 4; ++step) {
    Headless()->MovePointer(POINT{200 + 10 * step, 150 - 7 * step});
    Pump();
    EXPECT_EQ(WindowRect(dlg).TopLeft().x, 100 + 10 * step);
    EXPECT_EQ(StoredPosition().x, 100 + 10 * step) << "step " << step;
    EXPECT_EQ(StoredPosition().y, 50 - 7 * step) << "step " << step;
  }
  Headless()->Release(kButtonLeft);
  Pump();
  dlg.DestroyWindow();
}

// The dialog's DLGINIT items reach its control before the dialog initialises.
TEST_F(FrameTest, TemplateListItemsAreAddedWhenTheDialogOpens) {
  CFrameDlg dlg;
  Open(dlg);
  EXPECT_EQ(g_childItems, (std::vector<std::u16string>{u"430", u"Bb/A#"}));
  dlg.DestroyWindow();
}

}  // namespace
