// Files, folders, processes and accounts on Linux: open/openat with close-on-exec
// and O_NOFOLLOW where a name could be swapped, flock, waitpid, and the account
// databases through their re-entrant calls.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/backend/files.h"

namespace miniwin::backend {
namespace {

FileInfo InfoOf(const struct stat& st) {
  FileInfo info;
  info.directory = S_ISDIR(st.st_mode);
  info.regular = S_ISREG(st.st_mode);
  info.link = S_ISLNK(st.st_mode);
  info.owner = st.st_uid;
  info.group = st.st_gid;
  info.writableByGroup = (st.st_mode & S_IWGRP) != 0;
  info.writableByOthers = (st.st_mode & S_IWOTH) != 0;
  info.sticky = (st.st_mode & S_ISVTX) != 0;
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.links = static_cast<std::uint64_t>(st.st_nlink);
  info.device = st.st_dev;
  info.inode = st.st_ino;
  return info;
}

// O_DIRECTORY makes the open fail on anything but a folder, and O_CLOEXEC keeps the descriptor out
// of programs started later.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Removes everything under the folder by names relative to its descriptor, never by full paths.
// Subfolders are entered through OpenFolderIn, which uses O_NOFOLLOW, so a link put in a folder's
// place is not descended. Failures are ignored. Past depth 64 a folder is not entered, and its
// AT_REMOVEDIR unlink then fails unless it is already empty.
void ClearFolderAt(const FileHandle& folder, int depth) {
  for (const std::string& name : ListFolder(folder)) {
    const std::optional<FileInfo> info = InspectIn(folder, name);
    // The entry vanished between the listing and this check, so it is skipped.
    if (!info) continue;
    if (info->directory) {
      if (depth < 64) {
        const FileHandle sub = OpenFolderIn(folder, name);
        if (sub) ClearFolderAt(sub, depth + 1);
      }
      // InspectIn does not follow links, so a link to a folder is not a directory here and is
      // unlinked itself by the branch below.
      unlinkat(folder.get(), name.c_str(), AT_REMOVEDIR);
    } else {
      unlinkat(folder.get(), name.c_str(), 0);
    }
  }
}

}  // namespace

// Checking for self-move keeps the descriptor from being closed and then taken over again.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) close(fd_);
}

std::optional<FileInfo> Inspect(const std::string& path, Links links) {
  struct stat st{};
  // With lstat a link reports itself, so FileInfo::link can be true only on this path or through
  // InspectIn.
  const int rc = links == Links::Follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
  if (rc != 0) return std::nullopt;
  return InfoOf(st);
}

std::optional<FileInfo> Inspect(const FileHandle& file) {
  struct stat st{};
  if (!file || fstat(file.get(), &st) != 0) return std::nullopt;
  return InfoOf(st);
}

std::optional<FileInfo> InspectIn(const FileHandle& folder, const std::string& name) {
  struct stat st{};
  if (!folder || fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return InfoOf(st);
}

// realpath with a null buffer allocates the result, which the unique_ptr frees; failure gives an
// empty string.
std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
  return real ? std::string(real.get()) : std::string();
}

// access checks the real user and group, not the effective ones.
bool IsExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

uid_t EffectiveUser() { return geteuid(); }

// True for root or a set-user-id run, where the effective user differs from the real one.
bool RunningPrivileged() { return geteuid() == 0 || geteuid() != getuid(); }

std::string UserName(uid_t user) {
  std::vector<char> buf(4096);
  passwd pw{};
  passwd* found = nullptr;
  // A 4096-byte buffer too small for the entry makes getpwuid_r fail, and an empty name is
  // returned.
  if (getpwuid_r(user, &pw, buf.data(), buf.size(), &found) != 0 || !found || !pw.pw_name) return {};
  return pw.pw_name;
}

std::optional<GroupEntry> LookUpGroup(gid_t group) {
  std::vector<char> buf(16384);
  struct group gr{};
  struct group* found = nullptr;
  if (getgrgid_r(group, &gr, buf.data(), buf.size(), &found) != 0 || !found || !gr.gr_name) return std::nullopt;
  GroupEntry entry{gr.gr_name, {}};
  for (char** m = gr.gr_mem; m && *m; ++m) entry.members.emplace_back(*m);
  return entry;
}

