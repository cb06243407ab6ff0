// The registry on SQLite. Each hive is one database file with two tables: keys
// (id, parent, name) and values (key, name, type, data); the hive's root key has id
// 0 and no row. Every change runs in its own transaction, so two processes writing
// at once serialise on SQLite's lock and the last write wins. A file that cannot be
// read as a database is never touched: every call on that hive reports an error.
#include "platform/reg/registry.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/backend/system.h"
#include "platform/base/text.h"
#include "platform/reg/trust.h"

// The machine hive: MINI_MACHINE_REGISTRY when the build fixed it; otherwise found
// under the prefix this library is installed in (MINI_REG_LIBDIR below it), or
// MINI_MACHINE_REGISTRY_DEFAULT for a library that is not installed (a build tree).
#ifndef MINI_MACHINE_REGISTRY
#define MINI_MACHINE_REGISTRY ""
#endif
#ifndef MINI_REG_LIBDIR
#define MINI_REG_LIBDIR "lib/mini"
#endif
#ifndef MINI_MACHINE_REGISTRY_DEFAULT
#define MINI_MACHINE_REGISTRY_DEFAULT "/usr/local/var/lib/miniwin/registry.db"
#endif

namespace miniwin::reg {
namespace {

constexpr LONG ERROR_BAD_PATHNAME = 161;
constexpr std::size_t kMaxKeyNameLength = 255;
constexpr std::size_t kMaxValueNameLength = 16383;

// How long a call may wait for another process's lock on a hive, per thread.
constexpr int kDefaultWaitMs = 5000;
thread_local int t_waitMs = kDefaultWaitMs;

// Set by tests in place of the password database's home.
std::optional<std::string>& AccountHomeOverride() {
  static std::optional<std::string> home;
  return home;
}

// The effective user's home from the password database.
std::string AccountHome() {
  if (AccountHomeOverride()) return *AccountHomeOverride();
  return backend::System().AccountHome();
}

// True when path, or the nearest folder above it that exists, belongs to the
// effective user: what we would create there would be in a place of our own.
bool OwnedByMe(std::string path) {
  while (!path.empty() && path[0] == '/') {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return st.st_uid == geteuid();
    if (errno != ENOENT) return false;
    const std::size_t cut = path.rfind('/');
    path = cut == 0 ? "/" : path.substr(0, cut);
  }
  return false;
}

// The user's configuration folder: XDG_CONFIG_HOME, else $HOME/.config, each only
// where it leads to a folder of the effective user. Run with another user's
// environment (su without "-", sudo -E), those point into that user's home, which
// this process must neither read registrations from nor write into; the home in
// the password database is used then.
std::string ConfigFolder() {
  std::string rejected;
  auto consider = [&](const char* variable, const std::string& folder) {
    if (OwnedByMe(folder)) return true;
    if (rejected.empty()) rejected = std::string(variable) + " (" + folder + ")";
    return false;
  };
  auto absolute = [](const std::optional<std::string>& folder) { return folder && !folder->empty() && (*folder)[0] == '/'; };
  auto& system = backend::System();
  const std::optional<std::string> xdg = system.Environment("XDG_CONFIG_HOME"), home = system.Environment("HOME");
  std::string chosen;
  if (absolute(xdg) && consider("XDG_CONFIG_HOME", *xdg))
    chosen = *xdg;
  else if (absolute(home) && consider("HOME", *home + "/.config"))
    chosen = *home + "/.config";
  else if (const std::string account = AccountHome(); !account.empty() && account[0] == '/' &&
                                                      consider("the account's home", account + "/.config"))
    chosen = account + "/.config";
  if (!rejected.empty())
    std::fprintf(stderr, "miniwin: %s belongs to another user; %s\n", rejected.c_str(),
                 chosen.empty() ? "this user's registry is not used"
                                : ("this user's registry is kept in " + chosen + "/miniwin").c_str());
  return chosen;
}

std::string UserHivePath() {
  const std::string base = ConfigFolder();
  return base.empty() ? std::string() : base + "/miniwin/registry.db";
}

// Waits for another process's lock in short steps, up to the calling thread's
// allowance (none inside a NoWaitScope). The steps stay short so that a waiter
// does not keep missing the moments the lock is free while another process writes
// in quick succession.
int WaitForLock(void*, int count) {
  static constexpr int kSteps[] = {1, 2, 5};
  constexpr int kStepCount = static_cast<int>(sizeof kSteps / sizeof kSteps[0]);
  constexpr int kLongest = 10;
  long waited = 0;
  for (int i = 0; i < count; ++i) waited += i < kStepCount ? kSteps[i] : kLongest;
  long step = count < kStepCount ? kSteps[count] : kLongest;
  if (waited + step > t_waitMs) step = t_waitMs - waited;
  if (step <= 0) return 0;
  usleep(static_cast<useconds_t>(step * 1000));
  return 1;
}

// The folder this library was loaded from.
std::string OwnFolder() {
  const std::string file = backend::System().ModuleFileOf(reinterpret_cast<const void*>(&OwnFolder));
  if (file.empty() || file[0] != '/') return {};
  return file.substr(0, file.rfind('/'));
}

}  // namespace

std::string MachineHiveFor(const std::string& libraryFolder, const std::string& libdir, const std::string& fallback) {
  const std::string tail = "/" + libdir;
  if (libdir.empty() || libraryFolder.size() < tail.size() ||
      libraryFolder.compare(libraryFolder.size() - tail.size(), tail.size(), tail) != 0)
    return fallback;
  const std::string prefix = libraryFolder.substr(0, libraryFolder.size() - tail.size());
  // State of a /usr installation lives in /var, as for every other package.
  const std::string state = (prefix == "/usr" || prefix.empty()) ? "/var" : prefix + "/var";
  return state + "/lib/miniwin/registry.db";
}

std::string InstalledMachineHive() {
  if (*MINI_MACHINE_REGISTRY) return MINI_MACHINE_REGISTRY;
  return MachineHiveFor(OwnFolder(), MINI_REG_LIBDIR, MINI_MACHINE_REGISTRY_DEFAULT);
}

namespace {

std::string MachineHivePath() {
  if (auto p = backend::System().Environment("MINIWIN_MACHINE_REGISTRY"); p && !p->empty()) return *p;
  return InstalledMachineHive();
}

// Makes each missing folder of path's directory: private to the user for the
// user's hive, readable by everyone for the machine's.
bool MakeParentFolders(const std::string& path, mode_t mode) {
  for (std::size_t pos = 1; (pos = path.find('/', pos)) != std::string::npos; ++pos) {
    std::string dir = path.substr(0, pos);
    if (mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  return true;
}

LONG StatusFromSqlite(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW: return ERROR_SUCCESS;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return ERROR_REGISTRY_CORRUPT;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return ERROR_ACCESS_DENIED;
    case SQLITE_CANTOPEN: return ERROR_CANTOPEN;
    case SQLITE_NOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERROR_TIMEOUT;
    case SQLITE_FULL:
    case SQLITE_IOERR: return ERROR_WRITE_FAULT;
    default: return ERROR_BADDB;
  }
}

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return rc_ == SQLITE_OK; }
  int prepareStatus() const { return rc_; }
  Statement& Bind(int i, sqlite3_int64 v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Statement& Bind(int i, const std::string& s) {
    sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& BindBlob(int i, const BYTE* data, DWORD size) {
    sqlite3_bind_blob(stmt_, i, size ? data : reinterpret_cast<const BYTE*>(""), static_cast<int>(size),
                      SQLITE_TRANSIENT);
    return *this;
  }
  int Step() { return ok() ? sqlite3_step(stmt_) : rc_; }
  sqlite3_int64 Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  const BYTE* Blob(int col) const { return static_cast<const BYTE*>(sqlite3_column_blob(stmt_, col)); }
  int Bytes(int col) const { return sqlite3_column_bytes(stmt_, col); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_ERROR;
};

// One database file. Calls from several threads are serialised by its mutex.
class Hive {
 public:
  // A shared hive (the machine's) is readable by every user; the user's is private.
  Hive(std::string path, bool shared) : path_(std::move(path)), shared_(shared) {}
  ~Hive() { Close(); }

  // Opens the database; a hive that does not exist yet is created only for a write.
  // Returns ERROR_FILE_NOT_FOUND for a read of a hive that does not exist.
  LONG Open(bool forWrite) {
    if (db_) return ERROR_SUCCESS;
    if (path_.empty()) return ERROR_PATH_NOT_FOUND;
    struct stat st {};
    const bool exists = stat(path_.c_str(), &st) == 0;
    if (!exists) {
      if (!forWrite) return ERROR_FILE_NOT_FOUND;
      if (!MakeParentFolders(path_, shared_ ? 0755 : 0700)) return ERROR_ACCESS_DENIED;
      // Create the file ourselves so that a user's hive is private from the start.
      int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, shared_ ? 0644 : 0600);
      if (fd < 0 && errno != EEXIST) return ERROR_ACCESS_DENIED;
      if (fd >= 0) ::close(fd);
    }
    // A registry names code that gets loaded: one that another user could have
    // written, or could swap, is not read at all.
    if (std::string why = WhyNotTrusted(); !why.empty()) {
      ReportOnce("miniwin: not using the registry " + path_ + ": " + why);
      return ERROR_ACCESS_DENIED;
    }
    int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      // A file we may only read still serves reads.
      sqlite3_close(db_);
      db_ = nullptr;
      rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
      if (rc != SQLITE_OK) {
        Close();
        return errno == EACCES ? ERROR_ACCESS_DENIED : StatusFromSqlite(rc);
      }
    }
    // Our schema is two plain tables: nothing in a file may run SQL of its own
    // (triggers, views, functions in the schema) or make us write its internals.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_busy_handler(db_, WaitForLock, nullptr);
    // Reading the schema is where a file that is not a database shows itself. The
    // tables are made in an immediate transaction, so that two processes starting
    // on a fresh hive at once wait for each other instead of failing.
    bool hasTables = false;
    {
      Statement probe(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('keys', 'vals')");
      rc = probe.Step();
      hasTables = rc == SQLITE_ROW && probe.Int(0) == 2;
      if (rc == SQLITE_ROW) rc = SQLITE_OK;
    }
    if (rc == SQLITE_OK && !hasTables) {
      rc = sqlite3_exec(db_,
                        "BEGIN IMMEDIATE;"
                        "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL,"
                        " name TEXT NOT NULL COLLATE NOCASE, UNIQUE(parent, name));"
                        "CREATE TABLE IF NOT EXISTS vals(key INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE,"
                        " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, name));"
                        "COMMIT;",
                        nullptr, nullptr, nullptr);
      if (rc != SQLITE_OK && sqlite3_get_autocommit(db_) == 0)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
      Close();
      const LONG status = StatusFromSqlite(rc);
      if (status == ERROR_REGISTRY_CORRUPT || status == ERROR_BADDB)
        ReportOnce("miniwin: the " + std::string(shared_ ? "machine's" : "user's") + " registry " + path_ +
                   " is damaged; it is left as it is" +
                   (shared_ ? "" : ", and only the machine's registrations are used"));
      return status;
    }
    return ERROR_SUCCESS;
  }

  void Close() {
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
  }

  sqlite3* db() const { return db_; }
  std::mutex& mutex() { return mutex_; }

 private:
  std::string path_;
  bool shared_ = false;
  sqlite3* db_ = nullptr;
  std::mutex mutex_;
  bool reported_ = false;

  // Empty when the file belongs to this user or root and nobody else can change it.
  std::string WhyNotTrusted() const {
    const long owner = OwnerOf(path_);
    if (owner < 0) return "it cannot be read";
    if (owner != static_cast<long>(geteuid()) && owner != 0) return "it belongs to another user";
    return WhyUntrusted(path_);
  }

  void ReportOnce(const std::string& line) {
    if (reported_) return;
    reported_ = true;
    std::fprintf(stderr, "%s\n", line.c_str());
  }
};

// Runs a write in one immediate transaction, rolled back on failure.
template <typename Fn>
LONG InTransaction(Hive& hive, Fn&& fn) {
  int rc = sqlite3_exec(hive.db(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  LONG status = fn();
  if (status == ERROR_SUCCESS) {
    rc = sqlite3_exec(hive.db(), "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) status = StatusFromSqlite(rc);
  }
  if (status != ERROR_SUCCESS) sqlite3_exec(hive.db(), "ROLLBACK", nullptr, nullptr, nullptr);
  return status;
}

bool KeyExists(Hive& hive, sqlite3_int64 id) {
  if (id == 0) return true;
  Statement q(hive.db(), "SELECT 1 FROM keys WHERE id = ?");
  return q.Bind(1, id).Step() == SQLITE_ROW;
}

// Finds a child key; nullopt when missing. status receives a database error.
std::optional<sqlite3_int64> FindChild(Hive& hive, sqlite3_int64 parent, const std::string& name, LONG& status) {
  Statement q(hive.db(), "SELECT id FROM keys WHERE parent = ? AND name = ?");
  int rc = q.Bind(1, parent).Bind(2, name).Step();
  if (rc == SQLITE_ROW) return q.Int(0);
  if (rc != SQLITE_DONE) status = StatusFromSqlite(rc);
  return std::nullopt;
}

// Splits a sub-key path at backslashes. A single trailing backslash is allowed (the
// programs pass "Company\Program\"); a leading one or an empty piece is not.
LONG SplitPath(LPCWSTR subKey, std::vector<std::string>& parts) {
  std::u16string_view path = WideView(subKey);
  if (path.empty()) return ERROR_SUCCESS;
  if (path.front() == u'\\') return ERROR_BAD_PATHNAME;
  if (path.back() == u'\\') path.remove_suffix(1);
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    std::u16string_view piece = path.substr(start, end - start);
    if (piece.empty()) return ERROR_BAD_PATHNAME;
    if (piece.size() > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
    parts.push_back(ToUtf8(piece));
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

// An open key: a hive and a key id, or, for the merged classes view, a path that is
// looked up in the user's classes first and the machine's second.
struct KeyHandle {
  Hive* hive = nullptr;
  sqlite3_int64 id = 0;
  REGSAM access = KEY_ALL_ACCESS;
  bool classesView = false;
  std::vector<std::string> path;  // below Software\Classes, for the classes view
};

class Registry {
 public:
  Hive& User() {
    if (!user_) user_ = std::make_unique<Hive>(UserHivePath(), false);
    return *user_;
  }
  Hive& Machine() {
    if (!machine_) machine_ = std::make_unique<Hive>(MachineHivePath(), true);
    return *machine_;
  }

  void Reset() {
    std::lock_guard lk(mutex_);
    handles_.clear();
    classesOverride_.reset();
    user_.reset();
    machine_.reset();
  }

  // Resolves a handle given by a caller, predefined keys included; false for one
  // that was never handed out or is closed.
  bool Resolve(HKEY key, KeyHandle& out) {
    std::lock_guard lk(mutex_);
    const auto v = reinterpret_cast<ULONG_PTR>(key);
    if (key == HKEY_CURRENT_USER) {
      out = KeyHandle{&User(), 0, KEY_ALL_ACCESS, false, {}};
      return true;
    }
    if (key == HKEY_LOCAL_MACHINE) {
      out = KeyHandle{&Machine(), 0, KEY_ALL_ACCESS, false, {}};
      return true;
    }
    if (key == HKEY_CLASSES_ROOT) {
      if (classesOverride_) out = *classesOverride_;
      else out = KeyHandle{nullptr, 0, KEY_ALL_ACCESS, true, {}};
      return true;
    }
    auto it = handles_.find(v);
    if (it == handles_.end()) return false;
    out = it->second;
    return true;
  }

  HKEY Add(KeyHandle h) {
    std::lock_guard lk(mutex_);
    const ULONG_PTR v = next_;
    next_ += 8;
    handles_[v] = std::move(h);
    return reinterpret_cast<HKEY>(v);
  }

  bool Remove(HKEY key) {
    std::lock_guard lk(mutex_);
    return handles_.erase(reinterpret_cast<ULONG_PTR>(key)) != 0;
  }

  void Override(std::optional<KeyHandle> h) {
    std::lock_guard lk(mutex_);
    classesOverride_ = std::move(h);
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<Hive> user_;
  std::unique_ptr<Hive> machine_;
  std::unordered_map<ULONG_PTR, KeyHandle> handles_;
  std::optional<KeyHandle> classesOverride_;
  ULONG_PTR next_ = 0x2000;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

bool IsPredefined(HKEY key) {
  return key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT;
}

// Walks (and for create, makes) parts below a key of one hive. Caller holds the hive.
LONG WalkHive(Hive& hive, sqlite3_int64 from, const std::vector<std::string>& parts, bool create,
              sqlite3_int64& out, bool& created) {
  created = false;
  if (!KeyExists(hive, from)) return ERROR_KEY_DELETED;
  sqlite3_int64 id = from;
  for (const std::string& part : parts) {
    LONG status = ERROR_SUCCESS;
    auto child = FindChild(hive, id, part, status);
    if (status != ERROR_SUCCESS) return status;
    if (child) {
      id = *child;
      continue;
    }
    if (!create) return ERROR_FILE_NOT_FOUND;
    Statement ins(hive.db(), "INSERT INTO keys(parent, name) VALUES(?, ?)");
    int rc = ins.Bind(1, id).Bind(2, part).Step();
    if (rc != SQLITE_DONE) return StatusFromSqlite(rc);
    id = sqlite3_last_insert_rowid(hive.db());
    created = true;
  }
  out = id;
  return ERROR_SUCCESS;
}

// Opens or creates parts below a key of one hive and returns the key's id.
LONG OpenInHive(Hive& hive, sqlite3_int64 from, const std::vector<std::string>& parts, bool create,
                sqlite3_int64& out, bool& created) {
  std::lock_guard lk(hive.mutex());
  LONG status = hive.Open(create);
  if (status != ERROR_SUCCESS) return status;
  // A key that exists already is opened without a write transaction, so opening
  // it does not wait for (or fail on) another process that holds the hive.
  status = WalkHive(hive, from, parts, false, out, created);
  if (!create || status != ERROR_FILE_NOT_FOUND) return status;
  return InTransaction(hive, [&] { return WalkHive(hive, from, parts, true, out, created); });
}

std::vector<std::string> ClassesPath(const std::vector<std::string>& below) {
  std::vector<std::string> p{"Software", "Classes"};
  p.insert(p.end(), below.begin(), below.end());
  return p;
}

// The concrete key behind a merged classes path for reading: the user's if it
// exists there, else the machine's.
LONG ResolveClassesForRead(const std::vector<std::string>& path, Hive*& hive, sqlite3_int64& id) {
  bool created = false;
  auto full = ClassesPath(path);
  LONG status = OpenInHive(TheRegistry().User(), 0, full, false, id, created);
  if (status == ERROR_SUCCESS) {
    hive = &TheRegistry().User();
    return status;
  }
  // The user's hive may be missing, damaged, unreadable or not the user's own: on
  // any error the machine's classes still serve.
  status = OpenInHive(TheRegistry().Machine(), 0, full, false, id, created);
  if (status == ERROR_SUCCESS) hive = &TheRegistry().Machine();
  return status;
}

// The concrete key behind a handle: for the classes view, the user's classes for
// writing and the merged lookup for reading.
LONG Concrete(const KeyHandle& h, bool forWrite, Hive*& hive, sqlite3_int64& id) {
  if (!h.classesView) {
    hive = h.hive;
    id = h.id;
    return ERROR_SUCCESS;
  }
  if (!forWrite) return ResolveClassesForRead(h.path, hive, id);
  bool created = false;
  hive = &TheRegistry().User();
  return OpenInHive(*hive, 0, ClassesPath(h.path), true, id, created);
}

LONG OpenOrCreate(HKEY key, LPCWSTR subKey, REGSAM sam, HKEY* result, DWORD* disposition, bool create) {
  if (!result) return ERROR_INVALID_PARAMETER;
  KeyHandle base;
  if (!TheRegistry().Resolve(key, base)) return ERROR_INVALID_HANDLE;
  if (create && !(base.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
  std::vector<std::string> parts;
  if (LONG s = SplitPath(subKey, parts); s != ERROR_SUCCESS) return s;
  KeyHandle opened;
  opened.access = sam;
  bool created = false;
  if (base.classesView) {
    opened.classesView = true;
    opened.path = base.path;
    opened.path.insert(opened.path.end(), parts.begin(), parts.end());
    Hive* hive = nullptr;
    sqlite3_int64 id = 0;
    LONG status;
    if (create) {
      hive = &TheRegistry().User();
      status = OpenInHive(*hive, 0, ClassesPath(opened.path), true, id, created);
    } else {
      status = ResolveClassesForRead(opened.path, hive, id);
    }
    if (status != ERROR_SUCCESS) return status;
  } else {
    LONG status = OpenInHive(*base.hive, base.id, parts, create, opened.id, created);
    if (status != ERROR_SUCCESS) return status;
    opened.hive = base.hive;
  }
  *result = TheRegistry().Add(std::move(opened));
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG DeleteKeyImpl(HKEY key, LPCWSTR subKey, bool tree) {
  KeyHandle h;
  if (!TheRegistry().Resolve(key, h)) return ERROR_INVALID_HANDLE;
  std::vector<std::string> parts;
  if (LONG s = SplitPath(subKey, parts); s != ERROR_SUCCESS) return s;
  if (parts.empty() && !tree) return ERROR_INVALID_PARAMETER;
  Hive* hive = nullptr;
  sqlite3_int64 baseId = 0;
  if (LONG s = Concrete(h, true, hive, baseId); s != ERROR_SUCCESS) return s;
  std::lock_guard lk(hive->mutex());
  if (LONG s = hive->Open(true); s != ERROR_SUCCESS) return s;
  return InTransaction(*hive, [&]() -> LONG {
    sqlite3_int64 target = 0;
    bool created = false;
    if (LONG s = WalkHive(*hive, baseId, parts, false, target, created); s != ERROR_SUCCESS) return s;
    if (!tree) {
      Statement kids(hive->db(), "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
      if (kids.Bind(1, target).Step() == SQLITE_ROW) return ERROR_ACCESS_DENIED;
    }
    // Collect the subtree, then delete its values and keys.
    std::vector<sqlite3_int64> doomed{target};
    for (std::size_t i = 0; i < doomed.size(); ++i) {
      Statement kids(hive->db(), "SELECT id FROM keys WHERE parent = ?");
      kids.Bind(1, doomed[i]);
      int rc;
      while ((rc = kids.Step()) == SQLITE_ROW) doomed.push_back(kids.Int(0));
      if (rc != SQLITE_DONE) return StatusFromSqlite(rc);
    }
    for (sqlite3_int64 id : doomed) {
      Statement dv(hive->db(), "DELETE FROM vals WHERE key = ?");
      if (int rc = dv.Bind(1, id).Step(); rc != SQLITE_DONE) return StatusFromSqlite(rc);
      if (id == 0) continue;  // a hive's root stays
      Statement dk(hive->db(), "DELETE FROM keys WHERE id = ?");
      if (int rc = dk.Bind(1, id).Step(); rc != SQLITE_DONE) return StatusFromSqlite(rc);
    }
    return ERROR_SUCCESS;
  });
}

std::string ValueName(LPCWSTR name) { return ToUtf8(WideView(name)); }

}  // namespace

void ResetForTesting() { TheRegistry().Reset(); }

void SetAccountHomeForTesting(const char* home) {
  if (home) AccountHomeOverride() = home;
  else AccountHomeOverride().reset();
  TheRegistry().Reset();
}

std::string UserHivePathForTesting() { return UserHivePath(); }

NoWaitScope::NoWaitScope() : saved_(t_waitMs) { t_waitMs = 0; }
NoWaitScope::~NoWaitScope() { t_waitMs = saved_; }

}  // namespace miniwin::reg

using namespace miniwin::reg;

LONG RegCreateKeyEx(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired, SECURITY_ATTRIBUTES*,
                    HKEY* phkResult, DWORD* lpdwDisposition) {
  return OpenOrCreate(hKey, lpSubKey, samDesired, phkResult, lpdwDisposition, true);
}

LONG RegOpenKeyEx(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, HKEY* phkResult) {
  return OpenOrCreate(hKey, lpSubKey, samDesired, phkResult, nullptr, false);
}

LONG RegQueryValueEx(HKEY hKey, LPCWSTR lpValueName, DWORD*, DWORD* lpType, BYTE* lpData, DWORD* lpcbData) {
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  KeyHandle h;
  if (!TheRegistry().Resolve(hKey, h)) return ERROR_INVALID_HANDLE;
  if (!(h.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  Hive* hive = nullptr;
  sqlite3_int64 id = 0;
  if (LONG s = Concrete(h, false, hive, id); s != ERROR_SUCCESS) return s;
  std::lock_guard lk(hive->mutex());
  if (LONG s = hive->Open(false); s != ERROR_SUCCESS) return s;
  if (!KeyExists(*hive, id)) return ERROR_KEY_DELETED;
  Statement q(hive->db(), "SELECT type, data FROM vals WHERE key = ? AND name = ?");
  int rc = q.Bind(1, id).Bind(2, ValueName(lpValueName)).Step();
  if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
  if (rc != SQLITE_ROW) return StatusFromSqlite(rc);
  const auto size = static_cast<DWORD>(q.Bytes(1));
  if (lpType) *lpType = static_cast<DWORD>(q.Int(0));
  LONG status = ERROR_SUCCESS;
  if (lpData) {
    if (*lpcbData < size) status = ERROR_MORE_DATA;
    else if (size) std::memcpy(lpData, q.Blob(1), size);
  }
  if (lpcbData) *lpcbData = size;
  return status;
}

LONG RegSetValueEx(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  if (cbData && !lpData) return ERROR_INVALID_PARAMETER;
  if (miniwin::WideLength(lpValueName) > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
  KeyHandle h;
  if (!TheRegistry().Resolve(hKey, h)) return ERROR_INVALID_HANDLE;
  if (!(h.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  Hive* hive = nullptr;
  sqlite3_int64 id = 0;
  if (LONG s = Concrete(h, true, hive, id); s != ERROR_SUCCESS) return s;
  std::lock_guard lk(hive->mutex());
  if (LONG s = hive->Open(true); s != ERROR_SUCCESS) return s;
  return InTransaction(*hive, [&]() -> LONG {
    if (!KeyExists(*hive, id)) return ERROR_KEY_DELETED;
    Statement up(hive->db(), "INSERT OR REPLACE INTO vals(key, name, type, data) VALUES(?, ?, ?, ?)");
    up.Bind(1, id).Bind(2, ValueName(lpValueName)).Bind(3, dwType).BindBlob(4, lpData, cbData);
    int rc = up.Step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : StatusFromSqlite(rc);
  });
}

LONG RegCloseKey(HKEY hKey) {
  if (IsPredefined(hKey)) return ERROR_SUCCESS;
  return TheRegistry().Remove(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegDeleteValue(HKEY hKey, LPCWSTR lpValueName) {
  KeyHandle h;
  if (!TheRegistry().Resolve(hKey, h)) return ERROR_INVALID_HANDLE;
  if (!(h.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  Hive* hive = nullptr;
  sqlite3_int64 id = 0;
  if (LONG s = Concrete(h, true, hive, id); s != ERROR_SUCCESS) return s;
  std::lock_guard lk(hive->mutex());
  if (LONG s = hive->Open(true); s != ERROR_SUCCESS) return s;
  return InTransaction(*hive, [&]() -> LONG {
    Statement del(hive->db(), "DELETE FROM vals WHERE key = ? AND name = ?");
    int rc = del.Bind(1, id).Bind(2, ValueName(lpValueName)).Step();
    if (rc != SQLITE_DONE) return StatusFromSqlite(rc);
    return sqlite3_changes(hive->db()) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

LONG RegDeleteKey(HKEY hKey, LPCWSTR lpSubKey) { return DeleteKeyImpl(hKey, lpSubKey, false); }

LONG RegDeleteTree(HKEY hKey, LPCWSTR lpSubKey) { return DeleteKeyImpl(hKey, lpSubKey, true); }

LONG RegOverridePredefKey(HKEY hKey, HKEY hNewHKey) {
  if (hKey != HKEY_CLASSES_ROOT) return ERROR_INVALID_PARAMETER;
  if (!hNewHKey) {
    TheRegistry().Override(std::nullopt);
    return ERROR_SUCCESS;
  }
  KeyHandle h;
  if (!TheRegistry().Resolve(hNewHKey, h)) return ERROR_INVALID_HANDLE;
  TheRegistry().Override(h);
  return ERROR_SUCCESS;
}
