#include "platform/backend/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace miniwin::backend {
namespace {

constexpr std::size_t kBufferBytes = 1 << 18;

// The temporary file being written, removed when the process is interrupted or ended
// (a day of click track is 7.6 GB); one at a time.
char g_temp[PATH_MAX + 32];
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[3];

void RemoveTempAndEnd(int sig) {
  if (g_temp[0]) unlink(g_temp);
  signal(sig, SIG_DFL);
  raise(sig);
}

void GuardTemp(const std::string& name) {
  if (name.size() >= sizeof g_temp) return;
  std::memcpy(g_temp, name.c_str(), name.size() + 1);
  struct sigaction sa {};
  sa.sa_handler = RemoveTempAndEnd;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < 3; ++i) {
    sigaction(kEndSignals[i], nullptr, &g_previous[i]);
    if (g_previous[i].sa_handler == SIG_DFL) sigaction(kEndSignals[i], &sa, nullptr);  // nohup's SIG_IGN stays
  }
}

void UnguardTemp() {
  if (!g_temp[0]) return;
  for (int i = 0; i < 3; ++i)
    if (g_previous[i].sa_handler == SIG_DFL) sigaction(kEndSignals[i], &g_previous[i], nullptr);
  g_temp[0] = '\0';
}

std::string Folder(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// True when the link sits in /proc: /proc/self/fd/1 and its like name an open file of
// some process (a pipe, a terminal, a redirected file), not a place in a folder.
bool InProc(const std::string& link) {
  char real[PATH_MAX];
  if (!realpath(Folder(link).c_str(), real)) return false;
  return std::strncmp(real, "/proc/", 6) == 0;
}

struct Target {
  std::string path;            // after every link
  std::optional<struct stat> st;  // nothing: the file does not exist yet
  bool descriptor = false;     // a process's file descriptor (/dev/stdout): write in place
};

// Follows symbolic links one at a time, so that a link to a file that does not exist
// yet still names the place to create it.
Target Resolve(const std::string& given) {
  std::string path = given;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return {path, std::nullopt};
      throw OutputError(given + ": cannot create: " + std::strerror(errno));
    }
    if (!S_ISLNK(st.st_mode)) return {path, st};
    if (InProc(path)) {
      if (stat(path.c_str(), &st) != 0) throw OutputError(given + ": cannot create: " + std::strerror(errno));
      return {given, st, true};
    }
    std::vector<char> to(PATH_MAX + 1);
    const ssize_t n = readlink(path.c_str(), to.data(), to.size() - 1);
    if (n < 0) throw OutputError(given + ": cannot create: " + std::strerror(errno));
    const std::string next(to.data(), static_cast<std::size_t>(n));
    path = next[0] == '/' ? next : Folder(path) + "/" + next;
  }
  throw OutputError(given + ": cannot create: " + std::strerror(ELOOP));
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
  if (path.empty()) throw OutputError("an empty output file name");
  const Target t = Resolve(path);
  target_ = t.path;
  if (t.st && (t.descriptor || S_ISFIFO(t.st->st_mode) || S_ISCHR(t.st->st_mode))) {
    // Written where it is: a FIFO's reader or a device takes the bytes as they come.
    fd_ = open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (S_ISREG(t.st->st_mode) ? O_TRUNC : 0));
    if (fd_ < 0) throw OutputError(path + ": cannot create: " + std::strerror(errno));
    buffer_.reserve(kBufferBytes);
    return;
  }
  if (t.st && S_ISDIR(t.st->st_mode)) throw OutputError(path + ": is a folder, not a file");
  if (t.st && !S_ISREG(t.st->st_mode))
    throw OutputError(path + ": is neither a file, a FIFO nor a character device; not written");
  if (t.st) {
    keepOwner_ = true;
    uid_ = t.st->st_uid;
    gid_ = t.st->st_gid;
    mode_ = t.st->st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode_ = 0666 & ~mask;
  }
  std::string name = target_ + ".partial.XXXXXX";
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) throw OutputError(path + ": cannot create: " + std::strerror(errno));
  temp_ = name;
  GuardTemp(temp_);
  buffer_.reserve(kBufferBytes);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) close(fd_);
  if (!temp_.empty()) unlink(temp_.c_str());
  UnguardTemp();
}

void OutputFile::Fail(const std::string& what, int error) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
  UnguardTemp();
  throw OutputError(path_ + ": " + what + ": " + std::strerror(error));
}

void OutputFile::Flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("cannot write", n < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

void OutputFile::Write(const void* data, std::size_t bytes) {
  if (fd_ < 0) throw OutputError(path_ + ": cannot write: " + std::strerror(EBADF));
  const auto* p = static_cast<const unsigned char*>(data);
  while (bytes > 0) {
    const std::size_t n = std::min(bytes, kBufferBytes - buffer_.size());
    buffer_.insert(buffer_.end(), p, p + n);
    p += n;
    bytes -= n;
    if (buffer_.size() == kBufferBytes) Flush();
  }
}

void OutputFile::Commit() {
  if (fd_ < 0) throw OutputError(path_ + ": cannot write: " + std::strerror(EBADF));
  Flush();
  if (!temp_.empty()) {
    // Owner first: changing it clears the set-id bits that the mode then restores.
    if (keepOwner_ && fchown(fd_, uid_, gid_) != 0) {
      // Not allowed to give the file to its owner: keep at least its group where we
      // may; otherwise it stays ours, which is all an ordinary user can do.
      if (fchown(fd_, static_cast<uid_t>(-1), gid_) != 0) {
      }
    }
    if (fchmod(fd_, mode_) != 0) Fail("cannot set the mode", errno);
    if (fsync(fd_) != 0) Fail("cannot write", errno);
  }
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) {
    const int e = errno;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
    throw OutputError(path_ + ": cannot write: " + std::strerror(e));
  }
  if (!temp_.empty()) {
    if (rename(temp_.c_str(), target_.c_str()) != 0) {
      const int e = errno;
      unlink(temp_.c_str());
      temp_.clear();
      throw OutputError(path_ + ": cannot write: " + std::strerror(e));
    }
    temp_.clear();
  }
  UnguardTemp();
}

}  // namespace miniwin::backend
