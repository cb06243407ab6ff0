// Prints the help file path the tuner's application object takes, for the test that
// runs it from elsewhere.
#include <cstdio>

#include "mini/shell/TonaroApp.h"

CDialog* CTonaroApp::CreateMainDialog() { return nullptr; }

int main() {
  CTonaroApp app;
  std::printf("%s\n", app.m_strHelpFilePath.ToUtf8().c_str());
  return 0;
}
