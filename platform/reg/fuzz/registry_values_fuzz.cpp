// Registry values of any type and size, as a damaged or hand-edited hive holds
// them, read the ways the programs read them: the stored window position, the
// class a ProgID names, and a plain query into a buffer of a given size.
//
// Input: byte 0 picks the value (even: the position's "Left", odd: a ProgID's
// CLSID), byte 1 the query buffer's size (0-255), bytes 2-5 the value's type
// (little-endian), the rest its data.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mini/shell/WindowPosStore.h"
#include "platform/com/com.h"
#include "platform/reg/registry.h"

namespace {

std::string g_folder;

// One private folder for the process's hives, made on the first input and removed
// when the process ends.
void SetUpOnce() {
  static bool done = [] {
    char tmpl[] = "/tmp/regfuzz.XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    g_folder = tmpl;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(g_folder, ignored);
    });
    setenv("XDG_CONFIG_HOME", tmpl, 1);
    setenv("MINIWIN_MACHINE_REGISTRY", (std::string(tmpl) + "/machine.db").c_str(), 1);
    miniwin::reg::ResetForTesting();
    return true;
  }();
  (void)done;
}

void Set(const char16_t* path, const char16_t* name, DWORD type, const std::vector<BYTE>& data) {
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    abort();
  RegSetValueEx(key, name, 0, type, data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size()));
  RegCloseKey(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 6 || size > 4096) return 0;
  SetUpOnce();
  const bool position = (bytes[0] & 1) == 0;
  const std::size_t bufferSize = bytes[1];
  DWORD type = 0;
  std::memcpy(&type, bytes + 2, 4);
  const std::vector<BYTE> data(bytes + 6, bytes + size);
  const char16_t* path = position ? u"Halvern\\MINITonaro\\Position" : u"Software\\Classes\\fuzz.Prog.1\\CLSID";
  const char16_t* name = position ? u"Left" : nullptr;
  Set(path, name, type, data);

  if (position) {
    CWindowPosStore store(kTonaroKeyWord);
    store.m_nLeft = 7;
    store.Load();
    // A value that is not a 4-byte REG_DWORD leaves the coordinate as it was.
    if ((type != REG_DWORD || data.size() != 4) && store.m_nLeft != 7) abort();
  } else {
    CLSID clsid{};
    CLSIDFromProgID(u"fuzz.Prog.1", &clsid);
  }

  // A query into a buffer of exactly bufferSize bytes never writes past it.
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    std::vector<BYTE> buffer(bufferSize);
    DWORD got = static_cast<DWORD>(bufferSize), t = 0;
    LONG s = RegQueryValueEx(key, name, nullptr, &t, buffer.empty() ? nullptr : buffer.data(), &got);
    if (s == ERROR_SUCCESS && (got != data.size() || t != type)) abort();
    if (s == ERROR_MORE_DATA && got != data.size()) abort();
    RegCloseKey(key);
  }
  return 0;
}
