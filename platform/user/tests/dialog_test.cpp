/*
 * Tests the dialog manager against a three-control template: modal and modeless creation,
 * conversion of dialog units to pixels, initial focus and tab order, close turned into cancel, and
 * failure on an unknown control class. One dialog procedure, ScriptProc, records what it sees into
 * the Script that g_script points at, so each test sets g_script before creating a dialog. Keys
 * listed in the Script are injected from a one-shot timer, so they arrive only once the dialog's
 * loop runs, and IDOK or IDCANCEL ends the dialog with that command plus 100.
 */
#include "platform/user/dialog.h"

#include <optional>

#include "platform/user/tests/user_fixture.h"

using namespace usertest;
using miniwin::user::DialogItem;
using miniwin::user::DialogTemplate;

namespace {

class DialogTest : public UserTest {};

// Item fields run style, extended style, x, y, width, height, id, class, text. Only 1000 and 1001
// are tab stops; the label 1005 lies between them in the array and must be skipped by initial
// focus and by tabbing.
const DialogItem kItems[] = {
    {WS_VISIBLE | WS_TABSTOP, 0, 19, 17, 79, 112, 1000, u"TestPlain", u""},
    {WS_VISIBLE, 0, 5, 5, 10, 10, 1005, u"TestPlain", u"label"},
    {WS_VISIBLE | WS_TABSTOP, 0, 102, 17, 79, 112, 1001, u"TestPlain", u""},
};
// The 8-point font and the 199 x 95 size are what the 299 x 154 client rect expected below comes
// from; the last two fields are the item array and its count, which the unknown-class test
// replaces.
const DialogTemplate kTuner{WS_POPUP | WS_VISIBLE | WS_SYSMENU | DS_SHELLFONT,
                            WS_EX_TOOLWINDOW | WS_EX_APPWINDOW,
                            1,
                            0,
                            199,
                            95,
                            u"",
                            8,
                            u"MS Shell Dlg",
                            kItems,
                            3};

struct Script {
  std::vector<unsigned> keys;  // injected once the dialog runs
  // Every WM_COMMAND as (message, wParam), in arrival order.
  std::vector<std::pair<UINT, WPARAM>> seen;
  // The lParam handed to WM_INITDIALOG, which must equal the value given to the creating call.
  LPARAM init = 0;
  RECT client{};
  RECT firstControl{};
  int focusIdAtStart = 0;
  HWND dialog = nullptr;
};
// A dialog procedure has no context pointer besides the init lParam, so ScriptProc reads its state
// through this global; each test points it at a local Script before creating a dialog.
Script* g_script;

INT_PTR CALLBACK ScriptProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  Script& s = *g_script;
  switch (m) {
    // Returning TRUE leaves the dialog manager to set focus itself, which focusIdAtStart later
    // checks.
    case WM_INITDIALOG:
      s.dialog = h;
      s.init = l;
      GetClientRect(h, &s.client);
      GetWindowRect(GetDlgItem(h, 1000), &s.firstControl);
      // A 1 ms timer defers key injection until the dialog's message loop is running, since
      // WM_INITDIALOG is handled before that loop starts.
      SetTimer(h, 1, 1, nullptr);
      return TRUE;
    case WM_TIMER:
      // Killing the timer first makes the injection happen once, and focus is sampled before any
      // injected key can move it.
      KillTimer(h, 1);
      s.focusIdAtStart = GetDlgCtrlID(GetFocus());
      for (unsigned k : s.keys) miniwin::backend::Headless()->Key(k);
      return TRUE;
    case WM_COMMAND:
      s.seen.emplace_back(m, w);
      // wParam is compared whole, so only commands with a zero notification code end the dialog;
      // adding 100 lets the tests tell a result passed to EndDialog here from values the dialog
      // manager returns by itself, such as -1.
      if (w == IDCANCEL || w == IDOK) EndDialog(h, static_cast<INT_PTR>(w) + 100);
      return TRUE;
    default:
      return FALSE;
  }
}

