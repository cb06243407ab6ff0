// Showing the help: the help file's pages unpacked into a private folder of this
// process, then opened in the first viewer that works, on a worker thread; the
// folder lives until the viewer has read it. Reading the file is in help_file.cpp.
#include "platform/help/htmlhelp.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/backend/files.h"
#include "platform/backend/system.h"
#include "platform/base/text.h"

namespace miniwin::help {
namespace {

using backend::FileHandle;
using backend::FileInfo;

using namespace std::chrono_literals;

// The private folders' names: the prefix, then six random characters.
constexpr char kFolderPrefix[] = "mini-help.";
// A viewer still running after this long is taken to show the page: browsers that
// xdg-open starts in the foreground run until they are closed.
constexpr auto kGrace = 3s;

// A file URL for a path: everything but unreserved characters and "/" escaped.
std::string FileUrl(const std::string& path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}

std::string Parent(const std::string& path) {
  auto cut = path.rfind('/');
  return cut == 0 ? "/" : path.substr(0, cut);
}

std::string Leaf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Where the private folder is made: TMPDIR when it is a real folder of this user
// (or root's) that nobody else can rename entries in, else /tmp. A root process run
// with a user's environment thus never makes its folder where that user rules.
std::string TempParent() {
  const std::optional<std::string> tmpdir = backend::System().Environment("TMPDIR");
  if (tmpdir && !tmpdir->empty() && (*tmpdir)[0] == '/') {
    const std::optional<FileInfo> st = backend::Inspect(*tmpdir, backend::Links::DontFollow);
    if (st && st->directory && (st->owner == backend::EffectiveUser() || st->owner == 0) &&
        (!(st->writableByGroup || st->writableByOthers) || st->sticky)) {
      std::string d = *tmpdir;
      while (d.size() > 1 && d.back() == '/') d.pop_back();
      return d;
    }
  }
  return "/tmp";
}

// The process's private folder, held open and locked from its making to the end
// of the process.
struct Folder {
  std::string path;
  FileHandle fd;
  std::string unpackedFrom;  // the help file whose pages it holds
  bool viewerStarted = false;
};

struct State {
  std::mutex lock;  // guards the seams
  Launcher launcher;
  std::function<bool()> privileged;

  std::mutex request;  // one request at a time; guards `folder`
  Folder folder;

  std::mutex queueLock;
  std::condition_variable queueChanged;
  std::deque<std::function<void()>> queue;
  bool busy = false;
  unsigned generation = 0;  // StopPending moves it on; requests of an older one end early
  bool workerStarted = false;
};

// The generation of the request this thread runs, on the worker thread.
thread_local std::optional<unsigned> t_generation;

// Never destroyed: the worker thread and viewers' reapers may outlive static
// destruction at exit.
State& S() {
  static State* s = new State;
  return *s;
}

bool FolderStillOurs(const Folder& f) {
  if (!f.fd) return false;
  const std::optional<FileInfo> mine = backend::Inspect(f.fd);
  const std::optional<FileInfo> there = backend::Inspect(f.path, backend::Links::DontFollow);
  return mine && mine->links > 0 && there && mine->SameFileAs(*there);
}

void RemoveAtExit() {
  // A viewer that was started may not have read the pages yet: its folder stays
  // and is removed at a later start, once nothing holds its lock.
  Folder& f = S().folder;
  if (!f.fd || f.viewerStarted) return;
  const FileHandle parent = backend::OpenFolder(Parent(f.path));
  if (parent) backend::RemoveFolderIn(parent, Leaf(f.path), f.fd);
}

bool MakeFolder(Folder& f) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::string path = backend::System().MakePrivateFolder(TempParent(), kFolderPrefix);
    if (path.empty()) return false;
    FileHandle fd = backend::OpenFolder(path, backend::Links::DontFollow);
    if (!fd) continue;
    // Another instance's clean-up takes the lock only while it removes a folder it
    // found unlocked: once we hold it, the folder is ours until we end.
    if (!backend::Lock(fd, /*wait=*/true)) continue;
    Folder made{path, std::move(fd), {}, false};
    const std::optional<FileInfo> st = backend::Inspect(made.fd);
    if (!FolderStillOurs(made) || !st || st->owner != backend::EffectiveUser()) continue;
    static bool once = (std::atexit(RemoveAtExit), true);
    (void)once;
    f = std::move(made);
    return true;
  }
  return false;
}

