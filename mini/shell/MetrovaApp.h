// The beat program's application object; its main dialog is CMetrovaDlg (template
// 102).
#pragma once

#include "mini/shell/MiniApp.h"

class CMetrovaApp : public CMiniApp {
 public:
  CMetrovaApp() : CMiniApp(u"Halvern\\Tilvane\\1.01\\Metrova",
                 "metrova",
                 "A metronome: plays a beat at the chosen tempo, time signature and volume on the\n"
                 "default sound-output device.") {}

 protected:
  // Defined by the program's main source.
  CDialog* CreateMainDialog() override;
};
