// The application objects with stand-in main dialogs: the start-up and exit order,
// F1 opening the real help file at the main dialog's context, and the help file
// found beside the executable from any working directory, however long its path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mini/shell/MetrovaApp.h"
#include "mini/shell/MiniDlg.h"
#include "mini/shell/TonaroApp.h"
#include "platform/backend/headless/video_headless.h"
#include "platform/com/com.h"
#include "platform/help/htmlhelp.h"
#include "platform/base/text.h"
#include "platform/user/winuser.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> g_log;
// When set, the stand-in dialog waits after F1 until a message box has come and
// gone (answered by the box answerer), then closes.
bool g_waitForBox = false;
std::vector<std::u16string> g_boxes;

// Stands in for the programs' main dialogs: records what it finds while it runs,
// asks for help with F1 and closes with Escape.
class CStandInDlg : public CMiniDlg {
 public:
  explicit CStandInDlg(UINT templateId) : CMiniDlg(templateId, nullptr) { g_log.push_back("dialog built"); }
  ~CStandInDlg() override { g_log.push_back("dialog deleted"); }

  BOOL OnInitDialog() override {
    CMiniDlg::OnInitDialog();
    g_log.push_back(AfxGetMainWnd() == this ? "runs as the main window" : "not the main window");
    // A second entry into the same apartment answers S_FALSE.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    g_log.push_back(hr == S_FALSE ? "in the apartment" : "no apartment");
    CoUninitialize();
    g_log.push_back("registry key " + AfxGetApp()->m_strRegistryKey.ToUtf8());
    SetTimer(1, 1);
    return TRUE;
  }
  void OnCancel() override {
    g_log.push_back("cancel");
    ShowWindow(SW_HIDE);
    CMiniDlg::OnCancel();
  }
  afx_msg void OnTimer(UINT_PTR id) {
    KillTimer(id);
    if (id == 1) miniwin::backend::Headless()->Key(VK_F1);
    if (id == 1 && g_waitForBox) {
      // Answer the box with Enter once it shows, then close.
      m_nWaited = 0;
      SetTimer(2, 5);
      return;
    }
    if (id == 2) {
      HWND box = ::GetForegroundWindow();
      std::u16string text = miniwin::user::MessageBoxText(box);
      if (!text.empty()) {
        g_boxes.push_back(text);
        ::PostMessage(box, WM_KEYDOWN, VK_RETURN, 0);
        SetTimer(3, 20);  // Escape once the box has gone
        return;
      }
      if (++m_nWaited < 1000) {
        SetTimer(2, 5);
        return;
      }
    }
    miniwin::backend::Headless()->Key(VK_ESCAPE);
  }
  int m_nWaited = 0;
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CStandInDlg, CMiniDlg)
ON_WM_TIMER()
END_MESSAGE_MAP()

}  // namespace

CDialog* CTonaroApp::CreateMainDialog() { return new CStandInDlg(104); }
CDialog* CMetrovaApp::CreateMainDialog() { return new CStandInDlg(102); }

