// What the help module's two halves share: reading the help file (help_file.cpp)
// and showing its pages (htmlhelp.cpp).
#pragma once

#include <unistd.h>

namespace miniwin::help::detail {

// An open file descriptor, closed when it goes.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  explicit operator bool() const { return fd >= 0; }
};

}  // namespace miniwin::help::detail
