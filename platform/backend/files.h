// Files, folders, processes and who we run as: the OS calls that the help viewer,
// the registry and the module lookup make, in one place. Each is a thin, careful
// call of the OS (descriptors close-on-exec, links not followed where a name could
// be swapped under us); the code above decides what to do with the answers.
// Tests run these against real temporary folders, so, unlike the system services
// of system.h, they are plain functions and not a replaceable backend.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace miniwin::backend {

// An open file or folder, closed when it goes. -1 is none; errno tells why.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(other.Release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  explicit operator bool() const { return fd_ >= 0; }
  int get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// What the OS tells of a file.
struct FileInfo {
  bool directory = false;
  bool regular = false;
  bool link = false;
  uid_t owner = 0;
  gid_t group = 0;
  bool writableByGroup = false;
  bool writableByOthers = false;
  bool sticky = false;  // in a folder: only an entry's owner may rename or remove it
  std::uint64_t size = 0;
  std::uint64_t links = 0;  // 0 once the file has been removed from every folder
  dev_t device = 0;
  ino_t inode = 0;

  bool SameFileAs(const FileInfo& other) const { return device == other.device && inode == other.inode; }
};

enum class Links { Follow, DontFollow };

// Looks at a path, an open file, or an entry of an open folder (never through a
// link); nullopt with errno set when it cannot be seen.
std::optional<FileInfo> Inspect(const std::string& path, Links links = Links::Follow);
std::optional<FileInfo> Inspect(const FileHandle& file);
std::optional<FileInfo> InspectIn(const FileHandle& folder, const std::string& name);

// The path with every link and "." or ".." resolved; empty with errno set.
std::string RealPath(const std::string& path);
// True when the file may be run by this process.
bool IsExecutable(const std::string& path);

// Who this process runs as, and whether it runs with more rights than the user
// who started it (as root, or set-user-id).
uid_t EffectiveUser();
bool RunningPrivileged();
// The user's name; empty when the account database does not know the id.
std::string UserName(uid_t user);
// A group's name and members; nullopt when the group database does not know it.
struct GroupEntry {
  std::string name;
  std::vector<std::string> members;
};
std::optional<GroupEntry> LookUpGroup(gid_t group);

// Opens a file for reading.
FileHandle OpenForReading(const std::string& path);  // never as a controlling terminal
// Opens a folder, to work inside it by name.
FileHandle OpenFolder(const std::string& path, Links links = Links::Follow);
// Opens the folder `name` inside `folder`, never through a link.
FileHandle OpenFolderIn(const FileHandle& folder, const std::string& name);
// Makes the folder `name` inside `folder`; true when it is there afterwards.
bool MakeFolderIn(const FileHandle& folder, const std::string& name, mode_t mode);
// Makes each missing folder of `path`'s parent, from the root down; true when all
// are there afterwards.
bool MakeParentFolders(const std::string& path, mode_t mode);
// Creates a new file for writing; fails (errno EEXIST) when the name is taken,
// also by a link.
FileHandle CreateFile(const std::string& path, mode_t mode);
FileHandle CreateFileIn(const FileHandle& folder, const std::string& name, mode_t mode);
// Removes the file (not a folder) `name` of `folder`.
bool RemoveFileIn(const FileHandle& folder, const std::string& name);

// Reads up to n bytes from where the file stands, through interruptions: the
// count read, 0 at its end, -1 on an error (errno tells).
long ReadSome(const FileHandle& file, unsigned char* to, std::size_t n);
// Moves a regular file's position n bytes on; false on an error.
bool SkipAhead(const FileHandle& file, std::uint64_t n);
// The bytes from where a regular file stands to its end; nullopt for a pipe, a
// terminal or a device, whose length is not known in advance.
std::optional<std::uint64_t> BytesLeft(const FileHandle& file);
// Reads exactly n bytes at `offset`; false when fewer are there.
bool ReadAt(const FileHandle& file, std::uint64_t offset, std::size_t n, unsigned char* to);
// Writes all n bytes, through interruptions; false on an error.
bool WriteAll(const FileHandle& file, const unsigned char* from, std::size_t n);

// The names in a folder, "." and ".." left out.
std::vector<std::string> ListFolder(const FileHandle& folder);
// Removes everything inside the folder, never following a link.
void ClearFolder(const FileHandle& folder);
// Empties and removes the folder `name` of `parent`, if it is still the folder
// open at `held` (not one put in its place meanwhile).
bool RemoveFolderIn(const FileHandle& parent, const std::string& name, const FileHandle& held);

// An exclusive lock on an open file, kept until every copy of the descriptor is
// closed (also by a child that inherited one). Without `wait`, false at once when
// another holds it.
bool Lock(const FileHandle& file, bool wait);
// A copy of the descriptor that a program started next inherits (numbered 3 or
// above, not closed on exec); close it once the program is started.
FileHandle InheritableCopy(const FileHandle& file);

// A started program's state, looked at without waiting.
enum class ChildState { Running, Succeeded, Failed };
ChildState PollChild(pid_t pid);
// Collects the program's exit on a thread of its own when it ends, so that it
// leaves no zombie behind.
void ReapWhenDone(pid_t pid);

}  // namespace miniwin::backend
