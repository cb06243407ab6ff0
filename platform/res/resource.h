// Resources compiled into the program (tools/rc/minirc.py turns the program's
// resource script into a source that registers them at start-up) and the
// Windows-shaped calls that find them by number.
#pragma once

#include <cstddef>
#include <span>

#include "platform/user/dialog.h"
#include "platform/user/winuser.h"

namespace miniwin::res {

// Numbered as the OS numbers its resource types; a program may use others too.
enum class Type : WORD { Bitmap = 2, Icon = 3, Dialog = 5, String = 6, Data = 10, Version = 16, Manifest = 24, DlgInit = 240 };

using DialogItem = ::miniwin::user::DialogItem;
using DialogTemplate = ::miniwin::user::DialogTemplate;

struct Entry {
  Type type;
  WORD id;
  const unsigned char* data;  // the file as it was embedded (BMP, ICO, raw data)
  std::size_t size;
  const DialogTemplate* dialog;
  const char16_t* text;
  int scale = 1;  // pictures: drawn for a desktop of this scale (NAME@2x.bmp beside NAME.bmp)
};

// Adds a table of resources; a later table hides equal numbers of an earlier one.
// Returns true (for use in static initialisers).
bool RegisterModule(const Entry* entries, std::size_t count);
void UnregisterModule(const Entry* entries);

// The 1x resource of a type and number.
const Entry* Find(Type type, WORD id);
// The picture of that number drawn for `scale`, or null when there is none.
const Entry* FindScaled(Type type, WORD id, int scale);
std::span<const BYTE> FindData(Type type, WORD id);
const DialogTemplate* FindDialog(WORD id);

using ::miniwin::user::DialogUnitsToPixels;

}  // namespace miniwin::res

constexpr LONG ERROR_RESOURCE_NOT_FOUND = 1814;

constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT IMAGE_ICON = 1;
constexpr UINT IMAGE_CURSOR = 2;
constexpr UINT LR_DEFAULTCOLOR = 0x0000;
constexpr UINT LR_LOADFROMFILE = 0x0010;
constexpr UINT LR_DEFAULTSIZE = 0x0040;
constexpr UINT LR_SHARED = 0x8000;

#define RT_BITMAP MAKEINTRESOURCE(2)
#define RT_ICON MAKEINTRESOURCE(3)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_STRING MAKEINTRESOURCE(6)
#define RT_RCDATA MAKEINTRESOURCE(10)

// The program's own module; resources are found in it whatever handle is passed.
HINSTANCE AfxGetResourceHandleDefault();
HMODULE GetModuleHandle(LPCWSTR moduleName);

// With maxCount 0 the buffer receives a pointer to the read-only string and the
// length is returned, as the OS does.
int LoadString(HINSTANCE instance, UINT id, LPWSTR buffer, int maxCount);
HBITMAP LoadBitmap(HINSTANCE instance, LPCWSTR name);
// A shared icon at the default size: the same handle every time, never destroyed.
HICON LoadIcon(HINSTANCE instance, LPCWSTR name);
HANDLE LoadImage(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
