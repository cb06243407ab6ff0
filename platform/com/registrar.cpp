/*
 * Loads a server library and runs its own DllRegisterServer or DllUnregisterServer while
 * HKEY_CLASSES_ROOT is redirected to Software\Classes under the chosen scope's root. It returns an
 * HRESULT plus one readable line. The path is resolved and passed through WhyUntrusted before
 * anything is loaded. Each early return frees whatever was acquired before it.
 */
#include "platform/com/registrar.h"


#include <cstdio>

#include "platform/backend/files.h"
#include "platform/backend/system.h"
#include "platform/com/comabi.h"
#include "platform/reg/registry.h"
#include "platform/reg/trust.h"

namespace miniwin::com {

namespace {
// Formats an HRESULT as eight uppercase hex digits; E_FAIL, for example, gives "0x80004005", ten
// characters plus the terminator.
std::string HexCode(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}
}  // namespace

RegistrarResult RegisterServerLibrary(const std::string& libraryPath, RegistrationScope scope, bool unregister) {
  const std::string absolute = miniwin::backend::RealPath(libraryPath);
  // An empty resolved path is reported as a file that cannot be found, with the path as the caller
  // gave it.
  if (absolute.empty()) return {E_INVALIDARG, "cannot find " + libraryPath};
  // Registering runs the library's code, and loading it later would too.
  if (std::string why = miniwin::reg::WhyUntrusted(absolute); !why.empty())
    return {E_ACCESSDENIED, "not registering " + absolute + ": " + why};
  auto& system = miniwin::backend::System();
  std::string why;
  void* lib = system.LoadModule(absolute, why);
  if (!lib) return {CO_E_DLLNOTFOUND, "cannot load " + absolute + ": " + why};
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto fn = reinterpret_cast<PFN_DllRegisterServer>(system.ModuleSymbol(lib, entry));
  if (!fn) {
    system.FreeModule(lib);
    return {CO_E_ERRORINDLL, absolute + " has no " + entry};
  }
  HKEY classes = nullptr;
  HKEY root = scope == RegistrationScope::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  LONG s = RegCreateKeyEx(root, u"Software\\Classes", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                          &classes, nullptr);
  if (s != ERROR_SUCCESS) {
    system.FreeModule(lib);
    return {REGDB_E_WRITEREGDB, "cannot open the " + std::string(scope == RegistrationScope::Machine ? "machine's" : "user's") +
                                    " registry (status " + std::to_string(s) + ")"};
  }
  // Every write the entry point makes to HKEY_CLASSES_ROOT lands in the scope's Software\Classes.
  // The override is lifted and the key closed before FreeModule, once no call into the library
  // remains.
  RegOverridePredefKey(HKEY_CLASSES_ROOT, classes);
  HRESULT hr = fn();
  RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
  RegCloseKey(classes);
  system.FreeModule(lib);
  // A failure keeps the entry point's own HRESULT and names the entry point that returned it.
  if (FAILED(hr)) return {hr, std::string(entry) + " failed with " + HexCode(hr)};
  return {hr, {}};
}

}  // namespace miniwin::com
