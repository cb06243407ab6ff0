// The application object: the one per program, its name and help file, the main
// window, start-up, and message boxes in the program's name.
#include "platform/afx/afxwin.h"
#include "platform/backend/system.h"
#include "platform/backend/video.h"
#include "platform/base/text.h"
#include "platform/gdi/gdi.h"

namespace {

CWinApp* g_app = nullptr;
// The help viewer is set by the application object's constructor, which for a
// program is a global constructed before or after this file's globals in no fixed
// order: kept in a function's static, it exists before anyone sets it and is never
// reset by a late initialisation.
std::function<void(const CString&, DWORD)>& HelpViewer() {
  static std::function<void(const CString&, DWORD)> viewer;
  return viewer;
}

CString ExecutableName() {
  const std::string path = miniwin::backend::System().ExecutablePath();
  if (path.empty()) return CString(u"app");
  std::string name = path.substr(path.rfind('/') + 1);
  if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return CString(miniwin::ToUtf16(name).c_str());
}

}  // namespace

// ---- the application --------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCWSTR appName) {
  g_app = this;
  m_strExeName = ExecutableName();
  m_strAppName = appName ? CString(appName) : m_strExeName;
  m_hInstance = GetModuleHandle(nullptr);
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

int CWinApp::ExitInstance() { return CWinThread::ExitInstance(); }

void CWinApp::SetRegistryKey(LPCWSTR key) { m_strRegistryKey = key ? CString(key) : CString(); }

void CWinApp::OnHelp() {
  DWORD context = 0;
  if (auto* dlg = dynamic_cast<CDialog*>(m_pMainWnd)) context = HID_BASE_RESOURCE + dlg->m_nIDHelp;
  WinHelp(context);
}

void CWinApp::WinHelp(DWORD_PTR data, UINT) {
  if (HelpViewer()) HelpViewer()(m_strHelpFilePath, static_cast<DWORD>(data));
}

CWinApp* AfxGetApp() { return g_app; }

CWnd* AfxGetMainWnd() {
  if (CWinThread* t = AfxGetThread(); t && t->m_pMainWnd) return t->m_pMainWnd;
  return g_app ? g_app->m_pMainWnd : nullptr;
}

HINSTANCE AfxGetInstanceHandle() { return GetModuleHandle(nullptr); }
HINSTANCE AfxGetResourceHandle() { return GetModuleHandle(nullptr); }
LPCWSTR AfxGetAppName() { return g_app ? static_cast<LPCWSTR>(g_app->m_strAppName) : u""; }

void AfxSetHelpViewer(std::function<void(const CString&, DWORD)> viewer) { HelpViewer() = std::move(viewer); }

int CWinApp::HandleCommandLine(int, char**) { return -1; }

int AfxWinMain(int argc, char** argv) {
  if (CWinApp* app = AfxGetApp()) {
    const int code = app->HandleCommandLine(argc, argv);
    if (code >= 0) return code;
  }
  return AfxWinMain();
}

int AfxWinMain() {
  CWinApp* app = AfxGetApp();
  if (!app) return 1;
  miniwin::backend::VideoBackend* video = miniwin::backend::Video();
  if (!video) return 1;  // the backend has said why, in one line
  // Pictures loaded before the first window (in the dialog's constructor) are
  // already those of the desktop's scale.
  miniwin::gdi::SetScreenScale(video->Scale());
  app->m_nThreadID = GetCurrentThreadId();
  if (!app->InitApplication() || !app->InitInstance()) return app->ExitInstance();
  return app->Run();
}

int AfxMessageBox(LPCWSTR text, UINT type, UINT) {
  HWND owner = ::GetActiveWindow();
  if (!owner)
    if (CWnd* main = AfxGetMainWnd()) owner = main->m_hWnd;
  return ::MessageBox(owner, text, AfxGetAppName(), type);
}

int AfxMessageBox(UINT stringId, UINT type, UINT helpId) {
  WCHAR buf[512];
  ::LoadString(AfxGetResourceHandle(), stringId, buf, 512);
  return AfxMessageBox(buf, type, helpId ? helpId : stringId);
}

void AfxReportException(const CException* e) {
  CString text = e ? e->GetErrorText() : CString();
  AfxMessageBox(text.IsEmpty() ? u"Internal application error." : static_cast<LPCWSTR>(text), MB_OK | MB_ICONERROR);
}
