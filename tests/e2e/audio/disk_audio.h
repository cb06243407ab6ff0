// Helpers for tests that run SDL's disk audio driver: a private folder for its
// files, and raw 16-bit sample files in and out.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/windef.h"

namespace e2e {

// Chooses SDL's disk driver for this process; must run before SDL's audio starts.
inline void UseDiskDriver() { setenv("SDL_AUDIODRIVER", "disk", 1); }

// A folder of its own, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mini-audio-XXXXXX").string();
    if (mkdtemp(tmpl.data())) m_path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  std::string File(const char* name) const { return (std::filesystem::path(m_path) / name).string(); }
  bool Ok() const { return !m_path.empty(); }

 private:
  std::string m_path;
};

inline void WriteSamples(const std::string& path, const std::vector<SHORT>& s) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size() * sizeof(SHORT)));
}

inline std::vector<SHORT> ReadSamples(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<SHORT> s(bytes.size() / sizeof(SHORT));
  std::memcpy(s.data(), bytes.data(), s.size() * sizeof(SHORT));
  return s;
}

}  // namespace e2e
