// Resource numbers of the beat program (metrova.rc). The tooltip of a control is
// the string with the control's number; the spin has none.
#pragma once

// Dialog template.
#define IDD_METROVA 102

// Icons: the application, the play/pause pictures and the caption buttons of the
// dialog frame.
#define IDI_APP 128
#define IDI_PLAY_OFF 129
#define IDI_PLAY_ON 130
#define IDI_PIN_NORMAL 131
#define IDI_PIN_HOT 132
#define IDI_PIN_PRESSED 133
#define IDI_PIN_INACTIVE 139
#define IDI_CLOSE_NORMAL 140
#define IDI_CLOSE_HOT 141
#define IDI_CLOSE_INACTIVE 142
#define IDI_CLOSE_PRESSED 143

// Bitmaps.
#define IDB_BACKGROUND 136

// Controls of the dialog template; the play/pause button is the default command.
#define IDC_PLAYPAUSE 1
#define IDC_MEASURE 1000
#define IDC_TEMPO 1001
#define IDC_TEMPO_SPIN 1002
#define IDC_VOLUME 1059
