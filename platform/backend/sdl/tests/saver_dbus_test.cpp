// Where the session bus is looked for, and a request without a usable bus: no
// hold, no hang, no end of the program.
#include "platform/backend/sdl/saver_dbus.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace mb = miniwin::backend;

namespace {

// Sets or clears an environment variable for one scope.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvVar() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

class SessionBus : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/saver-dbus-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    unlink((dir + "/bus").c_str());
    rmdir(dir.c_str());
  }
  // A listening socket at dir/bus that never answers.
  int Listen() {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = dir + "/bus";
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(listen(fd, 4), 0);
    return fd;
  }
  std::string dir;
};

TEST_F(SessionBus, AddressFromTheEnvironmentThenThePerUserSocket) {
  {
    EnvVar a("DBUS_SESSION_BUS_ADDRESS", "unix:path=/somewhere/bus");
    EnvVar r("XDG_RUNTIME_DIR", dir.c_str());
    EXPECT_EQ(mb::SessionSaverInhibitor::SessionBusAddress(), "unix:path=/somewhere/bus");
  }
  EnvVar a("DBUS_SESSION_BUS_ADDRESS", "");
  {
    EnvVar r("XDG_RUNTIME_DIR", dir.c_str());
    EXPECT_EQ(mb::SessionSaverInhibitor::SessionBusAddress(), "") << "no socket there";
    std::ofstream(dir + "/bus") << "not a socket";
    EXPECT_EQ(mb::SessionSaverInhibitor::SessionBusAddress(), "") << "a plain file is not a bus";
    unlink((dir + "/bus").c_str());
    int fd = Listen();
    EXPECT_EQ(mb::SessionSaverInhibitor::SessionBusAddress(), "unix:path=" + dir + "/bus");
    close(fd);
  }
  EnvVar r("XDG_RUNTIME_DIR", nullptr);
  EXPECT_EQ(mb::SessionSaverInhibitor::SessionBusAddress(), "");
}

// A bus that is gone, or a socket that never speaks the bus's protocol: the
// request is dropped within the reply timeout and the program goes on.
TEST_F(SessionBus, WithoutAUsableBusNothingIsHeld) {
  {
    EnvVar a("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir + "/nothing").c_str());
    mb::SessionSaverInhibitor saver("test");
    saver.Set(true);
    EXPECT_FALSE(saver.Held());
    saver.Set(false);
  }
  int fd = Listen();
  EnvVar a("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir + "/bus").c_str());
  mb::SessionSaverInhibitor saver("test");
  saver.Set(true);
  EXPECT_FALSE(saver.Held());
  close(fd);
}

}  // namespace
