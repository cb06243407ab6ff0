#include "platform/help/htmlhelp.h"

#include <chm_lib.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

#include "platform/backend/system.h"
#include "platform/base/text.h"

namespace miniwin::help {
namespace {

using namespace std::chrono_literals;

// The private folders' names: the prefix, then six random characters.
constexpr char kFolderPrefix[] = "mini-help.";
// A viewer still running after this long is taken to show the page: browsers that
// xdg-open starts in the foreground run until they are closed.
constexpr auto kGrace = 3s;
// Bounds on what one help file may unpack, so a damaged or hostile file cannot
// fill the disk.
constexpr std::uint64_t kMaxEntryBytes = 64u << 20;
constexpr std::uint64_t kMaxTotalBytes = 256u << 20;
constexpr std::size_t kMaxEntries = 20000;
constexpr std::size_t kMaxDepth = 32;
// The entries that describe the compressed section.
constexpr std::string_view kResetTableName =
    "::DataSpace/Storage/MSCompressed/Transform/{7FC28940-9D31-11D0-9B27-00A0C91E9C7C}/InstanceData/ResetTable";
constexpr std::string_view kControlName = "::DataSpace/Storage/MSCompressed/ControlData";
constexpr std::string_view kContentName = "::DataSpace/Storage/MSCompressed/Content";

struct ChmCloser {
  void operator()(chmFile* h) const { chm_close(h); }
};
using Chm = std::unique_ptr<chmFile, ChmCloser>;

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

std::uint32_t U32(const std::vector<unsigned char>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
std::uint64_t U64(const std::vector<unsigned char>& b, std::size_t at) {
  return U32(b, at) | (std::uint64_t(U32(b, at + 4)) << 32);
}

// One of the directory's variable-length numbers, read only inside [p, end).
bool EncInt(const unsigned char*& p, const unsigned char* end, std::uint64_t& v) {
  v = 0;
  for (int i = 0; i < 9 && p < end; ++i) {
    const unsigned char c = *p++;
    v = (v << 7) | (c & 0x7F);
    if (!(c & 0x80)) return true;
  }
  return false;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Where one of the directory's entries lies: its section (0 = stored as is) and
// its place and length inside that section.
struct EntrySpan {
  bool found = false;
  std::uint64_t section = 0, offset = 0, length = 0;
};

// chmlib divides by, allocates from and copies with the numbers of the compressed
// section's reset table and control data without checking them: a block length of
// 0 or of gigabytes, a window smaller than a block, or a reset interval that works
// out to no blocks at all crash it (a division by zero, a copy past its window) or
// exhaust memory, and chm_open already reads compressed data. When the three entries
// that switch compression on are all present, their numbers must be those of
// the format: LZX frames of 32 KiB, a window of 32 KiB to 2 MiB, and a reset
// interval of whole half-windows, at least one.
bool CompressionIsSound(const EntrySpan& resetTable, const EntrySpan& control, const EntrySpan& content,
                        const std::function<bool(std::uint64_t, std::size_t, std::vector<unsigned char>&)>& read) {
  // chmlib turns compression on unless one of them is missing or marked compressed
  // (section 1); any other section number counts as stored at its offset.
  const auto stored = [](const EntrySpan& e) { return e.found && e.section != 1; };
  if (!stored(resetTable) || !stored(control) || !stored(content)) return true;
  std::vector<unsigned char> rt, cd;
  if (!read(resetTable.offset, 0x28, rt) || U32(rt, 0) != 2 || U64(rt, 0x20) != 0x8000) return false;
  if (control.length < 0x1C || control.length > 0x100 || !read(control.offset, 0x1C, cd)) return false;
  if (std::memcmp(cd.data() + 4, "LZXC", 4) != 0) return false;
  const std::uint32_t version = U32(cd, 8);
  if (version != 1 && version != 2) return false;
  const std::uint64_t scale = version == 2 ? 0x8000 : 1;
  const std::uint64_t resetInterval = U32(cd, 0x0C) * scale, window = U32(cd, 0x10) * scale;
  const std::uint64_t windowsPerReset = U32(cd, 0x14);
  if (window < (1u << 15) || window > (1u << 21) || (window & (window - 1)) != 0) return false;
  if (resetInterval == 0 || resetInterval > 0xFFFFFFFFu || resetInterval % (window / 2) != 0) return false;
  const std::uint64_t blocks = resetInterval / (window / 2) * windowsPerReset;
  return blocks >= 1 && blocks <= 0xFFFFFFFFu;
}

// chmlib trusts a help file's directory: a chain of listing chunks that loops, or
// index chunks that lead back to themselves, make it loop for ever (chm_open
// itself looks names up), and a name longer than its buffer or an entry that runs
// past its chunk make it read or write out of bounds. The directory is checked
// here first, and a file whose directory is not sound is not handed to chmlib.
bool DirectoryIsSound(const std::string& path) {
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st{};
  if (!fd || fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  std::vector<unsigned char> b;
  auto readAt = [&](std::uint64_t at, std::size_t n, std::vector<unsigned char>& out) {
    if (at > size || n > size - at) return false;
    out.resize(n);
    return pread(fd.fd, out.data(), n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
  };
  if (!readAt(0, 0x58, b) || std::memcmp(b.data(), "ITSF", 4) != 0) return false;
  const std::uint64_t dirOffset = U64(b, 0x48), dirLength = U64(b, 0x50);
  // Section 0 follows the directory, unless a version 3 header says where it is.
  std::uint64_t dataOffset = dirOffset + dirLength;
  if (U32(b, 4) >= 3 && U32(b, 8) >= 0x60) {
    std::vector<unsigned char> v3;
    if (!readAt(0, 0x60, v3)) return false;
    dataOffset = U64(v3, 0x58);
  }
  EntrySpan resetTable, control, content;
  if (!readAt(dirOffset, 0x54, b) || std::memcmp(b.data(), "ITSP", 4) != 0 || U32(b, 8) != 0x54) return false;
  const std::uint32_t blockLen = U32(b, 0x10);
  const auto root = static_cast<std::int32_t>(U32(b, 0x1C));
  const auto head = static_cast<std::int32_t>(U32(b, 0x20));
  if (blockLen < 0x20 || blockLen > 65536 || dirLength < 0x54 || dirOffset > size - 0x54) return false;
  const std::uint64_t first = dirOffset + 0x54;
  const std::uint64_t chunks = std::min((dirLength - 0x54) / blockLen, (size - first) / blockLen);
  if (chunks == 0 || chunks > (1u << 20)) return false;
  std::vector<unsigned char> c;
  auto chunk = [&](std::int64_t i) {
    return i >= 0 && static_cast<std::uint64_t>(i) < chunks && readAt(first + i * blockLen, blockLen, c);
  };
  // Every entry of a chunk lies inside it: (name length, name, numbers...).
  // The listing's entries are noted by name for the compression check.
  auto entriesFit = [&](std::size_t headerLen, int numbers) {
    const std::uint32_t freeSpace = U32(c, 4);
    if (freeSpace > blockLen - headerLen) return false;
    const unsigned char* p = c.data() + headerLen;
    const unsigned char* end = c.data() + blockLen - freeSpace;
    while (p < end) {
      std::uint64_t len = 0, v[3] = {};
      if (!EncInt(p, end, len) || len > 512 || len > static_cast<std::uint64_t>(end - p)) return false;
      const std::string_view name(reinterpret_cast<const char*>(p), static_cast<std::size_t>(len));
      p += len;
      for (int k = 0; k < numbers; ++k)
        if (!EncInt(p, end, v[k])) return false;
      if (numbers != 3) continue;
      // chmlib looks names up without regard to case; a second entry of the same
      // name could be the one it finds, so one is all a sound file has.
      EntrySpan* span = SameName(name, kResetTableName) ? &resetTable
                        : SameName(name, kControlName)  ? &control
                        : SameName(name, kContentName)  ? &content
                                                        : nullptr;
      if (span && span->found) return false;
      if (span) *span = {true, v[0], v[1], v[2]};
    }
    return true;
  };
  std::vector<char> seen(chunks, 0);
  for (std::int64_t i = head; i != -1;) {
    if (!chunk(i) || seen[i] || std::memcmp(c.data(), "PMGL", 4) != 0 || !entriesFit(0x14, 3)) return false;
    seen[i] = 1;
    i = static_cast<std::int32_t>(U32(c, 0x10));
  }
  // The index: every way down from the root ends at a listing chunk within a few
  // steps (real files have one or two levels).
  std::vector<std::pair<std::int64_t, int>> todo{{root <= -1 ? head : root, 0}};
  std::vector<char> indexSeen(chunks, 0);
  while (!todo.empty()) {
    const auto [i, depth] = todo.back();
    todo.pop_back();
    if (!chunk(i) || std::memcmp(c.data(), "PMGI", 4) != 0) continue;  // a leaf, or chmlib gives up there
    if (depth > 16 || !entriesFit(0x08, 1)) return false;
    if (indexSeen[i]) continue;
    indexSeen[i] = 1;
    const unsigned char* p = c.data() + 8;
    const unsigned char* end = c.data() + blockLen - U32(c, 4);
    while (p < end) {
      std::uint64_t len = 0, page = 0;
      EncInt(p, end, len);
      p += len;
      EncInt(p, end, page);
      todo.emplace_back(static_cast<std::int64_t>(page), depth + 1);
    }
  }
  auto readStored = [&](std::uint64_t offset, std::size_t n, std::vector<unsigned char>& out) {
    return dataOffset <= size && offset <= size - dataOffset && readAt(dataOffset + offset, n, out);
  };
  return CompressionIsSound(resetTable, control, content, readStored);
}

// Opens a help file whose directory is sound.
chmFile* OpenChm(const std::string& path) { return DirectoryIsSound(path) ? chm_open(path.c_str()) : nullptr; }

DWORD ReadLE32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (DWORD(p[3]) << 24); }

// The help compiler may store a page by the absolute path it compiled from; the
// page inside the file is the part after the last slash or backslash.
std::string PageName(std::string stored) {
  auto cut = stored.find_last_of("/\\");
  if (cut != std::string::npos) stored.erase(0, cut + 1);
  if (stored == "." || stored == "..") return {};
  return stored;
}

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

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes everything inside the folder open at `dirFd`, never following a link.
void ClearFolder(int dirFd, int depth = 0) {
  int listing = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (listing < 0) return;
  DIR* dir = fdopendir(listing);
  if (!dir) {
    close(listing);
    return;
  }
  rewinddir(dir);
  while (dirent* e = readdir(dir)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    struct stat st{};
    if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth < 64) {
        Fd sub(openat(dirFd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub) ClearFolder(sub.fd, depth + 1);
      }
      unlinkat(dirFd, e->d_name, AT_REMOVEDIR);
    } else {
      unlinkat(dirFd, e->d_name, 0);
    }
  }
  closedir(dir);
}

// Removes the folder `name` in `parentFd` if it is still the one open at `fd`.
bool RemoveFolder(int parentFd, const char* name, int fd) {
  struct stat mine{}, there{};
  if (fstat(fd, &mine) != 0) return false;
  ClearFolder(fd);
  if (fstatat(parentFd, name, &there, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(mine, there)) return false;
  return unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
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
    const char* dir = tmpdir->c_str();
    struct stat st{};
    if (lstat(dir, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_uid == geteuid() || st.st_uid == 0) &&
        (!(st.st_mode & (S_IWGRP | S_IWOTH)) || (st.st_mode & S_ISVTX))) {
      std::string d = dir;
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
  int fd = -1;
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
  if (f.fd < 0) return false;
  struct stat mine{}, there{};
  return fstat(f.fd, &mine) == 0 && mine.st_nlink > 0 && lstat(f.path.c_str(), &there) == 0 && SameFile(mine, there);
}

void RemoveAtExit() {
  // A viewer that was started may not have read the pages yet: its folder stays
  // and is removed at a later start, once nothing holds its lock.
  Folder& f = S().folder;
  if (f.fd < 0 || f.viewerStarted) return;
  Fd parent(open(Parent(f.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent) RemoveFolder(parent.fd, Leaf(f.path).c_str(), f.fd);
}

bool MakeFolder(Folder& f) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::string path = backend::System().MakePrivateFolder(TempParent(), kFolderPrefix);
    if (path.empty()) return false;
    Fd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) continue;
    // Another instance's clean-up takes the lock only while it removes a folder it
    // found unlocked: once we hold it, the folder is ours until we end.
    if (flock(fd.fd, LOCK_EX) != 0) continue;
    Folder made{path, fd.fd, {}, false};
    struct stat st{};
    if (!FolderStillOurs(made) || fstat(fd.fd, &st) != 0 || st.st_uid != geteuid()) continue;
    static bool once = (std::atexit(RemoveAtExit), true);
    (void)once;
    if (f.fd >= 0) close(f.fd);
    f = made;
    fd.fd = -1;
    return true;
  }
  return false;
}

bool FindOnPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  const std::optional<std::string> path = backend::System().Environment("PATH");
  if (!path) return false;
  const std::string& all = *path;
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    std::string dir = all.substr(start, end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    struct stat st{};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) return true;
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
  int inherited = -1;
  if (S().folder.fd >= 0) inherited = fcntl(S().folder.fd, F_DUPFD, 3);
  pid_t pid = 0;
  const int rc = backend::System().Spawn(argv, pid);
  if (inherited >= 0) close(inherited);
  if (rc != 0) return Launch::Missing;
  const auto deadline = std::chrono::steady_clock::now() + kGrace;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Launch::Shown : Launch::Failed;
    if (r < 0) return Launch::Failed;
    if (std::chrono::steady_clock::now() >= deadline || Stopping()) break;
    std::this_thread::sleep_for(20ms);
  }
  // Still running: it shows the page. Reap it when it ends, so no zombie is left.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return Launch::Shown;
}

bool RunningPrivileged() { return geteuid() == 0 || geteuid() != getuid(); }

// Writes one entry below `dirFd`; a reason when it is left out.
const char* WriteEntry(chmFile* file, chmUnitInfo* ui, int dirFd, const std::vector<std::string>& parts) {
  std::vector<std::unique_ptr<Fd>> opened;
  int at = dirFd;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (mkdirat(at, parts[i].c_str(), 0700) != 0 && errno != EEXIST) return "its folder cannot be made";
    auto sub = std::make_unique<Fd>(openat(at, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!*sub) return "its folder is not a folder";
    at = sub->fd;
    opened.push_back(std::move(sub));
  }
  const char* leaf = parts.back().c_str();
  Fd out(openat(at, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) return errno == EEXIST ? "a file of that name is already there" : "it cannot be written";
  std::vector<unsigned char> chunk(64 * 1024);
  std::uint64_t done = 0;
  while (done < ui->length) {
    const auto want = static_cast<LONGINT64>(std::min<std::uint64_t>(chunk.size(), ui->length - done));
    const LONGINT64 got = chm_retrieve_object(file, ui, chunk.data(), done, want);
    bool ok = got > 0;
    for (LONGINT64 put = 0; ok && put < got;) {
      const ssize_t n = write(out.fd, chunk.data() + put, static_cast<std::size_t>(got - put));
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      put += n > 0 ? n : 0;
    }
    if (!ok) {
      unlinkat(at, leaf, 0);
      return got > 0 ? "it cannot be written" : "its data is damaged";
    }
    done += static_cast<std::uint64_t>(got);
  }
  return nullptr;
}

}  // namespace

std::string TopicForContext(const std::string& chmPath, DWORD context) {
  Chm h(OpenChm(chmPath));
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

EntryPlace PlaceOfEntry(std::string_view name) {
  EntryPlace place;
  auto refuse = [&](const char* why) {
    place.parts.clear();
    place.refused = why;
    return place;
  };
  if (name.empty() || name[0] != '/') return refuse("not a page of the help file");
  name.remove_prefix(1);
  if (!name.empty() && name[0] == '/') return refuse("its name is an absolute path");
  if (name.find('\0') != std::string_view::npos) return refuse("its name holds a NUL");
  while (!name.empty()) {
    const std::size_t cut = name.find('/');
    const std::string_view part = name.substr(0, cut);
    name = cut == std::string_view::npos ? std::string_view() : name.substr(cut + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return refuse("its name leads out of the folder (\"..\")");
    if (part.size() > 255) return refuse("a part of its name is too long");
    place.parts.emplace_back(part);
    if (place.parts.size() > kMaxDepth) return refuse("its name is nested too deep");
  }
  if (place.parts.empty()) return refuse("its name names no file");
  return place;
}

UnpackReport UnpackInto(const std::string& chmPath, int dirFd) {
  UnpackReport report;
  Chm h(OpenChm(chmPath));
  if (!h) return report;
  report.opened = true;
  struct Context {
    int dirFd;
    UnpackReport* report;
    std::uint64_t total = 0;
    std::size_t seen = 0;
  } ctx{dirFd, &report};
  auto each = [](chmFile* file, chmUnitInfo* ui, void* p) -> int {
    auto* c = static_cast<Context*>(p);
    if (++c->seen > kMaxEntries) {
      c->report->skipped.push_back("the remaining entries: too many entries");
      return CHM_ENUMERATOR_SUCCESS;
    }
    const std::string name(ui->path, strnlen(ui->path, sizeof ui->path));
    // Pages only: no folders, and none of the file's own tables ("/#...", "/$...",
    // "::DataSpace/...").
    if ((ui->flags & (CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES)) != (CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES))
      return CHM_ENUMERATOR_CONTINUE;
    auto skip = [&](const char* why) {
      c->report->skipped.push_back(name + ": " + why);
      return CHM_ENUMERATOR_CONTINUE;
    };
    const EntryPlace place = PlaceOfEntry(name);
    if (place.refused) return skip(place.refused);
    if (ui->length > kMaxEntryBytes || c->total + ui->length > kMaxTotalBytes) return skip("it is too large");
    if (const char* why = WriteEntry(file, ui, c->dirFd, place.parts)) return skip(why);
    c->total += ui->length;
    ++c->report->written;
    return CHM_ENUMERATOR_CONTINUE;
  };
  chm_enumerate(h.get(), CHM_ENUMERATE_ALL, each, &ctx);
  return report;
}

UnpackReport UnpackTo(const std::string& chmPath, const std::string& folder) {
  Fd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return {};
  return UnpackInto(chmPath, fd.fd);
}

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
    privileged = S().privileged ? S().privileged : std::function<bool()>(RunningPrivileged);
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
  struct stat st{};
  const bool reuse = FolderStillOurs(folder) && folder.unpackedFrom == chmPath &&
                     fstatat(folder.fd, page.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
  if (!reuse && MakeFolder(folder)) {
    const UnpackReport report = UnpackInto(chmPath, folder.fd);
    for (const auto& s : report.skipped)
      std::fprintf(stderr, "help: left out of %s: %s\n", chmPath.c_str(), s.c_str());
    folder.unpackedFrom = chmPath;
  }
  const bool unpacked = FolderStillOurs(folder) &&
                        fstatat(folder.fd, page.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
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
    Fd parentFd(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd) continue;
    int listing = fcntl(parentFd.fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!dir) {
      if (listing >= 0) close(listing);
      continue;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
      const std::string_view name = e->d_name;
      if (name.size() == std::strlen(kFolderPrefix) + 6 && name.starts_with(kFolderPrefix)) names.emplace_back(name);
    }
    closedir(dir);
    for (const auto& name : names) {
      struct stat st{};
      if (fstatat(parentFd.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
          st.st_uid != geteuid())
        continue;
      Fd fd(openat(parentFd.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      // A running instance, or a viewer it started, holds the lock.
      if (!fd || flock(fd.fd, LOCK_EX | LOCK_NB) != 0) continue;
      if (RemoveFolder(parentFd.fd, name.c_str(), fd.fd)) ++removed;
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
