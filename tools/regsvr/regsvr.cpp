// regsvr: registers an in-process server for this user, or for every user of the
// machine with --machine (what installation does), or removes the registration
// with --unregister.
//
// The machine-wide registry is read by every user's programs, so any of them may
// hold it open. A machine registration therefore never writes into the file in
// place: it copies the registry to a new file in the same folder, registers there,
// and renames the new file over the old one. Readers keep the copy they opened;
// nothing a user holds can make the registration wait or fail. Writers among
// administrators serialise on a lock file only root can open.
//
// Which file is the machine registry follows only from where this program and its
// registry library are installed (or the path the build fixed): never from the
// environment, which under sudo -E or su may be another user's.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/text.h"
#include "platform/com/registrar.h"
#include "platform/reg/registry.h"

namespace {

// The variable through which the registry layer is told which file is the machine
// registry. regsvr sets it itself, to the new file it fills; whatever the caller's
// environment held is dropped first.
constexpr const char* kHiveVariable = "MINIWIN_MACHINE_REGISTRY";

struct Failure {
  std::string message;
};

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// The machine registry of the registry library this program runs with, by the rule
// the library applies at run time, never from the caller's environment.
std::string MachineHive() { return miniwin::reg::InstalledMachineHive(); }

// Makes the registry's folder and its missing parents, each readable by every user
// whatever the umask, and insists that the folder itself is a real folder of ours
// that nobody else can write.
void PrepareFolder(const std::string& dir) {
  for (std::size_t pos = 1;; ++pos) {
    pos = dir.find('/', pos);
    const std::string part = dir.substr(0, pos);
    if (mkdir(part.c_str(), 0755) == 0) {
      if (chmod(part.c_str(), 0755) != 0) throw Failure{Errno("cannot set the mode of " + part)};
    } else if (errno != EEXIST) {
      throw Failure{Errno("cannot make " + part)};
    }
    if (pos == std::string::npos) break;
  }
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) throw Failure{Errno("cannot examine " + dir)};
  if (!S_ISDIR(st.st_mode)) throw Failure{dir + " is not a folder"};
  if (st.st_uid != geteuid()) throw Failure{dir + " belongs to another user; refusing to keep the machine registry there"};
  if (st.st_mode & 022) throw Failure{dir + " can be written by others; refusing to keep the machine registry there"};
  // A folder made under a restrictive umask (077) would hide the registry from users.
  if ((st.st_mode & 0755) != 0755 && chmod(dir.c_str(), (st.st_mode & 07777) | 0755) != 0)
    throw Failure{Errno("cannot set the mode of " + dir)};
}

