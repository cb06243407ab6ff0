// The standard controls driven through injected mouse and keyboard input on the
// headless display: the notifications their parent hears, in order, and the state
// they end in.
#include "platform/user/controls.h"

#include <chrono>
#include <optional>
#include <thread>

#include "platform/user/tests/user_fixture.h"

using namespace usertest;
using miniwin::backend::kButtonLeft;
using miniwin::backend::kModAlt;
using miniwin::backend::kModCtrl;
using miniwin::backend::kModShift;

namespace {

// What a parent heard from its controls.
struct Heard {
  UINT msg;
  int id;
  UINT code;
  int value;  // WM_NOTIFY of an up-down: iPos; scrolls: the position word
  std::u16string buddyText;

  // The comparison leaves out buddyText, so expected lists can be written with empty text while
  // the buddy's text is checked on its own.
  bool operator==(const Heard& o) const {
    return msg == o.msg && id == o.id && code == o.code && value == o.value;
  }
};

// Lets gtest print a Heard in failure messages; the code is printed as an int so it is not taken
// as a character.
std::ostream& operator<<(std::ostream& os, const Heard& h) {
  return os << "{msg " << h.msg << " id " << h.id << " code " << static_cast<int>(h.code) << " value " << h.value
            << "}";
}

// Base fixture: a visible popup parent at screen (100, 100) to (500, 400) whose handler records
// each notification from its children in `heard`, in arrival order.
class ControlsTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    video->SetScreen(RECT{0, 0, 1280, 800});
    // The scale comes from a virtual so derived fixtures can run the same setup on a high-DPI
    // desktop.
    video->SetScale(DesktopScale());
    // Messages the lambda does not record come back as std::nullopt, which leaves them to whatever
    // handling Make gives messages a handler does not answer.
    parent = Make(u"TestPlain", WS_POPUP | WS_VISIBLE, 0, {100, 100, 500, 400}, nullptr, 0,
                  [this](HWND, UINT m, WPARAM w, LPARAM l) { return Parent(m, w, l); });
    // Creation and first-paint messages are taken here so no test starts with a queue still
    // holding them.
    Pump();
  }

  std::optional<LRESULT> Parent(UINT m, WPARAM w, LPARAM l) {
    switch (m) {
      case WM_COMMAND:
        // The control id is the low word of wParam and the notification code the high word; value
        // stays 0.
        heard.push_back({m, LOWORD(w), HIWORD(w), 0, {}});
        return 0;
      case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(l);
        Heard h{m, static_cast<int>(hdr->idFrom), hdr->code, 0, {}};
        if (hdr->code == UDN_DELTAPOS) {
          auto* ud = reinterpret_cast<NMUPDOWN*>(l);
          // Packs the position and direction into one int: iPos 320 stepping up gives 3201, iPos
          // 30 stepping down gives 302.
          h.value = ud->iPos * 10 + (ud->iDelta > 0 ? 1 : 2);
          WCHAR buf[32] = {};
          // The buddy's text is read while the parent is being asked, so it shows the text before
          // the step; the spin tests expect the old value here.
          GetWindowText(reinterpret_cast<HWND>(SendMessage(hdr->hwndFrom, UDM_GETBUDDY, 0, 0)), buf, 32);
          h.buddyText = buf;
        }
        heard.push_back(h);
        // A nonzero answer to UDN_DELTAPOS keeps the up-down from changing its position.
        return cancelSteps ? 1 : 0;
      }
      case WM_HSCROLL:
      case WM_VSCROLL:
        // lParam is the scrolling control's handle, so its id comes from GetDlgCtrlID; the code
        // slot holds the scroll code and the value slot the position word.
        heard.push_back({m, GetDlgCtrlID(reinterpret_cast<HWND>(l)), LOWORD(w), HIWORD(w), {}});
        return 0;
      case WM_DRAWITEM: {
        auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(l);
        // For owner drawing the code slot holds itemAction and the value slot itemState, so
        // ODA_SELECT with ODS_SELECTED | ODS_FOCUS can be matched directly.
        heard.push_back({m, static_cast<int>(di->CtlID), di->itemAction, static_cast<int>(di->itemState), {}});
        return TRUE;
      }
      default: return std::nullopt;
    }
  }

  HWND Control(const char16_t* cls, DWORD style, RECT r, int id, const char16_t* text = u"") {
    // The id travels in the HMENU argument, as Windows does for child windows; the rectangle is in
    // the parent's client coordinates.
    HWND h = CreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                            r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)),
                            nullptr, nullptr);
    // Pumps before returning so the control's first paint, and any WM_DRAWITEM it sends, has
    // already reached `heard`.
    Pump();
    return h;
  }

  // The injected pointer works in screen coordinates, so client points are converted first.
  static POINT At(HWND h, int x, int y) {
    POINT p{x, y};
    ClientToScreen(h, &p);
    return p;
  }
  void Click(HWND h, int x, int y) {
    video->Click(At(h, x, y));
    Pump();
  }
  void Key(unsigned vk, unsigned mods = 0, char32_t text = 0) {
    video->Key(vk, mods, text);
    Pump();
  }
  void Type(const std::u16string& s) {
    // Letter virtual-key codes are the upper-case ASCII values, so 'a' is sent as 'A' with 'a' as
    // its text; digits go through unchanged because their key codes equal their characters.
    for (char16_t c : s) Key(c >= u'a' && c <= u'z' ? c - u'a' + 'A' : c, 0, c);
  }
  // Keeps the order of arrival, so the tests can compare whole sequences of one message.
  std::vector<Heard> Only(UINT msg) const {
    std::vector<Heard> out;
    for (const Heard& h : heard)
      if (h.msg == msg) out.push_back(h);
    return out;
  }
  static std::u16string Text(HWND h) {
    WCHAR buf[256] = {};
    GetWindowText(h, buf, 256);
    return buf;
  }
  // Takes the queued messages as the test's message loop does.
  virtual void Run() { Pump(); }
  // Runs the queue, timers included, until `done` or about two seconds have passed.
  template <class F>
  bool PumpUntil(F done) {
    // Sleeping 5 ms between rounds gives timers such as the spin's repeat and the tooltip's delay
    // time to fall due; after the deadline `done` is checked once more.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
      // Virtual so the dialog fixture can route the same waits through the dialog manager.
      Run();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }

  // The scale of the desktop the controls are drawn on.
  virtual int DesktopScale() const { return 1; }

  HWND parent = nullptr;
  std::vector<Heard> heard;
  // When set, Parent answers every WM_NOTIFY with 1, which cancels up-down steps.
  bool cancelSteps = false;
};

