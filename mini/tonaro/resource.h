// Resource numbers of the tuner (tonaro.rc). The tooltip of a control is the
// string with the control's number.
#pragma once

// Dialog template.
#define IDD_TONARO 104

// Icons: the application and the caption buttons of the dialog frame.
#define IDI_APP 128
#define IDI_PIN_NORMAL 129
#define IDI_PIN_PRESSED 137
#define IDI_PIN_HOT 138
#define IDI_PIN_INACTIVE 139
#define IDI_CLOSE_NORMAL 140
#define IDI_CLOSE_HOT 141
#define IDI_CLOSE_INACTIVE 143
#define IDI_CLOSE_PRESSED 144

// Bitmaps: the background of the normal view, the solid lamps of the maximised
// view and the lamps of the normal view, each off and on.
#define IDB_MAX_CENTER_ON 133
#define IDB_MAX_SIDE_OFF 134
#define IDB_MAX_SIDE_ON 135
#define IDB_MAX_CENTER_OFF 136
#define IDB_BACKGROUND 146
#define IDB_FLAT3_OFF 148
#define IDB_FLAT3_ON 149
#define IDB_FLAT4_OFF 150
#define IDB_FLAT4_ON 151
#define IDB_FLAT2_OFF 152
#define IDB_FLAT2_ON 153
#define IDB_FLAT1_OFF 154
#define IDB_FLAT1_ON 155
#define IDB_SHARP3_OFF 156
#define IDB_SHARP3_ON 157
#define IDB_SHARP4_OFF 158
#define IDB_SHARP4_ON 159
#define IDB_SHARP2_OFF 160
#define IDB_SHARP2_ON 161
#define IDB_SHARP1_OFF 162
#define IDB_SHARP1_ON 163
#define IDB_CENTER_OFF 164
#define IDB_CENTER_ON 165

// Controls of the dialog template.
#define IDC_REFERENCE 1000
#define IDC_KEY 1001

// Children of the display panel: the nine lamps, left to right, and the three labels.
#define IDC_FLAT4 700
#define IDC_FLAT3 701
#define IDC_FLAT2 702
#define IDC_FLAT1 703
#define IDC_CENTER 704
#define IDC_SHARP1 705
#define IDC_SHARP2 706
#define IDC_SHARP3 707
#define IDC_SHARP4 708
#define IDC_DEVIATION 1002
#define IDC_NOTE 1003
#define IDC_FREQUENCY 1004

// The display panel, a child of the dialog.
#define IDC_DISPLAY 21126
