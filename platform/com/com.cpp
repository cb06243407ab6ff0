/*
 * Creates in-process objects for callers and converts class IDs to and from text. CoCreateInstance
 * asks CoGetClassObject for a class factory, builds the object with it and releases the factory.
 * CoGetClassObject needs the calling thread to have entered an apartment through CoInitializeEx,
 * whose per-thread count lives in t_apartment. It looks up the server library under the current
 * user's registration first and then the machine's. Each library path is loaded once into a
 * process-wide map under g_libraryLock, and the server's DllGetClassObject export is then called.
 * Registrations that are refused are reported on standard error once per distinct message.
 */
#include "platform/com/com.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/backend/system.h"
#include "platform/base/text.h"
#include "platform/reg/registry.h"
#include "platform/reg/trust.h"

namespace {

// The number of nested successful CoInitializeEx calls on this thread, and the model fixed by the
// first of them; a count of 0 means the thread is outside any apartment.
struct Apartment {
  int count = 0;
  DWORD model = 0;
};
thread_local Apartment t_apartment;

// Libraries stay loaded for the life of the process: objects and class factories
// handed out may outlive any bookkeeping of ours, and unloading code that is still
// referenced is the classic way to crash at exit.
std::mutex g_libraryLock;
std::unordered_map<std::string, void*> g_libraries;

// Gives the value of one hex digit in either case, for example u'c' gives 12, or -1 for any other
// character.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads the default value of HKEY_CLASSES_ROOT\path as a string.
HRESULT ReadClassesString(const std::u16string& path, std::u16string& out) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return REGDB_E_CLASSNOTREG;
  // The first query passes no buffer and learns only the type and the byte size, which must be a
  // whole number of UTF-16 units and at most 65536 bytes.
  DWORD type = 0, size = 0;
  LONG s = RegQueryValueEx(key, nullptr, nullptr, &type, nullptr, &size);
  if (s != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || size % 2 || size > 65536) {
    RegCloseKey(key);
    return REGDB_E_CLASSNOTREG;
  }
  std::u16string text(size / 2, u'\0');
  s = RegQueryValueEx(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
  RegCloseKey(key);
  if (s != ERROR_SUCCESS) return REGDB_E_READREGDB;
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  out = std::move(text);
  return S_OK;
}

// Says a line on standard error once per process for each distinct text.
void SayOnce(const std::string& line) {
  static std::mutex lock;
  static std::unordered_set<std::string> said;
  std::lock_guard lk(lock);
  // insert reports true only for text not seen before, so a repeated line is dropped.
  if (said.insert(line).second) std::fprintf(stderr, "miniwin: %s\n", line.c_str());
}

// The library registered for clsid under root\Software\Classes, if it may be
// loaded: an absolute path to a file that exists and that only its owner and root
// can change. Anything else counts as not registered there.
std::string UsableServerPath(HKEY root, const std::u16string& clsidText, const char* where) {
  HKEY key = nullptr;
  const std::u16string path = u"Software\\Classes\\CLSID\\" + clsidText + u"\\InprocServer32";
  if (RegOpenKeyEx(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  DWORD type = 0, size = 0;
  LONG s = RegQueryValueEx(key, nullptr, nullptr, &type, nullptr, &size);
  std::u16string text;
  if (s == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) && size % 2 == 0 && size <= 65536) {
    text.assign(size / 2, u'\0');
    s = RegQueryValueEx(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
    // If the value changed size between the two reads, the text is cleared and the entry counts as
    // not registered.
    if (s != ERROR_SUCCESS || size != text.size() * 2) text.clear();
  }
  RegCloseKey(key);
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  // A zero left inside the value after trailing zeros are stripped rejects the entry.
  if (text.find(u'\0') != std::u16string::npos) return {};
  const std::string file = miniwin::ToUtf8(text);
  if (file.empty() || file[0] != '/') return {};
  // WhyUntrusted gives an empty string for an acceptable file; any reason it gives is reported and
  // the path is refused.
  if (std::string why = miniwin::reg::WhyUntrusted(file); !why.empty()) {
    SayOnce("not loading " + file + " (registered " + where + "): " + why);
    return {};
  }
  return file;
}

}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD coInit) {
  if (t_apartment.count > 0) {
    // A nested call asking for the other model fails and leaves the count unchanged. For example,
    // MULTITHREADED twice gives count 2 and S_FALSE; APARTMENTTHREADED after that gives
    // RPC_E_CHANGED_MODE and the count stays 2.
    if (t_apartment.model != coInit) return RPC_E_CHANGED_MODE;
    ++t_apartment.count;
    return S_FALSE;
  }
  t_apartment.count = 1;
  t_apartment.model = coInit;
  return S_OK;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  // Calls made at count 0 are ignored, so the count never goes negative.
  if (t_apartment.count > 0) --t_apartment.count;
}

int StringFromGUID2(REFGUID g, LPOLESTR buffer, int cchMax) {
  if (!buffer || cchMax < 39) return 0;
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  // Copies 38 ASCII characters plus snprintf's terminating zero, widening each one.
  for (int i = 0; i < 39; ++i) buffer[i] = static_cast<OLECHAR>(text[i]);
  return 39;
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
  if (!clsid) return E_INVALIDARG;
  std::u16string_view s = miniwin::WideView(text);
  // The index of the first digit of each of the 16 hex pairs in the 38-character form, skipping
  // the braces and the dashes at 9, 14, 19 and 24.
  static constexpr int kDigitsAt[] = {1,  3,  5,  7,  10, 12, 15, 17, 20, 22, 25, 27, 29, 31, 33, 35};
  if (s.size() != 38 || s[0] != u'{' || s[37] != u'}' || s[9] != u'-' || s[14] != u'-' || s[19] != u'-' ||
      s[24] != u'-')
    return CO_E_CLASSSTRING;
  BYTE bytes[16];
  for (int i = 0; i < 16; ++i) {
    int hi = HexValue(s[kDigitsAt[i]]), lo = HexValue(s[kDigitsAt[i] + 1]);
    if (hi < 0 || lo < 0) return CO_E_CLASSSTRING;
    bytes[i] = static_cast<BYTE>(hi * 16 + lo);
  }
  GUID g;
  // The first fields are read big-endian from the text; for example, "{12345678-..." gives Data1
  // 0x12345678.
  g.Data1 = (DWORD(bytes[0]) << 24) | (DWORD(bytes[1]) << 16) | (DWORD(bytes[2]) << 8) | bytes[3];
  g.Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  *clsid = g;
  return S_OK;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) {
  if (!progId || !clsid) return E_INVALIDARG;
  std::u16string text;
  if (HRESULT hr = ReadClassesString(std::u16string(miniwin::WideView(progId)) + u"\\CLSID", text); FAILED(hr))
    return CO_E_CLASSSTRING;
  return CLSIDFromString(text.c_str(), clsid);
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, LPVOID, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (t_apartment.count == 0) return CO_E_NOTINITIALIZED;
  // Only in-process servers are supported; any other context is reported as not registered.
  if (!(clsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  OLECHAR name[39];
  StringFromGUID2(clsid, name, 39);
  // Drops the terminator written at index 38.
  const std::u16string clsidText(name, 38);
  // The user's registration wins; one that is missing, unreadable, names a library
  // that is gone or that others could change, leaves the machine's to serve.
  std::string file = UsableServerPath(HKEY_CURRENT_USER, clsidText, "for this user");
  if (file.empty()) file = UsableServerPath(HKEY_LOCAL_MACHINE, clsidText, "for the machine");
  if (file.empty()) return REGDB_E_CLASSNOTREG;
  void* lib = nullptr;
  {
    // Lookup and load happen under one lock, so concurrent callers never load the same path twice;
    // the failure reason from LoadModule is not used.
    std::lock_guard lk(g_libraryLock);
    auto it = g_libraries.find(file);
    if (it != g_libraries.end()) {
      lib = it->second;
    } else {
      std::string why;
      lib = miniwin::backend::System().LoadModule(file, why);
      if (!lib) return CO_E_DLLNOTFOUND;
      g_libraries[file] = lib;
    }
  }
  auto getClassObject =
      reinterpret_cast<PFN_DllGetClassObject>(miniwin::backend::System().ModuleSymbol(lib, "DllGetClassObject"));
  if (!getClassObject) return CO_E_ERRORINDLL;
  return getClassObject(clsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, clsContext, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  // Guards against a server that reports success but returns no factory.
  if (!factory) return E_UNEXPECTED;
  hr = factory->CreateInstance(outer, riid, ppv);
  factory->Release();
  return hr;
}