// ---- buttons ------------------------------------------------------------------------------

TEST_F(ControlsTest, PushButtonClicksOnReleaseInsideAndOnSpace) {
  HWND b = Control(WC_BUTTON, BS_PUSHBUTTON | WS_TABSTOP, {10, 10, 85, 33}, 7, u"Play");
  video->MovePointer(At(b, 5, 5));
  video->Press(kButtonLeft);
  Pump();
  EXPECT_EQ(GetFocus(), b);
  // The click comes only on release; while held, the button shows as pushed and has already taken
  // the focus.
  EXPECT_TRUE(SendMessage(b, BM_GETSTATE, 0, 0) & BST_PUSHED);  // pressed while held
  EXPECT_TRUE(Only(WM_COMMAND).empty());
  video->Release(kButtonLeft);
  Pump();
  EXPECT_FALSE(SendMessage(b, BM_GETSTATE, 0, 0) & BST_PUSHED);
  EXPECT_EQ(Only(WM_COMMAND), (std::vector<Heard>{{WM_COMMAND, 7, BN_CLICKED, 0, {}}}));

  // Dragged off before the release: no click, and the pressed look goes.
  heard.clear();
  video->MovePointer(At(b, 5, 5));
  video->Press(kButtonLeft);
  // The pointer leaves the button while the left button is still down; by the next pump the pushed
  // look is gone.
  video->MovePointer(At(b, 200, 5));
  Pump();
  EXPECT_FALSE(SendMessage(b, BM_GETSTATE, 0, 0) & BST_PUSHED);
  video->Release(kButtonLeft);
  Pump();
  EXPECT_TRUE(Only(WM_COMMAND).empty());

  // With the focus still on the button, Space clicks it; `heard` has held no command since the
  // failed drag, so exactly one BN_CLICKED is expected.
  Key(VK_SPACE, 0, U' ');
  EXPECT_EQ(Only(WM_COMMAND), (std::vector<Heard>{{WM_COMMAND, 7, BN_CLICKED, 0, {}}}));
}

// The owner draws: everything when painted, the selection on press and release
// (drawn at once), the focus when it comes.
TEST_F(ControlsTest, OwnerDrawnButtonAsksItsParentToDraw) {
  HWND b = Control(WC_BUTTON, BS_OWNERDRAW | WS_TABSTOP, {10, 10, 79, 31}, 1, u"Play");
  std::vector<Heard> painted = Only(WM_DRAWITEM);
  ASSERT_FALSE(painted.empty());
  // The last draw after creation is a full draw with no state bits, because the button has no
  // focus yet.
  EXPECT_EQ(painted.back(), (Heard{WM_DRAWITEM, 1, ODA_DRAWENTIRE, 0, {}}));
  heard.clear();
  Click(b, 3, 3);
  // The press first moves the focus (ODA_FOCUS), then selects; the release deselects and only then
  // is the click sent.
  EXPECT_EQ(heard, (std::vector<Heard>{{WM_DRAWITEM, 1, ODA_FOCUS, ODS_FOCUS, {}},
                                       {WM_DRAWITEM, 1, ODA_SELECT, ODS_SELECTED | ODS_FOCUS, {}},
                                       {WM_DRAWITEM, 1, ODA_SELECT, ODS_FOCUS, {}},
                                       {WM_COMMAND, 1, BN_CLICKED, 0, {}}}));
  heard.clear();
  Key(VK_SPACE);
  // No focus draw this time, since the button already has the focus.
  EXPECT_EQ(heard, (std::vector<Heard>{{WM_DRAWITEM, 1, ODA_SELECT, ODS_SELECTED | ODS_FOCUS, {}},
                                       {WM_DRAWITEM, 1, ODA_SELECT, ODS_FOCUS, {}},
                                       {WM_COMMAND, 1, BN_CLICKED, 0, {}}}));
}

// ---- drop-down lists ----------------------------------------------------------------------

class ComboTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    // 50 x 98 dialog units at the shell font: 75 pixels wide, 159 with the open list.
    combo = Control(WC_COMBOBOX, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP, {10, 10, 85, 169}, 1000);
    // The dialog font: 8 points of the shell face at 96 dots per inch.
    font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"MS Shell Dlg");
    // FALSE asks for no redraw; the font decides the item height used by the list tests.
    SendMessage(combo, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // Added out of order on purpose: CBS_SORT must put them as 2/4, 3/4, 4/4, 5/8, 6/8, 7/8.
    for (const char16_t* s : {u"6/8", u"2/4", u"7/8", u"3/4", u"5/8", u"4/4"})
      SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    // Index 0 after sorting is 2/4; this programmatic choice is cleared from `heard` below with
    // the other setup noise.
    SendMessage(combo, CB_SETCURSEL, 0, 0);
    SetFocus(combo);
    Pump();
    heard.clear();
  }
  int Sel() const { return static_cast<int>(SendMessage(combo, CB_GETCURSEL, 0, 0)); }
  // nullptr while the list is closed; the tests use this to tell an open list from a closed one.
  HWND List() const { return miniwin::user::ComboListWindow(combo); }
  void TearDown() override {
    ControlsTest::TearDown();
    // The font is deleted only after the base teardown has run.
    DeleteObject(font);
  }
  HWND combo = nullptr;
  HFONT font = nullptr;
};

