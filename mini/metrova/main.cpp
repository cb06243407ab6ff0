// The beat program: the application object runs the beat dialog modally; main()
// comes from the framework (platform_afx_main).
#include "mini/metrova/MetrovaDlg.h"
#include "mini/shell/MetrovaApp.h"

CDialog* CMetrovaApp::CreateMainDialog() { return new CMetrovaDlg(nullptr); }

CMetrovaApp theApp;
