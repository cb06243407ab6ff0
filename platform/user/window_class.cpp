// Window classes: registered by name (matched without regard to ASCII case) or
// by atom, and found again when a window of the class is created.
#include <algorithm>
#include <map>

#include "platform/user/user_internal.h"

namespace miniwin::user::detail {
namespace {

// Keyed by the ASCII lower-cased name, so lookups ignore ASCII case only; other characters must
// match exactly.
std::map<std::u16string, std::shared_ptr<WndClass>> g_classes;  // by lower-case name
ATOM g_nextAtom = 0xC000;

std::u16string Lower(std::u16string s) {
  for (auto& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

}  // namespace

std::shared_ptr<WndClass> FindClass(LPCWSTR name) {
  if (!name) return nullptr;
  // An atom passed in place of a name is found by scanning every class.
  if (IS_INTRESOURCE(name)) {
    auto atom = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
    for (auto& [k, c] : g_classes)
      if (c->atom == atom) return c;
    return nullptr;
  }
  auto it = g_classes.find(Lower(name));
  return it == g_classes.end() ? nullptr : it->second;
}

}  // namespace miniwin::user::detail

using namespace miniwin::user::detail;

namespace {
using Guard = std::lock_guard<std::recursive_mutex>;
}  // namespace

ATOM RegisterClass(const WNDCLASS* wc) {
  if (!wc || !wc->lpszClassName) {
    SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    return 0;
  }
  Guard g(Lock());
  // A class registered by atom alone gets an empty name, and so the empty key.
  std::u16string name = IS_INTRESOURCE(wc->lpszClassName) ? std::u16string() : std::u16string(wc->lpszClassName);
  std::u16string key = Lower(name);
  if (g_classes.count(key)) {
    SetLastError(static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    return 0;
  }
  auto c = std::make_shared<WndClass>();
  c->name = name;
  c->atom = g_nextAtom++;
  c->wc = *wc;
  // The name lives in the name field, so the stored copy keeps no pointer to the caller's string;
  // GetClassInfo fills in the caller's argument instead.
  c->wc.lpszClassName = nullptr;
  g_classes[key] = c;
  return c->atom;
}

BOOL UnregisterClass(LPCWSTR className, HINSTANCE) {
  Guard g(Lock());
  auto c = FindClass(className);
  if (!c) return FALSE;
  // Windows of the class keep their shared pointer, so their class data outlives this call.
  g_classes.erase(Lower(c->name));
  return TRUE;
}

BOOL GetClassInfo(HINSTANCE, LPCWSTR className, WNDCLASS* wc) {
  Guard g(Lock());
  auto c = FindClass(className);
  if (!c) {
    SetLastError(static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
    return FALSE;
  }
  if (wc) {
    *wc = c->wc;
    wc->lpszClassName = className;
  }
  return TRUE;
}

int GetClassName(HWND hWnd, LPWSTR buffer, int maxCount) {
  Guard g(Lock());
  Wnd* w = Checked(hWnd);
  if (!w || !buffer || maxCount <= 0) return 0;
  // Copies at most maxCount - 1 characters and always terminates: with maxCount 5 and a
  // 9-character name, 4 are copied.
  int n = std::min<int>(maxCount - 1, static_cast<int>(w->cls->name.size()));
  std::copy_n(w->cls->name.data(), n, buffer);
  buffer[n] = 0;
  return n;
}

// The cursor handle is the name pointer itself; nothing is loaded.
HCURSOR LoadCursor(HINSTANCE, LPCWSTR name) { return reinterpret_cast<HCURSOR>(const_cast<WCHAR*>(name)); }
