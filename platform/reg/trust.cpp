#include "platform/reg/trust.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace miniwin::reg {
namespace {

std::string UserName(uid_t uid) {
  std::vector<char> buf(4096);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found) return {};
  return pw.pw_name;
}

// A group is the owner's own when it carries the owner's name and has no other
// members (a per-user private group): writable by that group is writable by the
// owner alone.
bool GroupIsPrivateTo(gid_t gid, uid_t owner) {
  const std::string name = UserName(owner);
  if (name.empty()) return false;
  std::vector<char> buf(16384);
  group gr{};
  group* found = nullptr;
  if (getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) != 0 || !found) return false;
  if (name != gr.gr_name) return false;
  for (char** m = gr.gr_mem; m && *m; ++m)
    if (name != *m) return false;
  return true;
}

bool WritableByOthers(const struct stat& st) {
  if (st.st_mode & S_IWOTH) return true;
  return (st.st_mode & S_IWGRP) && !GroupIsPrivateTo(st.st_gid, st.st_uid);
}

}  // namespace

long OwnerOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long>(st.st_uid);
}

std::string WhyUntrusted(const std::string& path) {
  if (path.empty() || path[0] != '/') return "its path is not absolute";
  std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
  if (!real) return errno == ENOENT ? "it does not exist" : std::string("it cannot be read: ") + std::strerror(errno);
  const std::string file = real.get();
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) return std::string("it cannot be read: ") + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (st.st_mode & S_IWOTH) return "it is writable by every user";
  if (WritableByOthers(st)) return "it is writable by its group";
  const uid_t owner = st.st_uid;
  // Every folder on the way: whoever may rename an entry of it may swap the file.
  for (std::size_t cut = file.rfind('/'); cut != std::string::npos; cut = file.rfind('/', cut - 1)) {
    const std::string dir = cut == 0 ? "/" : file.substr(0, cut);
    struct stat ds {};
    if (stat(dir.c_str(), &ds) != 0) return "its folder " + dir + " cannot be read";
    if (ds.st_uid != owner && ds.st_uid != 0) return "its folder " + dir + " belongs to another user";
    if (WritableByOthers(ds) && !(ds.st_mode & S_ISVTX)) return "its folder " + dir + " is writable by other users";
    if (cut == 0) break;
  }
  return {};
}

}  // namespace miniwin::reg