TEST_F(ComboTest, ClosedBoxIsTwentyOnePixelsAndSortsItsItems) {
  RECT r;
  GetWindowRect(combo, &r);
  // The window was created 159 pixels tall, but the closed box takes the fixed closed height; the
  // rest is room for the list.
  EXPECT_EQ(r.bottom - r.top, kComboClosedHeight);
  EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 6);
  WCHAR buf[8];
  for (int i = 0; i < 6; ++i) {
    SendMessage(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buf));
    // Index i holds digit '2' + i, with "/4" for the first three: i = 4 gives "6/8".
    EXPECT_EQ(std::u16string(buf), std::u16string{static_cast<char16_t>(u'2' + i)} + (i < 3 ? u"/4" : u"/8"));
  }
  // An index past the six items fails and also clears the selection, so Sel() then reads -1.
  EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, 9, 0), CB_ERR);  // outside the items: no selection
  EXPECT_EQ(Sel(), -1);
  EXPECT_TRUE(heard.empty());  // programmatic changes are not the user's
}

// On a high-DPI desktop the box's arrow is a triangle drawn in device pixels: each
// device row one device pixel shorter at either end, in the logical place of the
// 1x arrow (seven logical pixels wide, four tall, its top at logical row 8).
class ScaledComboTest : public ComboTest, public ::testing::WithParamInterface<int> {
 protected:
  int DesktopScale() const override { return GetParam(); }
};

TEST_P(ScaledComboTest, TheArrowHasDevicePixelSteps) {
  const int k = GetParam();
  // The parent popup is the only OS window; every control is composed into its backbuffer.
  ASSERT_EQ(video->Windows().size(), 1u);
  const miniwin::backend::OsWindowId top = video->Windows().begin()->first;
  // The arrow's box: columns 63 to 69 and rows 8 to 11 of the combo, at (10, 10).
  const std::uint32_t glyph = miniwin::gdi::ToPixel(RGB(96, 96, 96));
  // Logical columns 63 to 69 and rows 8 to 11 of the combo, offset by its place (10, 10) and
  // scaled: at k = 2 this is device x 146 to 159 and y 36 to 43.
  const RECT box{(10 + 63) * k, (10 + 8) * k, (10 + 70) * k, (10 + 12) * k};
  std::vector<std::pair<int, int>> rows;
  // Scans one logical pixel beyond each side so that stray glyph pixels outside the box are
  // caught.
  for (int y = box.top - k; y < box.bottom + k; ++y) {
    int first = -1, last = -1;
    for (int x = box.left - k; x < box.right + k; ++x)
      if ((video->Pixel(top, x, y) & 0xFFFFFFu) == glyph) {
        if (first < 0) first = x;
        // Glyph pixels within one device row must touch, forming a single run.
        EXPECT_EQ(last < 0 || last == x - 1, true) << "one run in device row " << y;
        last = x;
      }
    if (first >= 0) {
      EXPECT_TRUE(y >= box.top && y < box.bottom) << "device row " << y << " is outside the arrow's box";
      rows.emplace_back(first, last);
    }
  }
  ASSERT_FALSE(rows.empty());
  // The top row spans the whole box, 14 device pixels at k = 2.
  EXPECT_EQ(rows.front(), std::make_pair(static_cast<int>(box.left), static_cast<int>(box.right) - 1));
  for (std::size_t i = 1; i < rows.size(); ++i) {
    // Each row below is one device pixel narrower at each end, so at k = 2 the widths go 14, 12,
    // 10 and so on.
    EXPECT_EQ(rows[i].first, rows[i - 1].first + 1) << "row " << i;
    EXPECT_EQ(rows[i].second, rows[i - 1].second - 1) << "row " << i;
  }
  EXPECT_LE(rows.back().second - rows.back().first + 1, 2) << "the tip is at most two device pixels wide";
}

// Runs the arrow check at 2x and 3x.
INSTANTIATE_TEST_SUITE_P(Scales, ScaledComboTest, ::testing::Values(2, 3));

TEST_F(ComboTest, KeysChangeTheSelectionAndReportOnlyRealChanges) {
  struct Step {
    unsigned vk;
    unsigned mods;
    char32_t text;
  };
  struct Case {
    const char* name;
    std::vector<Step> keys;
    int sel;
    int selChanges;
  };
  // Expected selections are indices into the sorted list; selChanges counts CBN_SELCHANGE only.
  // '6' lands on 6/8 at index 4; in the open list two Downs and Return report one change, and
  // Escape reports none.
  const std::vector<Case> cases{
      {"down in the closed box", {{VK_DOWN, 0, 0}}, 1, 1},
      {"up at the first item", {{VK_UP, 0, 0}}, 0, 0},
      {"end then home", {{VK_END, 0, 0}, {VK_HOME, 0, 0}}, 0, 2},
      {"a first letter", {{'6', 0, U'6'}}, 4, 1},
      {"F4, down twice, Return", {{VK_F4, 0, 0}, {VK_DOWN, 0, 0}, {VK_DOWN, 0, 0}, {VK_RETURN, 0, 0}}, 2, 1},
      {"F4, down, Escape", {{VK_F4, 0, 0}, {VK_DOWN, 0, 0}, {VK_ESCAPE, 0, 0}}, 0, 0},
      {"Alt+Down, End, Alt+Up", {{VK_DOWN, kModAlt, 0}, {VK_END, 0, 0}, {VK_UP, kModAlt, 0}}, 5, 1},
      {"open, the same item, Return", {{VK_F4, 0, 0}, {VK_RETURN, 0, 0}}, 0, 0},
  };
  for (const Case& c : cases) {
    // Each case starts from the first item; a programmatic selection sends no notification, and
    // `heard` is cleared anyway.
    SendMessage(combo, CB_SETCURSEL, 0, 0);
    heard.clear();
    for (const Step& s : c.keys) Key(s.vk, s.mods, s.text);
    EXPECT_EQ(Sel(), c.sel) << c.name;
    int changes = 0;
    for (const Heard& h : Only(WM_COMMAND)) changes += h.code == CBN_SELCHANGE;
    EXPECT_EQ(changes, c.selChanges) << c.name;
    // Every case must leave the list closed, so the next case starts from the closed box.
    EXPECT_EQ(List(), nullptr) << c.name;
  }
}

