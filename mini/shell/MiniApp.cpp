#include "mini/shell/MiniApp.h"

#include <string>
#include <vector>

#include "platform/base/winbase.h"
#include "platform/com/com.h"
#include "platform/help/htmlhelp.h"

BEGIN_MESSAGE_MAP(CMiniApp, CWinApp)
ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

namespace {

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

CMiniApp::CMiniApp(LPCWSTR registryKey) : CWinApp(nullptr), m_pszAppRegistryKey(registryKey) {
  EnableHtmlHelp();
  m_strHelpFilePath = HelpFileBesideExecutable();
  // The framework's help command opens the compiled help file at the topic.
  AfxSetHelpViewer([](const CString& file, DWORD context) {
    CWnd* main = AfxGetMainWnd();
    HtmlHelp(main ? main->m_hWnd : nullptr, file, HH_HELP_CONTEXT, context);
  });
}

BOOL CMiniApp::InitInstance() {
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
  CoUninitialize();
  return CWinApp::ExitInstance();
}
