// The system services on Linux: /proc for the program's path, the dynamic loader,
// posix_spawnp, mkdtemp, the environment and the password database.
#include <dlfcn.h>
#include <pwd.h>
#include <spawn.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/backend/slot.h"
#include "platform/backend/system.h"

// posix_spawnp below passes this, so a spawned program gets the current environment.
extern char** environ;

namespace miniwin::backend {
namespace {

class PosixSystem final : public SystemBackend {
 public:
  std::string ExecutablePath() override {
    std::string buf(256, '\0');
    for (;;) {
      // readlink neither ends the name with a null nor reports a cut. A result that fills the
      // buffer may be cut, so the loop asks again with double the room: a 300-byte path first
      // returns 256, then 300 from 512.
      const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
      if (n < 0) return {};
      if (static_cast<std::size_t>(n) < buf.size()) {
        buf.resize(static_cast<std::size_t>(n));
        return buf;
      }
      buf.resize(buf.size() * 2);  // possibly cut: ask again with room to spare
    }
  }

  void* LoadModule(const std::string& path, std::string& error) override {
    // RTLD_NOW resolves every symbol at load, so a missing one fails here and not at a later call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char* why = dlerror();
      error = why ? why : "the loader gave no reason";
    }
    return module;
  }
  void* ModuleSymbol(void* module, const char* name) override { return dlsym(module, name); }
  void FreeModule(void* module) override { dlclose(module); }
  std::string ModuleFileOf(const void* address) override {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return {};
    return info.dli_fname;
  }

  int Spawn(const std::vector<std::string>& argv, pid_t& pid) override {
    if (argv.empty()) return EINVAL;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Returns 0 or an error number rather than setting errno; posix_spawnp does not change the
    // strings despite the cast, and searches PATH when the name has no slash.
    return posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  }

  std::string MakePrivateFolder(const std::string& parent, const std::string& prefix) override {
    std::string path = parent + "/" + prefix + "XXXXXX";
    // mkdtemp replaces the six X's in place and creates the folder with mode 0700.
    return mkdtemp(path.data()) ? path : std::string();
  }

  std::optional<std::string> Environment(const char* name) override {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  }

  std::string AccountHome() override {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    // Looks up the effective user in the password database; HOME is not read.
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !pw.pw_dir) return {};
    return pw.pw_dir;
  }
};

std::shared_ptr<SystemBackend> ChooseSystem() {
  static PosixSystem os;
  return Lasting<SystemBackend>(os);
}

BackendSlot<SystemBackend>& Slot() {
  // The function-local static is built once, on the first call, even with several threads calling.
  static BackendSlot<SystemBackend> slot(ChooseSystem);
  return slot;
}

}  // namespace

SystemBackend& System() { return *Slot().Get(); }
void SetSystemBackend(SystemBackend* backend) { Slot().Install(backend); }

}  // namespace miniwin::backend