TEST_F(ComboTest, TheListOpensBelowAndAClickTakesAnItem) {
  Click(combo, 10, 10);
  ASSERT_NE(List(), nullptr);
  RECT box, list;
  GetWindowRect(combo, &box);
  GetWindowRect(List(), &list);
  // The open list sits directly under the box, with the box's left edge and width.
  EXPECT_EQ(list.top, box.bottom);
  EXPECT_EQ(list.left, box.left);
  EXPECT_EQ(list.right - list.left, box.right - box.left);
  EXPECT_EQ(GetForegroundWindow(), parent);  // the list never takes the activation
  int item = static_cast<int>(SendMessage(combo, CB_GETITEMHEIGHT, 0, 0));
  // One pixel below the list's top, then into the middle of the item at index 3, which is 5/8.
  POINT p{list.left + 10, list.top + 1 + 3 * item + item / 2};
  video->Click(p);
  Pump();
  EXPECT_EQ(List(), nullptr);
  EXPECT_EQ(Sel(), 3);
  std::vector<UINT> codes;
  for (const Heard& h : Only(WM_COMMAND)) codes.push_back(h.code);
  // The item is confirmed and the list closed before the selection change is reported.
  EXPECT_EQ(codes, (std::vector<UINT>{CBN_DROPDOWN, CBN_SELENDOK, CBN_CLOSEUP, CBN_SELCHANGE}));

  // A click outside closes the list and keeps the selection.
  heard.clear();
  Click(combo, 10, 10);
  ASSERT_NE(List(), nullptr);
  // A click on the parent, away from the list, closes it without choosing.
  Click(parent, 300, 250);
  EXPECT_EQ(List(), nullptr);
  EXPECT_EQ(Sel(), 3);
  for (const Heard& h : Only(WM_COMMAND)) EXPECT_NE(h.code, CBN_SELCHANGE);
}

TEST_F(ComboTest, NearTheBottomTheListOpensAboveAndALongListScrolls) {
  HWND keys = Control(WC_COMBOBOX, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, {10, 100, 130, 282}, 1001);
  for (int i = 0; i < 21; ++i) {
    // Items are "400" to "420": i = 7 gives "407", i = 20 gives "420".
    std::u16string s = u"4" + std::u16string(1, static_cast<char16_t>(u'0' + i / 10)) +
                       std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
    SendMessage(keys, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
  }
  RECT box;
  GetWindowRect(keys, &box);
  // The screen now ends 40 pixels below this box, too little for the list, so it has to open
  // upward.
  video->SetScreen(RECT{0, 0, 1280, box.bottom + 40});
  SetFocus(keys);
  Key(VK_F4);
  HWND list = miniwin::user::ComboListWindow(keys);
  ASSERT_NE(list, nullptr);
  RECT lr;
  GetWindowRect(list, &lr);
  // Opened above, the list's bottom meets the box's top.
  EXPECT_EQ(lr.bottom, box.top);
  int item = static_cast<int>(SendMessage(keys, CB_GETITEMHEIGHT, 0, 0));
  EXPECT_LT(lr.bottom - lr.top, 21 * item);  // the template's height, not every item
  EXPECT_EQ(SendMessage(keys, CB_GETTOPINDEX, 0, 0), 0);
  Key(VK_END);
  // Moving to the last of 21 items scrolls the list.
  EXPECT_GT(SendMessage(keys, CB_GETTOPINDEX, 0, 0), 0);
  Key(VK_RETURN);
  EXPECT_EQ(SendMessage(keys, CB_GETCURSEL, 0, 0), 20);
}

// ---- edits ------------------------------------------------------------------------------

class EditTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    // Right-aligned with horizontal scrolling, id 1001; it gets the focus so keys reach it.
    edit = Control(WC_EDIT, ES_RIGHT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, {10, 10, 85, 31}, 1001);
    SetFocus(edit);
    Pump();
    heard.clear();
  }
  std::pair<DWORD, DWORD> Sel() const {
    DWORD a = 0, b = 0;
    // EM_GETSEL fills both DWORDs through the pointers: the start and end of the selection.
    SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    return {a, b};
  }
  int Changes() const {
    int n = 0;
    for (const Heard& h : Only(WM_COMMAND)) n += h.code == EN_CHANGE;
    return n;
  }
  HWND edit = nullptr;
};

TEST_F(EditTest, TypingKeysAndTheClipboard) {
  struct Step {
    unsigned vk;
    unsigned mods;
    char32_t text;
  };
  struct Case {
    const char* name;
    const char16_t* start;
    std::vector<Step> keys;
    const char16_t* text;
    std::pair<DWORD, DWORD> sel;
    int changes;
  };
  // Traces: "backspace and delete" removes the '3' and then the '1', leaving "2" with two changes;
  // "cut" empties the edit (one change), then two pastes give "1212" (two more).
  const std::vector<Case> cases{
      {"typing at the end", u"12", {{VK_END, 0, 0}, {'3', 0, U'3'}}, u"123", {3, 3}, 1},
      {"shift selects, typing replaces", u"120", {{VK_HOME, 0, 0}, {VK_END, kModShift, 0}, {'9', 0, U'9'}}, u"9", {1, 1}, 1},
      {"backspace and delete", u"123", {{VK_END, 0, 0}, {VK_BACK, 0, 0}, {VK_HOME, 0, 0}, {VK_DELETE, 0, 0}}, u"2", {0, 0}, 2},
      {"backspace at the start", u"5", {{VK_HOME, 0, 0}, {VK_BACK, 0, 0}}, u"5", {0, 0}, 0},
      {"shift+left", u"123", {{VK_END, 0, 0}, {VK_LEFT, kModShift, 0}, {VK_LEFT, kModShift, 0}}, u"123", {1, 3}, 0},
      {"copy and paste", u"12", {{'A', kModCtrl, 0}, {'C', kModCtrl, 0}, {VK_HOME, 0, 0}, {'V', kModCtrl, 0}}, u"1212", {2, 2}, 1},
      {"cut", u"12", {{'A', kModCtrl, 0}, {'X', kModCtrl, 0}, {'V', kModCtrl, 0}, {'V', kModCtrl, 0}}, u"1212", {4, 4}, 3},
      {"non-characters are not typed", u"7", {{VK_END, 0, 0}, {VK_TAB, 0, U'\t'}}, u"7", {1, 1}, 0},
  };
  for (const Case& c : cases) {
    SetWindowText(edit, c.start);
    // Cleared after SetWindowText so that any notifications it causes are not counted as the
    // keys'.
    heard.clear();
    for (const Step& s : c.keys) Key(s.vk, s.mods, s.text);
    EXPECT_EQ(Text(edit), c.text) << c.name;
    EXPECT_EQ(Sel(), c.sel) << c.name;
    EXPECT_EQ(Changes(), c.changes) << c.name;
  }
}

