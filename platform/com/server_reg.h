// What an in-process server writes into HKEY_CLASSES_ROOT to make one class
// creatable by ProgID, and how it removes it again. Header-only, so a server needs
// only the registry library and the system services; the registrar decides whether HKEY_CLASSES_ROOT means
// the user's or the machine's classes.
#pragma once

#include <string>

#include "platform/backend/system.h"
#include "platform/base/text.h"
#include "platform/com/comabi.h"
#include "platform/reg/registry.h"

namespace miniwin::com {

inline std::u16string GuidText(REFGUID g) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::u16string s = u"{";
  auto put = [&](unsigned long long v, int digits) {
    for (int i = digits - 1; i >= 0; --i) s += static_cast<char16_t>(kHex[(v >> (4 * i)) & 0xF]);
  };
  put(g.Data1, 8);
  s += u'-';
  put(g.Data2, 4);
  s += u'-';
  put(g.Data3, 4);
  s += u'-';
  put(g.Data4[0], 2);
  put(g.Data4[1], 2);
  s += u'-';
  for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
  return s + u'}';
}

// Writes a key's default string value, creating the key.
inline LONG WriteDefaultString(const std::u16string& path, const std::u16string& value) {
  HKEY key = nullptr;
  LONG s = RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                          nullptr, &key, nullptr);
  if (s != ERROR_SUCCESS) return s;
  s = RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                    static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
  return s;
}

// The absolute path of the shared library that contains `anyFunctionInIt`.
inline std::u16string LibraryPathOf(const void* anyFunctionInIt) {
  const std::string file = backend::System().ModuleFileOf(anyFunctionInIt);
  if (file.empty() || file[0] != '/') return {};
  return ToUtf16(file);
}

inline HRESULT RegisterInprocServer(REFCLSID clsid, const std::u16string& progId, const std::u16string& description,
                                    const std::u16string& libraryPath) {
  if (libraryPath.empty() || libraryPath[0] != u'/') return SELFREG_E_CLASS;
  const std::u16string clsidKey = u"CLSID\\" + GuidText(clsid);
  LONG s = WriteDefaultString(progId, description);
  if (s == ERROR_SUCCESS) s = WriteDefaultString(progId + u"\\CLSID", GuidText(clsid));
  if (s == ERROR_SUCCESS) s = WriteDefaultString(clsidKey, description);
  if (s == ERROR_SUCCESS) s = WriteDefaultString(clsidKey + u"\\ProgID", progId);
  if (s == ERROR_SUCCESS) s = WriteDefaultString(clsidKey + u"\\InprocServer32", libraryPath);
  return s == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

// Removes both keys; a class that was not registered is not an error.
inline HRESULT UnregisterInprocServer(REFCLSID clsid, const std::u16string& progId) {
  const std::u16string clsidKey = u"CLSID\\" + GuidText(clsid);
  LONG a = RegDeleteTree(HKEY_CLASSES_ROOT, progId.c_str());
  LONG b = RegDeleteTree(HKEY_CLASSES_ROOT, clsidKey.c_str());
  bool ok = (a == ERROR_SUCCESS || a == ERROR_FILE_NOT_FOUND) && (b == ERROR_SUCCESS || b == ERROR_FILE_NOT_FOUND);
  return ok ? S_OK : SELFREG_E_CLASS;
}

}  // namespace miniwin::com
