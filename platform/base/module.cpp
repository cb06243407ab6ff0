// The running program's own path, as the system backend gives it, and the data
// files found from it.

#include <algorithm>
#include <string>
#include <vector>

#include "platform/backend/files.h"
#include "platform/backend/system.h"
#include "platform/base/datapath.h"
#include "platform/base/text.h"
#include "platform/base/winbase.h"

#ifndef MINI_DATA_FROM_EXE
#define MINI_DATA_FROM_EXE ""
#endif

// The program is the only module the layer hands out (its resource handle), so
// every handle names it.
DWORD GetModuleFileName(HMODULE, LPWSTR buffer, DWORD size) {
  std::string path = miniwin::backend::System().ExecutablePath();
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

namespace miniwin {

namespace {

// Folds "." and ".." parts of an absolute path, so the paths given to libraries
// (fontconfig keeps them as given) are canonical.
std::string Normal(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

}  // namespace

std::vector<std::string> DataFolders() {
  std::string exe = miniwin::backend::System().ExecutablePath();
  if (exe.empty()) return {};
  std::vector<std::string> folders{exe.substr(0, exe.rfind('/'))};
  const std::string installed = MINI_DATA_FROM_EXE;
  if (!installed.empty()) folders.push_back(Normal(folders[0] + "/" + installed));
  return folders;
}

std::string DataFilePath(std::string_view name) {
  std::string p(name);
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.empty()) return p;
  if (p[0] == '/') return Normal(p);
  const std::vector<std::string> folders = DataFolders();
  if (folders.empty()) return {};
  for (const auto& folder : folders) {
    const std::string candidate = Normal(folder + "/" + p);
    if (backend::Inspect(candidate)) return candidate;
  }
  return Normal(folders[0] + "/" + p);
}

}  // namespace miniwin