TEST_F(EditTest, TheLimitStopsTypingButNotSetText) {
  SendMessage(edit, EM_LIMITTEXT, 3, 0);
  SetWindowText(edit, u"");
  // The fourth digit is refused and reported with EN_MAXTEXT.
  Type(u"1234");
  EXPECT_EQ(Text(edit), u"123");
  bool maxText = false;
  for (const Heard& h : Only(WM_COMMAND)) maxText |= h.code == EN_MAXTEXT;
  EXPECT_TRUE(maxText);
  // Text set by the program is not held to the limit.
  SetWindowText(edit, u"65536");
  EXPECT_EQ(Text(edit), u"65536");
  // A selection may still be typed over within the limit.
  SetWindowText(edit, u"300");
  // Selects everything, so the first typed digit replaces all three characters and leaves room for
  // the second.
  SendMessage(edit, EM_SETSEL, 0, -1);
  Type(u"45");
  EXPECT_EQ(Text(edit), u"45");
  // A paste is cut at the limit.
  miniwin::user::SetClipboardText(u"98765");
  SetWindowText(edit, u"");
  Key('V', kModCtrl);
  // Only the first three characters of "98765" fit.
  EXPECT_EQ(Text(edit), u"987");
}

TEST_F(EditTest, MouseSelectsAndFocusLossIsReported) {
  SetWindowText(edit, u"120");
  RECT cr;
  GetClientRect(edit, &cr);
  // ES_RIGHT: the text ends at the right margin, so a press at the left edge is
  // before its first character.
  video->MovePointer(At(edit, 1, 5));
  video->Press(kButtonLeft);
  video->MovePointer(At(edit, cr.right - 1, 5));
  video->Release(kButtonLeft);
  Pump();
  // A drag from before the first character to the right edge selects all three, and the capture is
  // let go on release.
  EXPECT_EQ(Sel(), (std::pair<DWORD, DWORD>{0, 3}));
  EXPECT_EQ(GetCapture(), nullptr);
  HWND other = Control(WC_BUTTON, WS_TABSTOP, {200, 10, 260, 30}, 5);
  heard.clear();
  SetFocus(other);
  Pump();
  ASSERT_FALSE(Only(WM_COMMAND).empty());
  // The edit's EN_KILLFOCUS is the first command the parent hears when the focus moves to the
  // button with id 5.
  EXPECT_EQ(Only(WM_COMMAND).front(), (Heard{WM_COMMAND, 1001, EN_KILLFOCUS, 0, {}}));
}

// ---- up-down ------------------------------------------------------------------------------

class SpinTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    // The tempo box (5, 17; 50 x 13 units) and its spin (36, 16; 10 x 14 units).
    edit = Control(WC_EDIT, ES_RIGHT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, {8, 28, 83, 49}, 1001);
    // With UDS_AUTOBUDDY the spin takes the edit created just before it as its buddy;
    // UDS_SETBUDDYINT writes each new position into the buddy's text.
    spin = Control(UPDOWN_CLASS, UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_SETBUDDYINT | UDS_WRAP | UDS_ARROWKEYS,
                   {54, 26, 69, 49}, 1002);
    // The range is 30 to 320, which the wrap cases cross.
    SendMessage(spin, UDM_SETRANGE32, 30, 320);
    heard.clear();
  }
  void ClickHalf(bool up) {
    RECT cr;
    GetClientRect(spin, &cr);
    // Two pixels from the top hits the up half, and three from the bottom the down half.
    Click(spin, cr.right / 2, up ? 2 : cr.bottom - 3);
  }
  HWND edit = nullptr;
  HWND spin = nullptr;
};

TEST_F(SpinTest, SitsAtItsBuddysRightEdge) {
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessage(spin, UDM_GETBUDDY, 0, 0)), edit);
  RECT e, s;
  GetWindowRect(edit, &e);
  GetWindowRect(spin, &s);
  // The parent's client origin is at screen x 100 and the buddy was made to end at client x 83, so
  // the spin's right edge lands where the buddy ended.
  EXPECT_EQ(s.right, 100 + 83);  // where the buddy used to end
  EXPECT_EQ(s.top, e.top);
  EXPECT_EQ(s.bottom, e.bottom);
  // The buddy is shrunk to end one pixel inside the spin.
  EXPECT_EQ(e.right, s.left + 1);  // the buddy now ends under the spin's border
}

// Each step asks the parent first, with the buddy's text still the old one.
TEST_F(SpinTest, StepsWrapAtBothEndsAfterAskingTheParent) {
  struct Case {
    const char16_t* start;
    bool up;
    const char16_t* after;
    int asked;  // iPos * 10 + (1 up, 2 down)
  };
  // 320 up wraps to 30 and 30 down wraps to 320; "999", outside the range, is still reported as
  // iPos 999 (9991) and then wraps to 30.
  for (const Case& c : {Case{u"320", true, u"30", 3201}, Case{u"30", false, u"320", 302},
                        Case{u"100", true, u"101", 1001}, Case{u"999", true, u"30", 9991}}) {
    SetWindowText(edit, c.start);
    heard.clear();
    ClickHalf(c.up);
    std::vector<Heard> notes = Only(WM_NOTIFY);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].code, UDN_DELTAPOS);
    EXPECT_EQ(notes[0].value, c.asked);
    EXPECT_EQ(notes[0].buddyText, c.start);
    EXPECT_EQ(Text(edit), c.after);
    ASSERT_FALSE(Only(WM_VSCROLL).empty());
    // After a click on the spin the focus ends on the buddy.
    EXPECT_EQ(GetFocus(), edit);
  }
}

