// The drop-down combo box's state and the pieces its two files share:
// ctl_combo.cpp (the closed box, its keys and the item messages) and
// ctl_combo_list.cpp (the open list: opening, closing, scrolling, the mouse).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/user/controls/ctl_internal.h"

namespace miniwin::user::ctl::combo {

inline constexpr const char16_t* kListClass = u"ComboLBox";
inline constexpr int kArrowWidth = 17;
inline constexpr int kScrollWidth = 15;
inline constexpr UINT_PTR kScrollTimer = 1;

struct Item {
  std::u16string text;
  LPARAM data = 0;
};

struct ComboState {
  std::vector<Item> items;
  int sel = -1;
  HFONT font = nullptr;
  int itemHeight = 15;
  int droppedHeight = 0;  // of box and list together, from the creation height
  HWND list = nullptr;
  int hot = -1;           // highlighted item of the open list
  int top = 0;            // first item shown in the list
  int visible = 0;        // items the list shows at once
  bool openedByPress = false;  // the press that opened the list is still held
  bool thumbDrag = false;
  int thumbGrab = 0;
  int scrolling = 0;      // -1 / +1 while an arrow of the scroll bar is held
};

inline int Count(const ComboState* st) { return static_cast<int>(st->items.size()); }

inline char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// The height of the closed box for the box's font.
inline int ClosedHeight(const ComboState* st) { return std::max(kComboClosedHeight, st->itemHeight + 5); }

// The open list (ctl_combo_list.cpp).
LRESULT CALLBACK ListProc(HWND list, UINT m, WPARAM w, LPARAM l);
void Drop(HWND h, ComboState* st);
void CloseUp(HWND h, ComboState* st, bool take);
void SetHot(HWND h, ComboState* st, int i);
LRESULT OnMouse(HWND h, ComboState* st, UINT m, WPARAM w, LPARAM l);

// The selection made by the user, with its notification (ctl_combo.cpp).
void SelectByUser(HWND h, ComboState* st, int i);

}  // namespace miniwin::user::ctl::combo
