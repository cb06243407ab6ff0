// Registering and unregistering an in-process server: loads the library, points
// HKEY_CLASSES_ROOT at the user's or the machine's classes and calls the server's
// own DllRegisterServer or DllUnregisterServer.
#pragma once

#include <string>

#include "platform/base/winerror.h"

namespace miniwin::com {

enum class RegistrationScope { User, Machine };

struct RegistrarResult {
  HRESULT hr = S_OK;
  std::string message;  // empty on success; otherwise one readable line
};

RegistrarResult RegisterServerLibrary(const std::string& libraryPath, RegistrationScope scope, bool unregister);

}  // namespace miniwin::com