TEST_F(SpinTest, ArrowKeysInTheBuddyStepAndAnAnswerCancels) {
  SetWindowText(edit, u"120");
  SetFocus(edit);
  Key(VK_UP);
  EXPECT_EQ(Text(edit), u"121");
  Key(VK_DOWN);
  Key(VK_DOWN);
  EXPECT_EQ(Text(edit), u"119");
  cancelSteps = true;
  Key(VK_UP);
  ClickHalf(true);
  EXPECT_EQ(Text(edit), u"119");
  // Three real steps plus two cancelled asks (one by key, one by click), and `heard` was never
  // cleared after SetUp.
  EXPECT_EQ(Only(WM_NOTIFY).size(), 5u);
}

// Two controls repainted at once make their parent repaint the rectangle around
// both; the spin between them must be drawn again over it.
TEST_F(SpinTest, AControlBetweenTwoRepaintedOnesIsDrawnAgain) {
  // The button at x 200 to 260 lies far enough away that the rectangle around it and the edit
  // covers the spin.
  HWND far = Control(WC_BUTTON, BS_PUSHBUTTON, {200, 28, 260, 49}, 5, u"Far");
  InvalidateRect(edit, nullptr, TRUE);
  InvalidateRect(far, nullptr, TRUE);
  Pump();
  RECT cr;
  GetClientRect(spin, &cr);
  using miniwin::user::WindowPixel;
  // The spin's halves must show something other than this colour.
  const std::uint32_t face = 0xF0F0F0;  // the parent's background
  EXPECT_NE(WindowPixel(spin, cr.right / 2, 3) & 0xFFFFFF, face);
  EXPECT_NE(WindowPixel(spin, cr.right / 2, cr.bottom - 3) & 0xFFFFFF, face);
}

TEST_F(SpinTest, HoldingAButtonRepeats) {
  SetWindowText(edit, u"100");
  RECT cr;
  GetClientRect(spin, &cr);
  video->MovePointer(At(spin, cr.right / 2, 2));
  video->Press(kButtonLeft);
  EXPECT_TRUE(PumpUntil([&] { return Only(WM_NOTIFY).size() >= 3; }));
  video->Release(kButtonLeft);
  Pump();
  size_t steps = Only(WM_NOTIFY).size();
  // Each notification was one step up from 100, so four steps should give "104"; this two-digit
  // form holds while fewer than 100 steps are taken.
  EXPECT_EQ(Text(edit), std::u16string(u"1") + std::u16string(1, static_cast<char16_t>(u'0' + steps / 10)) +
                            std::u16string(1, static_cast<char16_t>(u'0' + steps % 10)));
}

// ---- trackbar -------------------------------------------------------------------------------

class SliderTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    // The volume slider: 101 x 10 dialog units.
    slider = Control(TRACKBAR_CLASS, TBS_HORZ | TBS_NOTICKS | TBS_BOTH | WS_TABSTOP, {9, 57, 161, 73}, 1059);
    // MAKELONG packs the minimum in the low word and the maximum in the high word.
    SendMessage(slider, TBM_SETRANGE, FALSE, MAKELONG(0, 32767));
    SendMessage(slider, TBM_SETPOS, TRUE, 20000);
    SendMessage(slider, TBM_SETLINESIZE, 0, 100);
    SendMessage(slider, TBM_SETPAGESIZE, 0, 1000);
    SetFocus(slider);
    Pump();
    heard.clear();
  }
  LONG Pos() const { return static_cast<LONG>(SendMessage(slider, TBM_GETPOS, 0, 0)); }
  HWND slider = nullptr;
};

TEST_F(SliderTest, KeysMoveByLinesPagesAndToTheEnds) {
  struct Case {
    unsigned vk;
    WORD code;
    LONG pos;
  };
  // A line is 100 and a page 1000 from 20000; Home and End go to the range's ends, 0 and 32767.
  for (const Case& c : {Case{VK_LEFT, TB_LINEUP, 19900}, Case{VK_UP, TB_LINEUP, 19900},
                        Case{VK_RIGHT, TB_LINEDOWN, 20100}, Case{VK_DOWN, TB_LINEDOWN, 20100},
                        Case{VK_PRIOR, TB_PAGEUP, 19000}, Case{VK_NEXT, TB_PAGEDOWN, 21000},
                        Case{VK_HOME, TB_TOP, 0}, Case{VK_END, TB_BOTTOM, 32767}}) {
    SendMessage(slider, TBM_SETPOS, TRUE, 20000);
    heard.clear();
    Key(c.vk);
    EXPECT_EQ(Pos(), c.pos) << c.vk;
    // Each key is reported with its code and then TB_ENDTRACK, both with a zero position word.
    EXPECT_EQ(Only(WM_HSCROLL), (std::vector<Heard>{{WM_HSCROLL, 1059, c.code, 0, {}},
                                                    {WM_HSCROLL, 1059, TB_ENDTRACK, 0, {}}}))
        << c.vk;
  }
}

