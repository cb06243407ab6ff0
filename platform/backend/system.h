// The system half of the backend: the few services of the OS that the layer needs
// beyond windows and sound. The running program's own path, loading component
// libraries, starting a viewer, private folders and the user's environment all go
// through here, so that every OS call of the layer sits in one place and a test can
// put a fake of its own in front of them (SetSystemBackend).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace miniwin::backend {

class SystemBackend {
 public:
  virtual ~SystemBackend() = default;

  // The running program's file, absolute; empty when the OS does not tell.
  virtual std::string ExecutablePath() = 0;

  // A shared library loaded from an absolute path, with its symbols kept local;
  // null with the loader's reason in `error`.
  virtual void* LoadModule(const std::string& path, std::string& error) = 0;
  virtual void* ModuleSymbol(void* module, const char* name) = 0;
  virtual void FreeModule(void* module) = 0;
  // The file of the loaded module (program or library) that holds `address`;
  // empty when none does.
  virtual std::string ModuleFileOf(const void* address) = 0;

  // Starts argv[0], looked up on PATH, with argv and this process's environment
  // (descriptors without close-on-exec are inherited). 0 with its process id in
  // `pid`, else the errno that stopped it.
  virtual int Spawn(const std::vector<std::string>& argv, pid_t& pid) = 0;

  // Makes a folder that only this user may enter, named `prefix` and six random
  // characters, inside `parent`; its path, or empty with errno set.
  virtual std::string MakePrivateFolder(const std::string& parent, const std::string& prefix) = 0;

  // An environment variable; nullopt when it is not set.
  virtual std::optional<std::string> Environment(const char* name) = 0;
  // The home folder the password database gives the effective user; empty when none.
  virtual std::string AccountHome() = 0;
};

// The backend in use (chosen as every backend kind is, platform/backend/slot.h):
// the OS's own unless a test installed another.
SystemBackend& System();
// Installs another backend (a test's fake) the caller keeps alive; null restores
// the OS's. The backend must outlive every call made through it. Each program and shared library links
// its own copy of these services, so a backend installed here serves the code
// built into the same program, not the shared registry library's.
void SetSystemBackend(SystemBackend* backend);

}  // namespace miniwin::backend
