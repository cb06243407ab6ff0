// The beat program: its application object runs the beat dialog modally; main()
// comes from the framework (platform_afx_main).
#include "mini/metrova/MetrovaApp.h"

CMetrovaApp theApp;
