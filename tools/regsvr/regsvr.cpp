// regsvr: registers an in-process server for this user, or for every user of the
// machine with --machine (what installation does), or removes the registration
// with --unregister.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/com/registrar.h"

int main(int argc, char** argv) {
  using miniwin::com::RegistrationScope;
  RegistrationScope scope = RegistrationScope::User;
  bool unregister = false;
  std::string library;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--machine")) scope = RegistrationScope::Machine;
    else if (!std::strcmp(argv[i], "--unregister")) unregister = true;
    else if (argv[i][0] == '-' || !library.empty()) {
      std::fprintf(stderr, "usage: regsvr [--machine] [--unregister] LIBRARY.so\n");
      return 2;
    } else library = argv[i];
  }
  if (library.empty()) {
    std::fprintf(stderr, "usage: regsvr [--machine] [--unregister] LIBRARY.so\n");
    return 2;
  }
  auto result = miniwin::com::RegisterServerLibrary(library, scope, unregister);
  if (FAILED(result.hr)) {
    std::fprintf(stderr, "regsvr: %s\n", result.message.c_str());
    return 1;
  }
  std::printf("regsvr: %s %s (%s)\n", unregister ? "unregistered" : "registered", library.c_str(),
              scope == RegistrationScope::Machine ? "machine-wide" : "for this user");
  return 0;
}
