// An output file written the way a user expects a command to write one.
//  - A new or regular file: the bytes go to a unique temporary file beside it (made
//    with mkstemp, so nothing planted under a known name is followed), which replaces
//    the target only once it is complete and on disk. An existing file keeps its mode
//    and, where the process may set them, its owner and group; a new one gets 0666
//    less the umask.
//  - A symbolic link is followed, and the file it names is written as above; the link
//    stays.
//  - A FIFO or a character device (a terminal, /dev/stdout, a null device) is written
//    in place, never replaced, and so is whatever a process's file descriptor names.
//  - A directory, a block device or a socket is refused.
// Failures throw OutputError, whose text starts with the path; the temporary file is
// removed, and the target is left as it was. So it is when SIGINT, SIGTERM or SIGHUP
// ends the process while the file is written (one OutputFile at a time).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace miniwin::backend {

struct OutputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class OutputFile {
 public:
  explicit OutputFile(const std::string& path);
  ~OutputFile();  // without Commit: removes the temporary file, the target stays as it was
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(const void* data, std::size_t bytes);
  // Writes out what is buffered and puts the file in place.
  void Commit();

 private:
  void Flush();
  [[noreturn]] void Fail(const std::string& what, int error);

  std::string path_;    // as the user gave it, for messages
  std::string target_;  // the file replaced or written in place
  std::string temp_;    // empty when writing in place
  int fd_ = -1;
  bool keepOwner_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  mode_t mode_ = 0;
  std::vector<unsigned char> buffer_;
};

}  // namespace miniwin::backend
