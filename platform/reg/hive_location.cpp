// Where the hives are kept. The user's lies in the user's configuration folder,
// taken from the environment only where it leads to a folder of the effective
// user; the machine's is fixed by the build or found under the prefix this library
// is installed in.

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/backend/files.h"
#include "platform/backend/system.h"
#include "platform/reg/hive.h"

// The machine hive: MINI_MACHINE_REGISTRY when the build fixed it; otherwise found
// under the prefix this library is installed in (MINI_REG_LIBDIR below it), or
// MINI_MACHINE_REGISTRY_DEFAULT for a library that is not installed (a build tree).
#ifndef MINI_MACHINE_REGISTRY
#define MINI_MACHINE_REGISTRY ""
#endif
#ifndef MINI_REG_LIBDIR
#define MINI_REG_LIBDIR "lib/mini"
#endif
#ifndef MINI_MACHINE_REGISTRY_DEFAULT
#define MINI_MACHINE_REGISTRY_DEFAULT "/usr/local/var/lib/miniwin/registry.db"
#endif

namespace miniwin::reg {
namespace detail {

std::optional<std::string>& AccountHomeOverride() {
  static std::optional<std::string> home;
  return home;
}

// The effective user's home from the password database.
std::string AccountHome() {
  if (AccountHomeOverride()) return *AccountHomeOverride();
  return backend::System().AccountHome();
}

// True when path, or the nearest folder above it that exists, belongs to the
// effective user: what we would create there would be in a place of our own.
bool OwnedByMe(std::string path) {
  while (!path.empty() && path[0] == '/') {
    if (const std::optional<backend::FileInfo> st = backend::Inspect(path)) return st->owner == backend::EffectiveUser();
    if (errno != ENOENT) return false;
    const std::size_t cut = path.rfind('/');
    path = cut == 0 ? "/" : path.substr(0, cut);
  }
  return false;
}

// The user's configuration folder: XDG_CONFIG_HOME, else $HOME/.config, each only
// where it leads to a folder of the effective user. Run with another user's
// environment (su without "-", sudo -E), those point into that user's home, which
// this process must neither read registrations from nor write into; the home in
// the password database is used then.
std::string ConfigFolder() {
  std::string rejected;
  auto consider = [&](const char* variable, const std::string& folder) {
    if (OwnedByMe(folder)) return true;
    if (rejected.empty()) rejected = std::string(variable) + " (" + folder + ")";
    return false;
  };
  auto absolute = [](const std::optional<std::string>& folder) { return folder && !folder->empty() && (*folder)[0] == '/'; };
  auto& system = backend::System();
  const std::optional<std::string> xdg = system.Environment("XDG_CONFIG_HOME"), home = system.Environment("HOME");
  std::string chosen;
  if (absolute(xdg) && consider("XDG_CONFIG_HOME", *xdg))
    chosen = *xdg;
  else if (absolute(home) && consider("HOME", *home + "/.config"))
    chosen = *home + "/.config";
  else if (const std::string account = AccountHome(); !account.empty() && account[0] == '/' &&
                                                      consider("the account's home", account + "/.config"))
    chosen = account + "/.config";
  if (!rejected.empty())
    std::fprintf(stderr, "miniwin: %s belongs to another user; %s\n", rejected.c_str(),
                 chosen.empty() ? "this user's registry is not used"
                                : ("this user's registry is kept in " + chosen + "/miniwin").c_str());
  return chosen;
}

std::string UserHivePath() {
  const std::string base = ConfigFolder();
  return base.empty() ? std::string() : base + "/miniwin/registry.db";
}

namespace {

// The folder this library was loaded from.
std::string OwnFolder() {
  const std::string file = backend::System().ModuleFileOf(reinterpret_cast<const void*>(&OwnFolder));
  if (file.empty() || file[0] != '/') return {};
  return file.substr(0, file.rfind('/'));
}

}  // namespace
}  // namespace detail

using namespace detail;

std::string MachineHiveFor(const std::string& libraryFolder, const std::string& libdir, const std::string& fallback) {
  const std::string tail = "/" + libdir;
  if (libdir.empty() || libraryFolder.size() < tail.size() ||
      libraryFolder.compare(libraryFolder.size() - tail.size(), tail.size(), tail) != 0)
    return fallback;
  const std::string prefix = libraryFolder.substr(0, libraryFolder.size() - tail.size());
  // State of a /usr installation lives in /var, as for every other package.
  const std::string state = (prefix == "/usr" || prefix.empty()) ? "/var" : prefix + "/var";
  return state + "/lib/miniwin/registry.db";
}

std::string InstalledMachineHive() {
  if (*MINI_MACHINE_REGISTRY) return MINI_MACHINE_REGISTRY;
  return MachineHiveFor(OwnFolder(), MINI_REG_LIBDIR, MINI_MACHINE_REGISTRY_DEFAULT);
}

namespace detail {

std::string MachineHivePath() {
  if (auto p = backend::System().Environment("MINIWIN_MACHINE_REGISTRY"); p && !p->empty()) return *p;
  return InstalledMachineHive();
}

}  // namespace detail
}  // namespace miniwin::reg
