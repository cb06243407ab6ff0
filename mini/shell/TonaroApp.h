// The tuner's application object; its main dialog is CTonaroDlg (template 104).
#pragma once

#include "mini/shell/MiniApp.h"

class CTonaroApp : public CMiniApp {
 public:
  CTonaroApp() : CMiniApp(u"Halvern\\Tilvane\\1.01\\Tonaro",
                 "tonaro",
                 "A chromatic tuner: shows the note, the frequency and the deviation from the note\n"
                 "of what the default sound-capture device hears.") {}

 protected:
  // Defined by the program's main source.
  CDialog* CreateMainDialog() override;
};
