#include "platform/reg/trust.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/backend/files.h"

namespace miniwin::reg {
namespace {

using backend::FileInfo;

// A group is the owner's own when it carries the owner's name and has no other
// members (a per-user private group): writable by that group is writable by the
// owner alone.
bool GroupIsPrivateTo(gid_t gid, uid_t owner) {
  const std::string name = backend::UserName(owner);
  if (name.empty()) return false;
  const std::optional<backend::GroupEntry> group = backend::LookUpGroup(gid);
  if (!group || group->name != name) return false;
  for (const std::string& member : group->members)
    if (member != name) return false;
  return true;
}

bool WritableByOthers(const FileInfo& st) {
  if (st.writableByOthers) return true;
  return st.writableByGroup && !GroupIsPrivateTo(st.group, st.owner);
}

}  // namespace

long OwnerOf(const std::string& path) {
  const std::optional<FileInfo> st = backend::Inspect(path);
  return st ? static_cast<long>(st->owner) : -1;
}

std::string WhyUntrusted(const std::string& path) {
  if (path.empty() || path[0] != '/') return "its path is not absolute";
  const std::string file = backend::RealPath(path);
  if (file.empty()) return errno == ENOENT ? "it does not exist" : std::string("it cannot be read: ") + std::strerror(errno);
  const std::optional<FileInfo> st = backend::Inspect(file);
  if (!st) return std::string("it cannot be read: ") + std::strerror(errno);
  if (!st->regular) return "it is not a regular file";
  if (st->writableByOthers) return "it is writable by every user";
  if (WritableByOthers(*st)) return "it is writable by its group";
  const uid_t owner = st->owner;
  // Every folder on the way: whoever may rename an entry of it may swap the file.
  for (std::size_t cut = file.rfind('/'); cut != std::string::npos; cut = file.rfind('/', cut - 1)) {
    const std::string dir = cut == 0 ? "/" : file.substr(0, cut);
    const std::optional<FileInfo> ds = backend::Inspect(dir);
    if (!ds) return "its folder " + dir + " cannot be read";
    if (ds->owner != owner && ds->owner != 0) return "its folder " + dir + " belongs to another user";
    if (WritableByOthers(*ds) && !ds->sticky) return "its folder " + dir + " is writable by other users";
    if (cut == 0) break;
  }
  return {};
}

}  // namespace miniwin::reg