TEST_F(SliderTest, DraggingTheThumbAndClickingTheChannel) {
  RECT thumb, cr;
  SendMessage(slider, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  GetClientRect(slider, &cr);
  video->MovePointer(At(slider, (thumb.left + thumb.right) / 2, cr.bottom / 2));
  video->Press(kButtonLeft);
  video->MovePointer(At(slider, (thumb.left + thumb.right) / 2 + 10, cr.bottom / 2));
  // Moving far past the right end clamps the position at the maximum.
  video->MovePointer(At(slider, cr.right + 50, cr.bottom / 2));
  video->Release(kButtonLeft);
  Pump();
  EXPECT_EQ(Pos(), 32767);
  std::vector<Heard> seen = Only(WM_HSCROLL);
  // One track for each move, then the final position and the end of tracking.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].code, TB_THUMBTRACK);
  EXPECT_GT(seen[0].value, 20000);
  EXPECT_LT(seen[0].value, 32767);
  EXPECT_EQ(seen[1], (Heard{WM_HSCROLL, 1059, TB_THUMBTRACK, 32767, {}}));
  EXPECT_EQ(seen[2], (Heard{WM_HSCROLL, 1059, TB_THUMBPOSITION, 32767, {}}));
  EXPECT_EQ(seen[3], (Heard{WM_HSCROLL, 1059, TB_ENDTRACK, 0, {}}));

  // A click in the channel before the thumb goes a page toward it.
  heard.clear();
  Click(slider, 8, cr.bottom / 2);
  // The thumb sits at the maximum, so a click at x 8 lies before it and takes one page of 1000
  // off: 32767 - 1000 = 31767.
  EXPECT_EQ(Pos(), 31767);
  EXPECT_EQ(Only(WM_HSCROLL), (std::vector<Heard>{{WM_HSCROLL, 1059, TB_PAGEUP, 0, {}},
                                                  {WM_HSCROLL, 1059, TB_ENDTRACK, 0, {}}}));
}

// ---- statics ------------------------------------------------------------------------------

TEST_F(ControlsTest, BitmapStaticCentresItsPictureOnItsCornerColour) {
  HWND lamp = Control(WC_STATIC, SS_BITMAP | SS_CENTERIMAGE, {20, 20, 60, 50}, 700, u"Flat4");
  // A 4 x 2 picture: the top-left pixel red, the rest blue.
  std::uint32_t px[8] = {0xFF0000, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF};
  HBITMAP bmp = CreateBitmap(4, 2, 1, 32, px);
  // 0 is IMAGE_BITMAP; 0 comes back because there was no image before.
  EXPECT_EQ(SendMessage(lamp, STM_SETIMAGE, 0 /* IMAGE_BITMAP */, reinterpret_cast<LPARAM>(bmp)), 0);
  Pump();
  RECT r;
  GetClientRect(lamp, &r);
  EXPECT_EQ(r, (RECT{0, 0, 40, 30}));  // the control keeps its size
  using miniwin::user::WindowPixel;
  EXPECT_EQ(WindowPixel(lamp, 0, 0) & 0xFFFFFF, 0xFF0000u);     // margin: the corner colour
  EXPECT_EQ(WindowPixel(lamp, 39, 29) & 0xFFFFFF, 0xFF0000u);
  // Centred in 40 x 30, the 4 x 2 picture starts at ((40 - 4) / 2, (30 - 2) / 2) = (18, 14), so
  // (18, 14) is its red corner and (19, 14) and (21, 15) are blue.
  EXPECT_EQ(WindowPixel(lamp, 18, 14) & 0xFFFFFF, 0xFF0000u);   // the picture's own corner
  EXPECT_EQ(WindowPixel(lamp, 19, 14) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(WindowPixel(lamp, 21, 15) & 0xFFFFFF, 0x0000FFu);
  // Setting a null image hands back the bitmap set before.
  EXPECT_EQ(reinterpret_cast<HBITMAP>(SendMessage(lamp, STM_SETIMAGE, 0, 0)), bmp);
  DeleteObject(bmp);
}

TEST_F(ControlsTest, TextStaticTakesItsColoursFromTheParent) {
  HBRUSH green = CreateSolidBrush(RGB(0, 200, 0));
  // Replaces the parent's recording handler: for id 1003 it sets red text and returns the green
  // brush as the background.
  Handlers()[parent] = [green](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
    if (m == WM_CTLCOLORSTATIC && GetDlgCtrlID(reinterpret_cast<HWND>(l)) == 1003) {
      SetTextColor(reinterpret_cast<HDC>(w), RGB(255, 0, 0));
      return reinterpret_cast<LRESULT>(green);
    }
    return std::nullopt;
  };
  // SS_NOPREFIX draws the '&' as a character instead of underlining the next one.
  HWND label = Control(WC_STATIC, SS_CENTER | SS_NOPREFIX, {20, 20, 120, 40}, 1003, u"A&B");
  using miniwin::user::WindowPixel;
  EXPECT_EQ(WindowPixel(label, 1, 1) & 0xFFFFFF, 0x00C800u);
  int red = 0, minX = 100, maxX = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 100; ++x)
      if ((WindowPixel(label, x, y) & 0xFF0000) > 0x800000 && (WindowPixel(label, x, y) & 0x00FF00) < 0x8000) {
        ++red;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
      }
  EXPECT_GT(red, 10);
  // The middle of the red span should be within four pixels of 50, the centre of the
  // 100-pixel-wide label.
  EXPECT_LT(std::abs((minX + maxX) / 2 - 50), 4);  // centred
  // The handler is cleared before the label and brush go.
  Handlers()[parent] = nullptr;
  DestroyWindow(label);
  DeleteObject(green);
}

// ---- the dialog manager with controls ------------------------------------------------------

const miniwin::user::DialogItem kItems[] = {
    {WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 0, 119, 33, 46, 13, 1, u"BUTTON", u"Play"},
    {WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_RIGHT | ES_AUTOHSCROLL, 0, 5, 17, 50, 13, 1001, u"EDIT", u""},
    {WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 0, 60, 17, 50, 98, 1000, u"COMBOBOX", u""},
    {WS_VISIBLE | WS_TABSTOP, 0, 6, 35, 60, 13, 5, u"BUTTON", u"Other"},
};
// 179 x 50 dialog units at 8 points of the shell font, with the four items above.
const miniwin::user::DialogTemplate kDialog{WS_POPUP | WS_VISIBLE | DS_SHELLFONT, 0, 1, 0, 179, 50, u"", 8,
                                            u"MS Shell Dlg", kItems, 4};

// Fields for what the dialog procedure saw: each command as (id, code), and the id of each control
// whose tip text was asked for.
struct DialogLog {
  std::vector<std::pair<int, int>> commands;  // id, code
  std::vector<int> tipsAskedFor;
};
// A plain dialog procedure keeps no state, so it writes through this global; SetUp points it at
// the fixture's log.
DialogLog* g_log;

INT_PTR CALLBACK LoggingProc(HWND, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND) {
    g_log->commands.emplace_back(LOWORD(w), HIWORD(w));
    return TRUE;
  }
  if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(l)->code == TTN_NEEDTEXT) {
    auto* info = reinterpret_cast<NMTTDISPINFO*>(l);
    // idFrom carries the control's window handle, so its id comes from GetDlgCtrlID; only the edit
    // gets tip text.
    int id = GetDlgCtrlID(reinterpret_cast<HWND>(info->hdr.idFrom));
    g_log->tipsAskedFor.push_back(id);
    if (id == 1001) info->lpszText = const_cast<LPWSTR>(u"Beats per Minute");
    return TRUE;
  }
  if (m == WM_DRAWITEM) return TRUE;
  return FALSE;
}

class DialogControlsTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    g_log = &log;
    // Built from the template; every message, including WM_DRAWITEM for the owner-drawn button,
    // goes to LoggingProc.
    dialog = CreateDialogIndirectParam(nullptr, &kDialog, nullptr, LoggingProc, 0);
    created.push_back(dialog);
    Pump();
  }
  // Messages through the dialog manager, as a modal loop takes them.
  void Run() override {
    MSG m;
    // IsDialogMessage sees each message first, so Tab, Return and Escape are handled as a dialog
    // would handle them.
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
      if (!IsDialogMessage(dialog, &m)) DispatchMessage(&m);
  }
  void DialogKey(unsigned vk, unsigned mods = 0) {
    // Sends the key with no character, leaving the dialog manager to act on it.
    video->Key(vk, mods);
    Run();
  }
  DialogLog log;
  HWND dialog = nullptr;
};

TEST_F(DialogControlsTest, TabOrderReturnAndTheOpenList) {
  HWND button = GetDlgItem(dialog, 1), edit = GetDlgItem(dialog, 1001), combo = GetDlgItem(dialog, 1000);
  EXPECT_EQ(GetFocus(), button);  // the first tab stop
  SetWindowText(edit, u"120");
  DialogKey(VK_TAB);
  EXPECT_EQ(GetFocus(), edit);
  DWORD a = 0, b = 0;
  SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  // Tabbing into an edit selects its whole text, 0 to 3 for "120".
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(DWORD{0}, DWORD{3}));  // tabbing in selects the text
  DialogKey(VK_RETURN);  // Return in the edit: the default command
  DialogKey(VK_TAB);
  EXPECT_EQ(GetFocus(), combo);
  SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"2/4"));
  SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"3/4"));
  DialogKey(VK_F4);
  DialogKey(VK_DOWN);
  DialogKey(VK_RETURN);  // taken by the open list
  // Down in the open list moves to index 1, and Return closes it on that item.
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 1);
  DialogKey(VK_TAB);
  DialogKey(VK_RETURN);  // a focused push button is pressed
  DialogKey(VK_TAB, kModShift);
  EXPECT_EQ(GetFocus(), combo);
  DialogKey(VK_ESCAPE);
  std::vector<std::pair<int, int>> commands;
  for (auto c : log.commands)
    if (c.second == 0) commands.push_back(c);  // clicks and commands, not the list's notifications
  // Return in the edit gave IDOK, Return on the focused "Other" button gave its click, and Escape
  // gave IDCANCEL.
  EXPECT_EQ(commands, (std::vector<std::pair<int, int>>{{IDOK, 0}, {5, 0}, {IDCANCEL, 0}}));
}

TEST_F(DialogControlsTest, TooltipShowsForAControlWithTextOnly) {
  HWND tip = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, TOOLTIPS_CLASS, u"", WS_POPUP,
                            0, 0, 1, 1, dialog, nullptr, nullptr, nullptr);
  miniwin::user::SetDialogToolTip(dialog, tip);
  // 50 ms before the tip first shows.
  SendMessage(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 50);
  auto hover = [&](HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    // Four pixels inside the control's top-left corner.
    video->MovePointer(POINT{r.left + 4, r.top + 4});
    Run();
  };
  auto pumpDialog = [&](auto done) { return PumpUntil(done); };
  HWND edit = GetDlgItem(dialog, 1001);
  hover(edit);
  EXPECT_FALSE(IsWindowVisible(tip));  // not before the delay
  ASSERT_TRUE(pumpDialog([&] { return IsWindowVisible(tip); }));
  EXPECT_EQ(miniwin::user::ToolTipText(tip), u"Beats per Minute");
  RECT tr, er;
  GetWindowRect(tip, &tr);
  GetWindowRect(edit, &er);
  // The tip opens no higher than the pointer and less than 40 pixels below it.
  EXPECT_GE(tr.top, er.top + 4);  // below the pointer
  EXPECT_LT(tr.top, er.top + 4 + 40);
  // Showing the tip leaves the dialog as the foreground window.
  EXPECT_EQ(GetForegroundWindow(), dialog);
  // A click puts it away.
  video->Click(POINT{er.left + 4, er.top + 4});
  // Pumps for the full two seconds, so a tip that came back after the click would be visible now.
  pumpDialog([] { return false; });
  EXPECT_FALSE(IsWindowVisible(tip));
  // The list has no text: asked for, never shown.
  hover(GetDlgItem(dialog, 1000));
  // Waits until the combo's tip text has been asked for; with no text given, the tip stays hidden.
  EXPECT_TRUE(pumpDialog([&] { return !log.tipsAskedFor.empty() && log.tipsAskedFor.back() == 1000; }));
  EXPECT_FALSE(IsWindowVisible(tip));
  // Leaving the control hides a shown tip.
  hover(edit);
  ASSERT_TRUE(pumpDialog([&] { return IsWindowVisible(tip); }));
  // Far outside every control of the dialog.
  video->MovePointer(POINT{1200, 700});
  EXPECT_TRUE(pumpDialog([&] { return !IsWindowVisible(tip); }));
}

}  // namespace