bool FindOnPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return backend::IsExecutable(program);
  const std::optional<std::string> path = backend::System().Environment("PATH");
  if (!path) return false;
  const std::string& all = *path;
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    std::string dir = all.substr(start, end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    const std::optional<FileInfo> st = backend::Inspect(candidate);
    if (st && st->regular && backend::IsExecutable(candidate)) return true;
    start = end + 1;
  }
  return false;
}

bool Stopping() {
  if (!t_generation) return false;
  std::lock_guard lk(S().queueLock);
  return *t_generation != S().generation;
}

// Starts a viewer and waits for its exit status up to the grace period. The viewer
// inherits a descriptor of the private folder, and with it the folder's lock, so
// the folder is not removed while the viewer runs.
Launch SpawnAndWatch(const std::vector<std::string>& argv) {
  if (argv.empty() || !FindOnPath(argv[0])) return Launch::Missing;
  pid_t pid = 0;
  int rc = 0;
  {
    const FileHandle inherited = backend::InheritableCopy(S().folder.fd);
    rc = backend::System().Spawn(argv, pid);
  }
  if (rc != 0) return Launch::Missing;
  const auto deadline = std::chrono::steady_clock::now() + kGrace;
  for (;;) {
    switch (backend::PollChild(pid)) {
      case backend::ChildState::Succeeded: return Launch::Shown;
      case backend::ChildState::Failed: return Launch::Failed;
      case backend::ChildState::Running: break;
    }
    if (std::chrono::steady_clock::now() >= deadline || Stopping()) break;
    std::this_thread::sleep_for(20ms);
  }
  // Still running: it shows the page. Reap it when it ends, so no zombie is left.
  backend::ReapWhenDone(pid);
  return Launch::Shown;
}

}  // namespace

void SetLauncher(Launcher launcher) {
  std::lock_guard lk(S().lock);
  S().launcher = std::move(launcher);
}

void SetPrivilegedCheck(std::function<bool()> check) {
  std::lock_guard lk(S().lock);
  S().privileged = std::move(check);
}

Outcome ShowContext(const std::string& chmPath, DWORD context) {
  Launcher launch;
  std::function<bool()> privileged;
  {
    std::lock_guard lk(S().lock);
    launch = S().launcher ? S().launcher : Launcher(SpawnAndWatch);
    privileged = S().privileged ? S().privileged : std::function<bool()>(backend::RunningPrivileged);
  }
  Outcome out;
  out.file = chmPath;
  const std::string page = TopicForContext(chmPath, context);
  if (page.empty()) {
    out.kind = Outcome::NoTopic;
    out.message = "The help file " + chmPath + " cannot be read, or it has no page for this window.";
    std::fprintf(stderr, "help: %s has no topic for context %u\n", chmPath.c_str(), static_cast<unsigned>(context));
    return out;
  }

  std::lock_guard request(S().request);
  Folder& folder = S().folder;
  // The pages are unpacked once into a folder of our own; a folder that has gone
  // (a temp cleaner) or holds another file's pages is replaced by a new one.
  auto pageThere = [&] {
    const std::optional<FileInfo> st = backend::InspectIn(folder.fd, page);
    return st && st->regular;
  };
  const bool reuse = FolderStillOurs(folder) && folder.unpackedFrom == chmPath && pageThere();
  if (!reuse && MakeFolder(folder)) {
    const UnpackReport report = UnpackInto(chmPath, folder.fd);
    for (const auto& s : report.skipped)
      std::fprintf(stderr, "help: left out of %s: %s\n", chmPath.c_str(), s.c_str());
    folder.unpackedFrom = chmPath;
  }
  const bool unpacked = FolderStillOurs(folder) && pageThere();
  if (unpacked) out.file = folder.path + "/" + page;

  if (privileged()) {
    out.kind = Outcome::NotAsRoot;
    out.message = "Help is not opened in a web browser while the program runs as root.\n\nOpen this file by hand:\n" +
                  out.file;
    std::fprintf(stderr, "help: not starting a browser as root; open %s by hand\n", out.file.c_str());
    return out;
  }

  std::vector<std::vector<std::string>> viewers;
  if (unpacked) {
    const std::string url = FileUrl(out.file);
    viewers = {{"xdg-open", url},         {"gio", "open", url}, {"sensible-browser", url},
               {"x-www-browser", url},    {"firefox", url},     {"chromium", url}};
  }
  // Help viewers read the compiled file itself.
  viewers.push_back({"xchm", chmPath});
  viewers.push_back({"kchmviewer", chmPath});
  std::string failed;
  for (const auto& argv : viewers) {
    const Launch r = launch(argv);
    if (r != Launch::Missing) folder.viewerStarted = true;
    if (r == Launch::Shown) {
      out.kind = Outcome::Shown;
      out.viewer = argv[0];
      return out;
    }
    if (r == Launch::Failed) failed += (failed.empty() ? "" : ", ") + argv[0];
  }
  out.kind = Outcome::NoViewer;
  out.message = std::string(failed.empty() ? "No program to show the help is installed."
                                           : "No program could show the help (" + failed + " failed).") +
                "\n\nOpen this file in a web browser by hand:\n" + out.file;
  std::fprintf(stderr, "help: nothing could show the help%s; open %s by hand\n",
               failed.empty() ? "" : (" (" + failed + " failed)").c_str(), out.file.c_str());
  return out;
}

