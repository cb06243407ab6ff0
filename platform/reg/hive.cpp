// Opening a hive: made private to its user when it is created, refused when another
// user could change it, read-only when it may only be read, and reported once when
// it is damaged, which leaves it as it is.
#include "platform/reg/hive.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/backend/files.h"
#include "platform/reg/trust.h"

namespace miniwin::reg::detail {

thread_local int t_waitMs = kDefaultWaitMs;

namespace {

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
  std::this_thread::sleep_for(std::chrono::milliseconds(step));
  return 1;
}

}  // namespace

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

LONG Hive::Open(bool forWrite) {
  if (db_) return ERROR_SUCCESS;
  if (path_.empty()) return ERROR_PATH_NOT_FOUND;
  if (!backend::Inspect(path_)) {
    if (!forWrite) return ERROR_FILE_NOT_FOUND;
    // Missing folders are private to the user for the user's hive, readable by
    // everyone for the machine's.
    if (!backend::MakeParentFolders(path_, shared_ ? 0755 : 0700)) return ERROR_ACCESS_DENIED;
    // Create the file ourselves so that a user's hive is private from the start.
    const backend::FileHandle fd = backend::CreateFile(path_, shared_ ? 0644 : 0600);
    if (!fd && errno != EEXIST) return ERROR_ACCESS_DENIED;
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

std::string Hive::WhyNotTrusted() const {
  const long owner = OwnerOf(path_);
  if (owner < 0) return "it cannot be read";
  if (owner != static_cast<long>(backend::EffectiveUser()) && owner != 0) return "it belongs to another user";
  return WhyUntrusted(path_);
}

void Hive::ReportOnce(const std::string& line) {
  if (reported_) return;
  reported_ = true;
  std::fprintf(stderr, "%s\n", line.c_str());
}

bool KeyExists(Hive& hive, sqlite3_int64 id) {
  if (id == 0) return true;
  Statement q(hive.db(), "SELECT 1 FROM keys WHERE id = ?");
  return q.Bind(1, id).Step() == SQLITE_ROW;
}

std::optional<sqlite3_int64> FindChild(Hive& hive, sqlite3_int64 parent, const std::string& name, LONG& status) {
  Statement q(hive.db(), "SELECT id FROM keys WHERE parent = ? AND name = ?");
  int rc = q.Bind(1, parent).Bind(2, name).Step();
  if (rc == SQLITE_ROW) return q.Int(0);
  if (rc != SQLITE_DONE) status = StatusFromSqlite(rc);
  return std::nullopt;
}

}  // namespace miniwin::reg::detail
