// The beat program's application object; its main dialog is CMetrovaDlg (template
// 102).
#pragma once

#include "mini/shell/MiniApp.h"

class CMetrovaApp : public CMiniApp {
 public:
  CMetrovaApp() : CMiniApp(u"Halvern\\Tilvane\\1.01\\Metrova") {}

 protected:
  // Defined by the program's main source.
  CDialog* CreateMainDialog() override;
};
