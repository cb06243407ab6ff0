// The application object both programs share: it prepares the process (help file
// beside the executable, common controls, the user-interface thread's COM
// apartment, the application registry key), runs the program's main dialog modally
// on the first thread and leaves the apartment when the dialog has ended. No message
// loop runs outside the modal dialog.
//
// CTonaroApp and CMetrovaApp (TonaroApp.h, MetrovaApp.h) differ only in their
// registry key and main dialog. Each program's main source defines which dialog
// runs and the one application object:
//
//   CDialog* CTonaroApp::CreateMainDialog() { return new CTonaroDlg(nullptr); }
//   CTonaroApp theApp;
#pragma once

#include "platform/afx/afxwin.h"

class CMiniApp : public CWinApp {
 public:
  // program: the command's name, as --help and --version print it; summary: what
  // the program does, in the lines --help prints under its usage line.
  CMiniApp(LPCWSTR registryKey, const char* program, const char* summary);

  // The options both programs understand: --help, --version and --allow-root. A
  // program that the superuser runs refuses to start without --allow-root: run with a
  // user's environment (su without "-", sudo -E), it would read and write that
  // user's settings as root. Only the command line can allow it, never the
  // environment, which the user controls.
  int HandleCommandLine(int argc, char** argv) override;

  // Runs the main dialog to its end and returns FALSE, so that the framework calls
  // ExitInstance at once and the process ends.
  BOOL InitInstance() override;
  int ExitInstance() override;

  // The full path of minihelp.chm in the running executable's folder.
  static CString HelpFileBesideExecutable();

  // The command a help request posts to the main window when no viewer could show
  // the help; the application answers it with a message box naming the file.
  static constexpr UINT kIdHelpNotShown = 0x7EF0;

 protected:
  // The program's main dialog, built without a parent; deleted by InitInstance.
  virtual CDialog* CreateMainDialog() = 0;

  afx_msg void OnHelpNotShown();
  DECLARE_MESSAGE_MAP()

 private:
  LPCWSTR m_pszAppRegistryKey;
  const char* m_pszProgram;
  const char* m_pszSummary;
};