namespace {

template <class App>
class CLoggingApp : public App {
 public:
  int ExitInstance() override {
    g_log.push_back("exit");
    int r = App::ExitInstance();
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    g_log.push_back(hr == S_OK ? "apartment left" : "apartment still entered");
    CoUninitialize();
    return r;
  }
};

std::string ExecutableFolder() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  std::string path(buf, static_cast<std::size_t>(n > 0 ? n : 0));
  return path.substr(0, path.rfind('/'));
}

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    miniwin::backend::UseHeadlessVideo();
    char tmpl[] = "/tmp/miniapp.XXXXXX";
    root_ = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    miniwin::reg::ResetForTesting();
    static bool registered = [] {
      WNDCLASS wc;
      wc.lpfnWndProc = ::DefWindowProc;
      wc.lpszClassName = u"FrameTestChild";
      return RegisterClass(&wc) != 0;
    }();
    (void)registered;
    // The help file where the programs look for it: beside the executable.
    // Tests of this file run as separate processes at once: the copy is replaced
    // atomically and left in place, so one test never sees another's half-written
    // or removed file.
    helpCopy_ = ExecutableFolder() + "/minihelp.chm";
    const std::string partial = helpCopy_ + "." + std::to_string(getpid());
    fs::copy_file(MINI_HELP_FILE, partial, fs::copy_options::overwrite_existing);
    fs::rename(partial, helpCopy_);
    launched_.clear();
    setenv("TMPDIR", root_.c_str(), 1);
    miniwin::help::SetPrivilegedCheck([] { return false; });
    miniwin::help::SetLauncher([this](const std::vector<std::string>& argv) {
      launched_.push_back(argv);
      return viewersWork_ ? miniwin::help::Launch::Shown : miniwin::help::Launch::Failed;
    });
    g_log.clear();
    g_boxes.clear();
    g_waitForBox = false;
  }
  void TearDown() override {
    miniwin::help::SetLauncher(nullptr);
    miniwin::help::SetPrivilegedCheck(nullptr);
    unsetenv("TMPDIR");
    miniwin::reg::ResetForTesting();
    fs::remove_all(root_);
  }

  template <class App>
  void RunAndCheck(const std::string& key, DWORD context) {
    {
      CLoggingApp<App> app;
      EXPECT_EQ(app.m_strHelpFilePath.ToUtf8(), helpCopy_);
      EXPECT_TRUE(app.m_bHtmlHelp);
      EXPECT_EQ(AfxWinMain(), 0);
      EXPECT_EQ(app.m_pMainWnd, nullptr);
    }
    EXPECT_EQ(g_log, (std::vector<std::string>{"dialog built", "runs as the main window", "in the apartment",
                                               "registry key " + key, "cancel", "dialog deleted", "exit",
                                               "apartment left"}));
    // F1 opened the page of the dialog's context from the real help file.
    miniwin::help::WaitForPending();
    const std::string page = miniwin::help::TopicForContext(helpCopy_, context);
    ASSERT_FALSE(page.empty()) << "minihelp.chm has a topic for " << context;
    ASSERT_EQ(launched_.size(), 1u);
    ASSERT_EQ(launched_[0].size(), 2u);
    EXPECT_EQ(launched_[0][0], "xdg-open");
    EXPECT_TRUE(launched_[0][1].ends_with("/" + page)) << launched_[0][1];
  }

  fs::path root_;
  std::string helpCopy_;
  std::vector<std::vector<std::string>> launched_;
  bool viewersWork_ = true;
};

TEST_F(AppTest, TonaroRunsItsDialogInsideTheApartmentAndOpensHelpAt131176) {
  RunAndCheck<CTonaroApp>("Halvern\\Tilvane\\1.01\\Tonaro", 131176);
}

TEST_F(AppTest, MetrovaRunsItsDialogInsideTheApartmentAndOpensHelpAt131174) {
  RunAndCheck<CMetrovaApp>("Halvern\\Tilvane\\1.01\\Metrova", 131174);
}

// When no viewer shows the help, or the program runs as root, F1 ends in a message
// box that names the page to open by hand.
TEST_F(AppTest, HelpNobodyShowsEndsInAMessageBoxNamingThePage) {
  const struct {
    const char* what;
    bool root;
    std::u16string says;
  } cases[] = {
      {"every viewer fails", false, u"No program could show the help"},
      {"as root", true, u"runs as root"},
  };
  for (const auto& c : cases) {
    launched_.clear();
    g_boxes.clear();
    g_waitForBox = true;
    viewersWork_ = false;
    miniwin::help::SetPrivilegedCheck([&] { return c.root; });
    {
      CTonaroApp app;
      EXPECT_EQ(AfxWinMain(), 0);
    }
    ASSERT_EQ(g_boxes.size(), 1u) << c.what;
    const std::string text = miniwin::ToUtf8(g_boxes[0]);
    EXPECT_NE(g_boxes[0].find(c.says), std::u16string::npos) << text;
    const std::string page = miniwin::help::PrivateFolder() + "/tonaro.html";
    EXPECT_NE(text.find(page), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(page)) << page;
    EXPECT_EQ(launched_.empty(), c.root) << c.what << ": no viewer is started as root";
  }
}

// The program copied to a folder whose path is far longer than 260 characters and
// started from another working directory still names the help file beside itself.
TEST(HelpPath, BesideTheExecutableFromAnyFolderAndAnyLength) {
  char tmpl[] = "/tmp/helppath.XXXXXX";
  fs::path root = mkdtemp(tmpl);
  fs::path deep = root;
  for (int i = 0; i < 12; ++i) deep /= "a folder with a rather long name " + std::to_string(i);
  fs::create_directories(deep);
  ASSERT_GT(deep.string().size(), 400u);
  const fs::path probe = deep / "tonaro";
  fs::copy_file(HELP_PATH_PROBE, probe);
  fs::permissions(probe, fs::perms::owner_all);

  const std::string command = "cd / && '" + probe.string() + "'";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string printed;
  char buf[512];
  while (std::fgets(buf, sizeof buf, out)) printed += buf;
  EXPECT_EQ(pclose(out), 0);
  EXPECT_EQ(printed, (deep / "minihelp.chm").string() + "\n");
  fs::remove_all(root);
}

}  // namespace