// An exclusive lock on <dir>/.registry.lock, a file only its owner can open. The
// lock is taken on the file the name still refers to, so that an unregistration
// that removes the file along with an empty registry cannot leave a second writer
// holding a lock on a file nobody else sees.
class WriterLock {
 public:
  explicit WriterLock(const std::string& dir) : path_(dir + "/.registry.lock") {
    for (;;) {
      fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd_ < 0) throw Failure{Errno("cannot open " + path_)};
      struct stat held {}, named {};
      if (fstat(fd_, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != geteuid())
        throw Failure{path_ + " is not a lock file of ours"};
      if (fchmod(fd_, 0600) != 0) throw Failure{Errno("cannot set the mode of " + path_)};
      if (flock(fd_, LOCK_EX) != 0) throw Failure{Errno("cannot lock " + path_)};
      if (stat(path_.c_str(), &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev) return;
      ::close(fd_);
    }
  }
  ~WriterLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;
  // Removes the lock file; the lock stays held until this object goes.
  void Remove() { ::unlink(path_.c_str()); }

 private:
  std::string path_;
  int fd_ = -1;
};

// A SQLite connection closed on every path.
struct Db {
  sqlite3* db = nullptr;
  ~Db() { sqlite3_close(db); }
};

// Copies the registry at `from` into the empty file `to` with SQLite's backup, which
// reads a consistent state alongside any readers.
void CopyRegistry(const std::string& from, const std::string& to) {
  Db src, dst;
  if (sqlite3_open_v2(from.c_str(), &src.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    throw Failure{"cannot read " + from + ": " + sqlite3_errmsg(src.db)};
  sqlite3_busy_timeout(src.db, 5000);
  // Reading the schema is where a file that is not a database shows itself.
  if (sqlite3_exec(src.db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK)
    throw Failure{"cannot read " + from + " (" + sqlite3_errmsg(src.db) + "); leaving it as it is"};
  if (sqlite3_open_v2(to.c_str(), &dst.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    throw Failure{"cannot open " + to + ": " + sqlite3_errmsg(dst.db)};
  sqlite3_backup* backup = sqlite3_backup_init(dst.db, "main", src.db, "main");
  if (!backup) throw Failure{"cannot copy " + from + ": " + sqlite3_errmsg(dst.db)};
  int rc;
  while ((rc = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(50);
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) throw Failure{"cannot copy " + from + ": " + sqlite3_errstr(rc)};
}

// True when the registry holds no values and no keys beyond the bare path every
// registration of a class goes through (Software\Classes\CLSID): nothing anyone
// registered is left in it.
bool HoldsNothing(const std::string& path) {
  Db db;
  if (sqlite3_open_v2(path.c_str(), &db.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return false;
  sqlite3_stmt* q = nullptr;
  const char* sql =
      "SELECT (SELECT count(*) FROM vals) + (SELECT count(*) FROM keys k WHERE NOT ("
      " (k.parent = 0 AND k.name = 'Software') OR"
      " (k.name = 'Classes' AND k.parent IN (SELECT id FROM keys WHERE parent = 0 AND name = 'Software')) OR"
      " (k.name = 'CLSID' AND k.parent IN (SELECT c.id FROM keys c JOIN keys s ON c.parent = s.id"
      "   WHERE s.parent = 0 AND s.name = 'Software' AND c.name = 'Classes'))))";
  if (sqlite3_prepare_v2(db.db, sql, -1, &q, nullptr) != SQLITE_OK) return false;
  const bool empty = sqlite3_step(q) == SQLITE_ROW && sqlite3_column_int64(q, 0) == 0;
  sqlite3_finalize(q);
  return empty;
}

// A REG_SZ value's bytes as the registry keeps them: UTF-16LE with its terminator.
std::string RegistryString(const std::string& text) {
  std::string bytes;
  for (char16_t c : miniwin::ToUtf16(text) + u'\0') {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// Unregisters a library that can no longer be loaded (deleted or damaged), so that it
// cannot run its own DllUnregisterServer: removes, from the registry file at `path`,
// every class whose InprocServer32 names `library` and every ProgID that names such a
// class, and nothing else. Returns how many classes it removed.
int ForgetClassesOf(const std::string& path, const std::string& library) {
  Db db;
  if (sqlite3_open_v2(path.c_str(), &db.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    throw Failure{"cannot open " + path + ": " + sqlite3_errmsg(db.db)};
  auto exec = [&](const char* sql, const std::string& blob, std::vector<std::pair<long long, std::string>>* rows) {
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(db.db, sql, -1, &q, nullptr) != SQLITE_OK)
      throw Failure{std::string("cannot read ") + path + ": " + sqlite3_errmsg(db.db)};
    sqlite3_bind_blob(q, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW)
      if (rows) rows->emplace_back(sqlite3_column_int64(q, 0), reinterpret_cast<const char*>(sqlite3_column_text(q, 1)));
    sqlite3_finalize(q);
    if (rc != SQLITE_DONE) throw Failure{std::string("cannot change ") + path + ": " + sqlite3_errmsg(db.db)};
  };
  constexpr const char* kClasses =
      "SELECT c.id FROM keys c JOIN keys s ON c.parent = s.id WHERE s.parent = 0 AND s.name = 'Software'"
      " AND c.name = 'Classes'";
  const std::string classes = std::string("WITH classes AS (") + kClasses + ") ";
  std::vector<std::pair<long long, std::string>> doomed, progids;
  exec((classes +
        "SELECT k.id, k.name FROM keys k JOIN keys clsid ON k.parent = clsid.id"
        " JOIN keys server ON server.parent = k.id AND server.name = 'InprocServer32'"
        " JOIN vals v ON v.key = server.id AND v.name = '' AND v.data = ?1"
        " WHERE clsid.name = 'CLSID' AND clsid.parent IN classes")
           .c_str(),
       RegistryString(library), &doomed);
  for (const auto& [id, guid] : doomed)
    exec((classes +
          "SELECT p.id, p.name FROM keys p JOIN keys link ON link.parent = p.id AND link.name = 'CLSID'"
          " JOIN vals v ON v.key = link.id AND v.name = '' AND v.data = ?1 WHERE p.parent IN classes")
             .c_str(),
         RegistryString(guid), &progids);
  doomed.insert(doomed.end(), progids.begin(), progids.end());
  exec("BEGIN IMMEDIATE", {}, nullptr);
  for (const auto& [id, name] : doomed) {
    const std::string subtree =
        "WITH RECURSIVE sub(id) AS (SELECT " + std::to_string(id) +
        " UNION ALL SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id) ";
    exec((subtree + "DELETE FROM vals WHERE key IN sub").c_str(), {}, nullptr);
    exec((subtree + "DELETE FROM keys WHERE id IN sub").c_str(), {}, nullptr);
  }
  exec("COMMIT", {}, nullptr);
  return static_cast<int>(doomed.size() - progids.size());
}

void SyncPath(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Failure{Errno("cannot open " + path)};
  const bool ok = fsync(fd) == 0;
  ::close(fd);
  if (!ok) throw Failure{Errno("cannot write " + path)};
}

// Registers or unregisters `library` in the machine registry: in a copy, renamed
// over the registry when complete. An unregistration that leaves the registry
// holding nothing removes it. Returns what was done, for the message.
std::string ChangeMachineRegistry(const std::string& library, bool unregister) {
  const std::string hive = MachineHive();
  if (hive.empty() || hive[0] != '/') throw Failure{"no machine registry is known for this installation"};
  const std::string dir = hive.substr(0, hive.rfind('/'));
  struct stat st {};
  // Unregistering from a registry that does not exist makes nothing, not even its folder.
  if (unregister && lstat(hive.c_str(), &st) != 0 && errno == ENOENT) return "nothing to unregister in " + hive;
  PrepareFolder(dir.empty() ? "/" : dir);
  WriterLock lock(dir);

  const bool exists = lstat(hive.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) throw Failure{Errno("cannot examine " + hive)};
  if (exists && (!S_ISREG(st.st_mode) || st.st_uid != geteuid()))
    throw Failure{hive + " is not a registry file of ours; leaving it as it is"};
  if (!exists && unregister) {
    lock.Remove();
    return "nothing to unregister in " + hive;
  }

  std::string temp = dir + "/.registry.db.XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) throw Failure{Errno("cannot make a new registry in " + dir)};
  const bool moded = fchmod(fd, 0644) == 0;
  ::close(fd);
  struct Cleanup {
    std::string path;
    ~Cleanup() {
      if (!path.empty()) {
        ::unlink(path.c_str());
        ::unlink((path + "-journal").c_str());
      }
    }
  } cleanup{temp};
  if (!moded) throw Failure{Errno("cannot set the mode of " + temp)};
  if (exists) CopyRegistry(hive, temp);

  setenv(kHiveVariable, temp.c_str(), 1);
  miniwin::reg::ResetForTesting();
  auto result = miniwin::com::RegisterServerLibrary(library, miniwin::com::RegistrationScope::Machine, unregister);
  miniwin::reg::ResetForTesting();  // closes the new file before it is renamed
  unsetenv(kHiveVariable);
  std::string note;
  if (FAILED(result.hr) && unregister && library[0] == '/' &&
      (result.hr == E_INVALIDARG || result.hr == CO_E_DLLNOTFOUND)) {
    // The library is gone or cannot load: its classes are still removable by name.
    note = " (" + result.message + "; removed the " + std::to_string(ForgetClassesOf(temp, library)) +
           " classes that named it)";
  } else if (FAILED(result.hr)) {
    throw Failure{result.message};
  }

  if (unregister && HoldsNothing(temp)) {
    if (::unlink(hive.c_str()) != 0) throw Failure{Errno("cannot remove " + hive)};
    lock.Remove();
    return "unregistered " + library + " machine-wide" + note + "; " + hive + " held nothing else and is removed";
  }
  SyncPath(temp);
  if (::rename(temp.c_str(), hive.c_str()) != 0) throw Failure{Errno("cannot replace " + hive)};
  cleanup.path.clear();
  SyncPath(dir);
  return std::string(unregister ? "unregistered " : "registered ") + library + " machine-wide in " + hive + note;
}

void Usage() { std::fprintf(stderr, "usage: regsvr [--machine] [--unregister] LIBRARY.so\n"); }

}  // namespace

int main(int argc, char** argv) {
  using miniwin::com::RegistrationScope;
  RegistrationScope scope = RegistrationScope::User;
  bool unregister = false;
  std::string library;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--machine")) scope = RegistrationScope::Machine;
    else if (!std::strcmp(argv[i], "--unregister")) unregister = true;
    else if (argv[i][0] == '-' || !library.empty()) {
      Usage();
      return 2;
    } else library = argv[i];
  }
  if (library.empty()) {
    Usage();
    return 2;
  }
  if (scope == RegistrationScope::Machine) {
    unsetenv(kHiveVariable);
    try {
      std::printf("regsvr: %s\n", ChangeMachineRegistry(library, unregister).c_str());
      return 0;
    } catch (const Failure& f) {
      std::fprintf(stderr, "regsvr: %s\n", f.message.c_str());
      return 1;
    }
  }
  auto result = miniwin::com::RegisterServerLibrary(library, scope, unregister);
  if (FAILED(result.hr)) {
    std::fprintf(stderr, "regsvr: %s\n", result.message.c_str());
    return 1;
  }
  std::printf("regsvr: %s %s (for this user)\n", unregister ? "unregistered" : "registered", library.c_str());
  return 0;
}
