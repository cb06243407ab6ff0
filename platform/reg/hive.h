// One hive of the registry: a SQLite database file of keys and values, opened only
// when nobody but its owner (or root) can change it, and the places the hives are
// kept. Internal to the registry library (hive.cpp, hive_location.cpp).
#pragma once

#include <sqlite3.h>

#include <mutex>
#include <optional>
#include <string>

#include "platform/reg/registry.h"

namespace miniwin::reg::detail {

// How long a call on this thread may wait for another process's lock on a hive;
// 0 inside a NoWaitScope.
constexpr int kDefaultWaitMs = 5000;
extern thread_local int t_waitMs;

// The registry's status for an SQLite result code.
LONG StatusFromSqlite(int rc);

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
  LONG Open(bool forWrite);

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
  std::string WhyNotTrusted() const;

  void ReportOnce(const std::string& line);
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

bool KeyExists(Hive& hive, sqlite3_int64 id);
// Finds a child key; nullopt when missing. status receives a database error.
std::optional<sqlite3_int64> FindChild(Hive& hive, sqlite3_int64 parent, const std::string& name, LONG& status);

// Where the hives are (hive_location.cpp): the user's, from the environment checked
// against the account, and the machine's.
std::string UserHivePath();
std::string MachineHivePath();
// Set by tests in place of the password database's home.
std::optional<std::string>& AccountHomeOverride();

}  // namespace miniwin::reg::detail
