#include "mini/shell/MiniApp.h"


#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/backend/files.h"
#include "platform/base/text.h"
#include "platform/base/winbase.h"
#include "platform/com/com.h"
#include "platform/help/htmlhelp.h"

BEGIN_MESSAGE_MAP(CMiniApp, CWinApp)
ON_COMMAND(ID_HELP, OnHelp)
ON_COMMAND(CMiniApp::kIdHelpNotShown, OnHelpNotShown)
END_MESSAGE_MAP()

namespace {

// What the last help request that showed nothing has to tell the user; written on
// the help request's thread, read on the user-interface thread.
std::mutex g_helpLock;
std::string g_helpMessage;

// The executable's full path however long it is: the buffer grows until the path
// fits. Empty when the path cannot be obtained.
std::u16string ExecutablePath() {
  std::vector<WCHAR> buffer(260);
  for (;;) {
    DWORD n = GetModuleFileName(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::u16string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

CString CMiniApp::HelpFileBesideExecutable() {
  std::u16string path = ExecutablePath();
  // Cut after the last separator; without a path the file is looked for in the
  // current directory.
  std::size_t cut = path.find_last_of(u"/\\");
  path = cut == std::u16string::npos ? std::u16string() : path.substr(0, cut + 1);
  path += u"minihelp.chm";
  return CString(path.c_str());
}

CMiniApp::CMiniApp(LPCWSTR registryKey, const char* program, const char* summary)
    : CWinApp(nullptr), m_pszAppRegistryKey(registryKey), m_pszProgram(program), m_pszSummary(summary) {
  EnableHtmlHelp();
  m_strHelpFilePath = HelpFileBesideExecutable();
  // The framework's help command opens the compiled help file at the topic. The
  // viewers are tried on a thread of their own, so that a slow one never stalls the
  // dialog; when none shows the help, the main window is told, and the user learns
  // which file to open by hand.
  AfxSetHelpViewer([](const CString& file, DWORD context) {
    CWnd* main = AfxGetMainWnd();
    HWND owner = main ? main->m_hWnd : nullptr;
    miniwin::help::ShowContextAsync(file.ToUtf8(), context, [owner](const miniwin::help::Outcome& out) {
      if (out.kind == miniwin::help::Outcome::Shown) return;
      {
        std::lock_guard lk(g_helpLock);
        g_helpMessage = out.message;
      }
      if (owner) ::PostMessage(owner, WM_COMMAND, kIdHelpNotShown, 0);
    });
  });
}

void CMiniApp::OnHelpNotShown() {
  std::string message;
  {
    std::lock_guard lk(g_helpLock);
    message.swap(g_helpMessage);
  }
  if (message.empty()) return;
  const std::u16string text = miniwin::ToUtf16(message);
  AfxMessageBox(text.c_str(), MB_OK | MB_ICONINFORMATION);
}

int CMiniApp::HandleCommandLine(int argc, char** argv) {
  bool allowRoot = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      std::printf(
          "Usage: %s [OPTION]...\n"
          "%s\n"
          "\n"
          "Options:\n"
          "  -h, --help        print this help and exit\n"
          "      --version     print the version and exit\n"
          "      --allow-root  start even when run as root (refused otherwise, because\n"
          "                    root would read and write the calling user's settings)\n",
          m_pszProgram, m_pszSummary);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    if (std::strcmp(arg, "--version") == 0) {
      std::printf("%s %s\n", m_pszProgram, MINI_VERSION);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    if (std::strcmp(arg, "--allow-root") == 0) {
      allowRoot = true;
      continue;
    }
    if (arg[0] == '-')
      std::fprintf(stderr, "%s: unknown option '%s'\n", m_pszProgram, arg);
    else
      std::fprintf(stderr, "%s: unexpected argument '%s' (the program takes no files)\n", m_pszProgram, arg);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", m_pszProgram);
    return 2;
  }
  if (miniwin::backend::EffectiveUser() == 0 && !allowRoot) {
    std::fprintf(stderr,
                 "%s: refusing to run as root. Started as root with a user's environment, it would\n"
                 "read and write that user's settings as root. Start it as your own user, or pass\n"
                 "--allow-root to start it as root anyway.\n",
                 m_pszProgram);
    return 1;
  }
  return -1;
}

BOOL CMiniApp::InitInstance() {
  // Help folders of earlier runs that have ended, and of no viewer still reading
  // them, go now.
  miniwin::help::RemoveStaleFolders();
  InitCommonControls();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  CWinApp::InitInstance();
  SetRegistryKey(m_pszAppRegistryKey);

  CDialog* dlg = CreateMainDialog();
  m_pMainWnd = dlg;
  dlg->DoModal();
  // Destroying the dialog releases every automation object it made, before the
  // apartment is left in ExitInstance.
  delete dlg;
  m_pMainWnd = nullptr;
  return FALSE;
}

int CMiniApp::ExitInstance() {
  miniwin::help::StopPending();
  CoUninitialize();
  return CWinApp::ExitInstance();
}
