// The tuner program: its application object and the dialog it runs.
#include "mini/shell/TonaroApp.h"
#include "mini/tonaro/TonaroDlg.h"

CDialog* CTonaroApp::CreateMainDialog() { return new CTonaroDlg(nullptr); }

CTonaroApp theApp;