void ShowContextAsync(const std::string& chmPath, DWORD context, std::function<void(const Outcome&)> done) {
  State& s = S();
  std::lock_guard lk(s.queueLock);
  s.queue.push_back([chmPath, context, done = std::move(done), generation = s.generation] {
    t_generation = generation;
    Outcome out = ShowContext(chmPath, context);
    if (done && !Stopping()) done(out);
    t_generation.reset();
  });
  if (!s.workerStarted) {
    s.workerStarted = true;
    std::thread([] {
      State& st = S();
      std::unique_lock lk(st.queueLock);
      for (;;) {
        st.queueChanged.wait(lk, [&] { return !st.queue.empty(); });
        auto job = std::move(st.queue.front());
        st.queue.pop_front();
        st.busy = true;
        lk.unlock();
        job();
        lk.lock();
        st.busy = false;
        st.queueChanged.notify_all();
      }
    }).detach();
  }
  s.queueChanged.notify_all();
}

void WaitForPending() {
  State& s = S();
  std::unique_lock lk(s.queueLock);
  s.queueChanged.wait(lk, [&] { return s.queue.empty() && !s.busy; });
}

void StopPending() {
  std::lock_guard lk(S().queueLock);
  ++S().generation;
  S().queueChanged.notify_all();
}

int RemoveStaleFolders() {
  int removed = 0;
  std::vector<std::string> parents{TempParent()};
  if (parents[0] != "/tmp") parents.push_back("/tmp");
  for (const auto& parent : parents) {
    const FileHandle parentFd = backend::OpenFolder(parent);
    if (!parentFd) continue;
    for (const std::string& name : backend::ListFolder(parentFd)) {
      if (name.size() != std::strlen(kFolderPrefix) + 6 || !name.starts_with(kFolderPrefix)) continue;
      const std::optional<FileInfo> st = backend::InspectIn(parentFd, name);
      if (!st || !st->directory || st->owner != backend::EffectiveUser()) continue;
      const FileHandle fd = backend::OpenFolderIn(parentFd, name);
      // A running instance, or a viewer it started, holds the lock.
      if (!fd || !backend::Lock(fd, /*wait=*/false)) continue;
      if (backend::RemoveFolderIn(parentFd, name, fd)) ++removed;
    }
  }
  return removed;
}

std::string PrivateFolder() {
  std::lock_guard request(S().request);
  return S().folder.path;
}

}  // namespace miniwin::help

HWND HtmlHelp(HWND, LPCWSTR pszFile, UINT uCommand, DWORD_PTR dwData) {
  if (!pszFile) return nullptr;
  const std::string path = miniwin::ToUtf8(miniwin::WideView(pszFile));
  switch (uCommand) {
    case HH_HELP_CONTEXT:
      if (path.empty()) return nullptr;
      miniwin::help::ShowContextAsync(path, static_cast<DWORD>(dwData), nullptr);
      return reinterpret_cast<HWND>(1);
    case HH_CLOSE_ALL:
      return nullptr;
    default:
      return nullptr;
  }
}