FileHandle OpenForReading(const std::string& path) {
  // With O_NOCTTY, opening a terminal does not make it the process's controlling terminal.
  return FileHandle(open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
}

FileHandle OpenFolder(const std::string& path, Links links) {
  return FileHandle(open(path.c_str(), kFolderFlags | (links == Links::DontFollow ? O_NOFOLLOW : 0)));
}

FileHandle OpenFolderIn(const FileHandle& folder, const std::string& name) {
  if (!folder) return FileHandle();
  return FileHandle(openat(folder.get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
}

bool MakeFolderIn(const FileHandle& folder, const std::string& name, mode_t mode) {
  // EEXIST counts as success even when the existing entry is not a folder.
  return folder && (mkdirat(folder.get(), name.c_str(), mode) == 0 || errno == EEXIST);
}

// Creates every folder before each '/' but not the last component. For "/a/b/c" the search starts
// at 1, past the root slash, and makes "/a" and then "/a/b". An existing entry is accepted.
bool MakeParentFolders(const std::string& path, mode_t mode) {
  for (std::size_t pos = 1; (pos = path.find('/', pos)) != std::string::npos; ++pos) {
    const std::string dir = path.substr(0, pos);
    if (mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  return true;
}

FileHandle CreateFile(const std::string& path, mode_t mode) {
  // O_EXCL fails if the name exists in any form, a dangling link included, so only a new file is
  // ever opened.
  return FileHandle(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
}

FileHandle CreateFileIn(const FileHandle& folder, const std::string& name, mode_t mode) {
  if (!folder) return FileHandle();
  return FileHandle(openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
}

bool RemoveFileIn(const FileHandle& folder, const std::string& name) {
  return folder && unlinkat(folder.get(), name.c_str(), 0) == 0;
}

// Returns the byte count, 0 at end of file, or -1 on error; a signal interruption is retried.
long ReadSome(const FileHandle& file, unsigned char* to, std::size_t n) {
  for (;;) {
    const ssize_t got = read(file.get(), to, n);
    if (got < 0 && errno == EINTR) continue;
    return static_cast<long>(got);
  }
}

bool SkipAhead(const FileHandle& file, std::uint64_t n) {
  // Fails on pipes and terminals, where lseek cannot seek; seeking past the end succeeds.
  return lseek(file.get(), static_cast<off_t>(n), SEEK_CUR) >= 0;
}

std::optional<std::uint64_t> BytesLeft(const FileHandle& file) {
  struct stat st{};
  if (!file || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const off_t at = lseek(file.get(), 0, SEEK_CUR);
  // Only a regular file has a size to subtract from; a position beyond the end gives no answer.
  if (at < 0 || at > st.st_size) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size - at);
}

bool ReadAt(const FileHandle& file, std::uint64_t offset, std::size_t n, unsigned char* to) {
  std::size_t done = 0;
  while (done < n) {
    // pread leaves the file offset untouched. A zero return means end of file before n bytes,
    // which fails the read.
    const ssize_t got = pread(file.get(), to + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool WriteAll(const FileHandle& file, const unsigned char* from, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t put = write(file.get(), from + done, n - done);
    if (put < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure, so the loop cannot spin forever.
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

std::vector<std::string> ListFolder(const FileHandle& folder) {
  std::vector<std::string> names;
  // The listing reads through a descriptor of its own, which closedir closes, and
  // starts from the folder's beginning whatever was read through it before.
  const int listing = folder ? fcntl(folder.get(), F_DUPFD_CLOEXEC, 0) : -1;
  if (listing < 0) return names;
  DIR* dir = fdopendir(listing);
  if (!dir) {
    close(listing);
    return names;
  }
  rewinddir(dir);
  while (dirent* e = readdir(dir)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    names.emplace_back(e->d_name);
  }
  closedir(dir);
  return names;
}

void ClearFolder(const FileHandle& folder) {
  if (folder) ClearFolderAt(folder, 0);
}

bool RemoveFolderIn(const FileHandle& parent, const std::string& name, const FileHandle& held) {
  const std::optional<FileInfo> mine = Inspect(held);
  if (!mine) return false;
  ClearFolder(held);
  const std::optional<FileInfo> there = InspectIn(parent, name);
  // Removal happens only if the name still names the folder whose contents were cleared through
  // the held descriptor, so a swapped name removes nothing.
  if (!there || !mine->SameFileAs(*there)) return false;
  return unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) == 0;
}

bool Lock(const FileHandle& file, bool wait) {
  // The lock is exclusive; LOCK_NB makes the call fail at once while someone else holds it.
  return file && flock(file.get(), wait ? LOCK_EX : LOCK_EX | LOCK_NB) == 0;
}

FileHandle InheritableCopy(const FileHandle& file) {
  // F_DUPFD without close-on-exec gives a copy that a started program inherits, numbered 3 or
  // higher so it never takes stdin, stdout or stderr.
  return file ? FileHandle(fcntl(file.get(), F_DUPFD, 3)) : FileHandle();
}

ChildState PollChild(pid_t pid) {
  int status = 0;
  const pid_t r = waitpid(pid, &status, WNOHANG);
  if (r == 0) return ChildState::Running;
  // An error, death by a signal or a nonzero exit all count as Failed; a child already reaped
  // makes waitpid fail, which also gives Failed.
  if (r == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) return ChildState::Succeeded;
  return ChildState::Failed;
}

void ReapWhenDone(pid_t pid) {
  // The detached thread blocks in waitpid so the ended child does not linger as a zombie; its
  // status is dropped.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
}

}  // namespace miniwin::backend