TEST_F(DialogTest, TemplateInDialogUnitsAndModalEnd) {
  struct Case {
    std::vector<unsigned> keys;
    INT_PTR result;
  };
  // Escape must arrive as IDCANCEL; Tab moves focus from 1000 to 1001 before Return yields IDOK.
  for (const Case& c : {Case{{VK_ESCAPE}, IDCANCEL + 100}, Case{{VK_TAB, VK_RETURN}, IDOK + 100}}) {
    Script s;
    s.keys = c.keys;
    g_script = &s;
    HWND owner = Make(u"TestPlain", WS_POPUP | WS_VISIBLE, 0, {0, 0, 10, 10});
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, &kTuner, owner, ScriptProc, 77), c.result);
    EXPECT_EQ(s.init, 77);
    // Consistent with base units of 6 x 13 pixels: 199 * 6 / 4 = 298.5 rounds to 299 and 95 * 13 /
    // 8 = 154.375 to 154; the control's 79 x 112 gives 118.5, rounded to 119, and 182.
    EXPECT_EQ(s.client, (RECT{0, 0, 299, 154}));
    // Control 1000 at 19, 17 dialog units, 79 x 112.
    RECT dlgRect;
    EXPECT_FALSE(GetWindowRect(s.dialog, &dlgRect));  // destroyed when the loop ended
    EXPECT_EQ(s.firstControl.right - s.firstControl.left, 119);
    EXPECT_EQ(s.firstControl.bottom - s.firstControl.top, 182);
    EXPECT_EQ(s.focusIdAtStart, 1000);
    // The owner must be enabled again once the modal call has returned.
    EXPECT_TRUE(IsWindowEnabled(owner));
    DestroyWindow(owner);
  }
}

TEST_F(DialogTest, FocusStartsOnFirstTabStopAndTabMoves) {
  Script s;
  g_script = &s;
  HWND h = CreateDialogIndirectParam(nullptr, &kTuner, nullptr, ScriptProc, 0);
  ASSERT_NE(h, nullptr);
  created.push_back(h);
  // Created modeless, the dialog already has focus on the first tab stop, skipping the label 1005.
  EXPECT_EQ(GetDlgCtrlID(GetFocus()), 1000);
  EXPECT_EQ(GetDlgCtrlID(GetNextDlgTabItem(h, GetFocus(), FALSE)), 1001);
  // Tabbing wraps: forward from the last tab stop returns to 1000, and backward from 1000 goes
  // round to 1001.
  EXPECT_EQ(GetDlgCtrlID(GetNextDlgTabItem(h, GetDlgItem(h, 1001), FALSE)), 1000);
  EXPECT_EQ(GetDlgCtrlID(GetNextDlgTabItem(h, GetDlgItem(h, 1000), TRUE)), 1001);
  // The template's font is applied, so WM_GETFONT answers with a non-null font.
  EXPECT_NE(SendMessage(h, WM_GETFONT, 0, 0), 0);
}

TEST_F(DialogTest, SystemCloseArrivesAsCancel) {
  Script s;
  g_script = &s;
  HWND h = CreateDialogIndirectParam(nullptr, &kTuner, nullptr, ScriptProc, 0);
  ASSERT_NE(h, nullptr);
  // SC_CLOSE is expected to reach ScriptProc as WM_COMMAND IDCANCEL, which it ends with IDCANCEL +
  // 100.
  PostMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0);
  // RunModalLoop returns the value given to EndDialog but leaves the window alive.
  EXPECT_EQ(miniwin::user::RunModalLoop(h), IDCANCEL + 100);
  EXPECT_TRUE(IsWindow(h));  // the caller destroys it
  DestroyWindow(h);
}

TEST_F(DialogTest, UnknownControlClassFailsTheDialog) {
  const DialogItem bad[] = {{WS_VISIBLE, 0, 0, 0, 10, 10, 1, u"NoSuchControl", u""}};
  DialogTemplate t = kTuner;
  t.items = bad;
  t.count = 1;
  Script s;
  g_script = &s;
  // One control of an unregistered class makes creation of the whole dialog fail with -1.
  EXPECT_EQ(DialogBoxIndirectParam(nullptr, &t, nullptr, ScriptProc, 0), -1);
}

}  // namespace
