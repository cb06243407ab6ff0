#include "platform/help/htmlhelp.h"

#include <chm_lib.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/base/text.h"

extern char** environ;

namespace miniwin::help {
namespace {

namespace fs = std::filesystem;

struct ChmCloser {
  void operator()(chmFile* h) const { chm_close(h); }
};
using Chm = std::unique_ptr<chmFile, ChmCloser>;

// Reads a whole internal file; at most `limit` bytes, so a corrupt size in a
// damaged file cannot make us allocate without bound.
bool ReadObject(chmFile* h, const char* name, std::vector<unsigned char>& out, std::size_t limit = 16u << 20) {
  chmUnitInfo ui{};
  if (chm_resolve_object(h, name, &ui) != CHM_RESOLVE_SUCCESS || ui.length > limit) return false;
  out.resize(static_cast<std::size_t>(ui.length));
  if (ui.length == 0) return true;
  return chm_retrieve_object(h, &ui, out.data(), 0, static_cast<LONGINT64>(ui.length)) ==
         static_cast<LONGINT64>(ui.length);
}

DWORD ReadLE32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (DWORD(p[3]) << 24); }

// The help compiler may store a page by the absolute path it compiled from; the
// page inside the file is the part after the last slash or backslash.
std::string PageName(std::string stored) {
  auto cut = stored.find_last_of("/\\");
  if (cut != std::string::npos) stored.erase(0, cut + 1);
  return stored;
}

bool SafePath(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  for (const auto& part : fs::path(path)) if (part == "..") return false;
  return true;
}

std::mutex g_lock;
Launcher g_launcher;
std::string g_unpacked;  // the private folder of this process, made on first use

void RemoveUnpacked() {
  if (!g_unpacked.empty()) {
    std::error_code ec;
    fs::remove_all(g_unpacked, ec);
  }
}

bool FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string all = path;
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    std::string candidate = all.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Starts a program without waiting for it and without leaving a zombie behind:
// an intermediate child starts it and exits at once.
bool SpawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty() || !FindOnPath(argv[0])) return false;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  // xdg-open and the viewers return quickly or keep running on their own; reap in
  // the background so no zombie is left.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

}  // namespace

std::string TopicForContext(const std::string& chmPath, DWORD context) {
  Chm h(chm_open(chmPath.c_str()));
  if (!h) return {};
  std::vector<unsigned char> ivb, strings;
  if (!ReadObject(h.get(), "/#IVB", ivb) || !ReadObject(h.get(), "/#STRINGS", strings) || ivb.size() < 4) return {};
  // #IVB: a 32-bit byte count, then pairs of (context number, offset in #STRINGS).
  const std::size_t count = std::min<std::size_t>(ReadLE32(ivb.data()), ivb.size() - 4) / 8;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* entry = ivb.data() + 4 + i * 8;
    if (ReadLE32(entry) != context) continue;
    const DWORD offset = ReadLE32(entry + 4);
    if (offset >= strings.size()) return {};
    const auto* begin = reinterpret_cast<const char*>(strings.data()) + offset;
    const std::size_t len = strnlen(begin, strings.size() - offset);
    return PageName(std::string(begin, len));
  }
  return {};
}

bool UnpackTo(const std::string& chmPath, const std::string& folder) {
  Chm h(chm_open(chmPath.c_str()));
  if (!h) return false;
  struct Context {
    std::string folder;
    bool ok = true;
  } ctx{folder};
  auto each = [](chmFile* file, chmUnitInfo* ui, void* p) -> int {
    auto* c = static_cast<Context*>(p);
    std::string name = ui->path;
    if (name.empty() || name.back() == '/' || name[0] != '/') return CHM_ENUMERATOR_CONTINUE;
    if (!SafePath(name.substr(1)) || ui->length > (64u << 20)) {
      c->ok = false;
      return CHM_ENUMERATOR_FAILURE;
    }
    fs::path target = fs::path(c->folder) / name.substr(1);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    std::vector<unsigned char> data(static_cast<std::size_t>(ui->length));
    if (ui->length &&
        chm_retrieve_object(file, ui, data.data(), 0, static_cast<LONGINT64>(ui->length)) !=
            static_cast<LONGINT64>(ui->length)) {
      c->ok = false;
      return CHM_ENUMERATOR_FAILURE;
    }
    std::ofstream out(target, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) c->ok = false;
    return c->ok ? CHM_ENUMERATOR_CONTINUE : CHM_ENUMERATOR_FAILURE;
  };
  if (!chm_enumerate(h.get(), CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES, each, &ctx)) return false;
  return ctx.ok;
}

void SetLauncher(Launcher launcher) {
  std::lock_guard lk(g_lock);
  g_launcher = std::move(launcher);
}

bool ShowContext(const std::string& chmPath, DWORD context) {
  Launcher launch;
  {
    std::lock_guard lk(g_lock);
    launch = g_launcher ? g_launcher : Launcher(SpawnDetached);
  }
  const std::string page = TopicForContext(chmPath, context);
  if (page.empty()) {
    std::fprintf(stderr, "help: %s has no topic for context %u\n", chmPath.c_str(), static_cast<unsigned>(context));
    return false;
  }
  std::string folder;
  {
    std::lock_guard lk(g_lock);
    if (g_unpacked.empty()) {
      std::string tmpl = (fs::temp_directory_path() / "minihelp.XXXXXX").string();
      if (mkdtemp(tmpl.data())) {
        g_unpacked = tmpl;
        std::atexit(RemoveUnpacked);
      }
    }
    folder = g_unpacked;
  }
  if (!folder.empty() && UnpackTo(chmPath, folder) && launch({"xdg-open", "file://" + folder + "/" + page}))
    return true;
  // No browser opener: an installed help viewer shows the whole file.
  for (const char* viewer : {"xchm", "kchmviewer"})
    if (launch({viewer, chmPath})) return true;
  std::fprintf(stderr,
               "help: nothing can show %s: install xdg-utils and a web browser, or a help viewer such as xchm\n",
               chmPath.c_str());
  return false;
}

}  // namespace miniwin::help

HWND HtmlHelp(HWND, LPCWSTR pszFile, UINT uCommand, DWORD_PTR dwData) {
  if (!pszFile) return nullptr;
  const std::string path = miniwin::ToUtf8(miniwin::WideView(pszFile));
  switch (uCommand) {
    case HH_HELP_CONTEXT:
      return miniwin::help::ShowContext(path, static_cast<DWORD>(dwData)) ? reinterpret_cast<HWND>(1) : nullptr;
    case HH_CLOSE_ALL:
      return nullptr;
    default:
      return nullptr;
  }
}
