// The running program's own path, read from /proc/self/exe.
#include <unistd.h>

#include <string>

#include "platform/base/text.h"
#include "platform/base/winbase.h"

namespace {

// The link's target, however long it is; empty when it cannot be read.
std::string ExecutablePath() {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);  // possibly cut: ask again with room to spare
  }
}

}  // namespace

// The program is the only module the layer hands out (its resource handle), so
// every handle names it.
DWORD GetModuleFileName(HMODULE, LPWSTR buffer, DWORD size) {
  std::string path = ExecutablePath();
  if (path.empty()) {
    SetLastError(static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    return 0;
  }
  if (!buffer || size == 0) {
    SetLastError(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    return 0;
  }
  std::u16string wide = miniwin::ToUtf16(path);
  if (wide.size() >= size) {
    wide.copy(buffer, size - 1);
    buffer[size - 1] = u'\0';
    SetLastError(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    return size;
  }
  wide.copy(buffer, wide.size());
  buffer[wide.size()] = u'\0';
  SetLastError(0);
  return static_cast<DWORD>(wide.size());
}
