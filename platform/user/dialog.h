// Dialog templates and the dialog manager: dialogs built from templates in dialog
// units, modal loops, EndDialog and the dialog keys (Enter, Escape, Tab).
#pragma once

#include <functional>

#include "platform/user/winuser.h"

namespace miniwin::user {

// A dialog template as the resource compiler emits it; coordinates in dialog units.
struct DialogItem {
  DWORD style;
  DWORD exStyle;
  short x, y, cx, cy;
  WORD id;
  const char16_t* className;
  const char16_t* text;
};

struct DialogTemplate {
  DWORD style;
  DWORD exStyle;
  short x, y, cx, cy;
  const char16_t* title;
  WORD pointSize;
  const char16_t* face;
  const DialogItem* items;
  WORD count;
};

// Dialog base units: the 8-point shell font at 96 dots per inch.
constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 13;
// A rectangle in dialog units in pixels, rounded as the OS rounds.
RECT DialogUnitsToPixels(const RECT& r);

// Runs the modal loop of an existing dialog until EndDialog, with its owner
// disabled meanwhile; returns the EndDialog result (or -1 when the dialog went away
// without one, IDCANCEL when WM_QUIT arrived, which is posted again).
INT_PTR RunModalLoop(HWND dialog);

// Whether EndDialog has been called for a dialog, and with what result.
bool DialogEnded(HWND dialog, INT_PTR* result);

// Called once for the next window the calling thread creates, before it receives
// its first message: the framework attaches its window object there.
void SetCreateHook(std::function<void(HWND)> hook);

}  // namespace miniwin::user

constexpr UINT DM_GETDEFID = WM_USER + 0;
constexpr UINT DM_SETDEFID = WM_USER + 1;
constexpr WORD DC_HASDEFID = 0x534B;

constexpr LRESULT DLGC_WANTARROWS = 0x0001;
constexpr LRESULT DLGC_WANTTAB = 0x0002;
constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
constexpr LRESULT DLGC_WANTMESSAGE = 0x0004;
constexpr LRESULT DLGC_HASSETSEL = 0x0008;
constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr LRESULT DLGC_RADIOBUTTON = 0x0040;
constexpr LRESULT DLGC_WANTCHARS = 0x0080;
constexpr LRESULT DLGC_STATIC = 0x0100;
constexpr LRESULT DLGC_BUTTON = 0x2000;

constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD DS_CENTER = 0x800;
constexpr DWORD DS_SHELLFONT = 0x48;

// The class of dialog windows.
#define WC_DIALOG (u"#32770")

HWND CreateDialogIndirectParam(HINSTANCE instance, const miniwin::user::DialogTemplate* tmpl, HWND owner,
                               DLGPROC proc, LPARAM initParam);
INT_PTR DialogBoxIndirectParam(HINSTANCE instance, const miniwin::user::DialogTemplate* tmpl, HWND owner,
                               DLGPROC proc, LPARAM initParam);
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT DefDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL IsDialogMessage(HWND dialog, MSG* msg);
BOOL MapDialogRect(HWND dialog, RECT* rect);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemText(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemText(HWND dialog, int id, LPWSTR buffer, int maxCount);
