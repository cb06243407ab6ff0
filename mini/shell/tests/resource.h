// Resource numbers of the frame tests: the tuner's button pictures and a dialog
// with one control of a test class.
#pragma once

#define IDD_FRAME 104
#define IDI_PIN_NORMAL 129
#define IDI_PIN_PRESSED 137
#define IDI_PIN_HOT 138
#define IDI_PIN_INACTIVE 139
#define IDI_CLOSE_NORMAL 140
#define IDI_CLOSE_HOT 141
#define IDI_CLOSE_INACTIVE 143
#define IDI_CLOSE_PRESSED 144
#define IDB_BACKGROUND 146
#define IDC_FRAME_CHILD 1000
