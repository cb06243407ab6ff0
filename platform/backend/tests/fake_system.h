// A system backend for tests: each service answers as the test set it, or as the
// OS does when the test left it alone. Installed for the object's lifetime.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/backend/system.h"

namespace miniwin::backend {

class FakeSystem final : public SystemBackend {
 public:
  FakeSystem() : os_(System()) { SetSystemBackend(this); }
  ~FakeSystem() override { SetSystemBackend(nullptr); }
  FakeSystem(const FakeSystem&) = delete;
  FakeSystem& operator=(const FakeSystem&) = delete;

  std::optional<std::string> executable;                      // the program's path
  std::map<std::string, std::optional<std::string>> environment;  // nullopt: unset
  std::function<int(const std::vector<std::string>&, pid_t&)> spawn;

  std::string ExecutablePath() override { return executable ? *executable : os_.ExecutablePath(); }
  void* LoadModule(const std::string& path, std::string& error) override { return os_.LoadModule(path, error); }
  void* ModuleSymbol(void* module, const char* name) override { return os_.ModuleSymbol(module, name); }
  void FreeModule(void* module) override { os_.FreeModule(module); }
  std::string ModuleFileOf(const void* address) override { return os_.ModuleFileOf(address); }
  int Spawn(const std::vector<std::string>& argv, pid_t& pid) override {
    return spawn ? spawn(argv, pid) : os_.Spawn(argv, pid);
  }
  std::string MakePrivateFolder(const std::string& parent, const std::string& prefix) override {
    return os_.MakePrivateFolder(parent, prefix);
  }
  std::optional<std::string> Environment(const char* name) override {
    auto it = environment.find(name);
    return it != environment.end() ? it->second : os_.Environment(name);
  }
  std::string AccountHome() override { return os_.AccountHome(); }

 private:
  SystemBackend& os_;
};

}  // namespace miniwin::backend
