// A second process that holds a registry file the way another instance or a backup
// tool does: it opens the database with SQLite, begins an immediate (write)
// transaction and keeps it open until told to end it.
#pragma once

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

class HiveLockHolder {
 public:
  explicit HiveLockHolder(const std::string& database) {
    int ready[2], go[2];
    if (pipe(ready) != 0) return;
    if (pipe(go) != 0) {
      close(ready[0]);
      close(ready[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(go[1]);
      sqlite3* db = nullptr;
      char ok = sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
      if (write(ready[1], &ok, 1) != 1) _exit(1);
      char how = 0;
      if (read(go[0], &how, 1) == 1 && how == 'L') usleep(kLateMs * 1000);  // else EOF: at once
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      sqlite3_close(db);
      _exit(ok ? 0 : 1);
    }
    close(ready[1]);
    close(go[0]);
    go_ = go[1];
    char ok = 0;
    held_ = pid_ > 0 && read(ready[0], &ok, 1) == 1 && ok;
    close(ready[0]);
  }
  ~HiveLockHolder() { Release(); }
  HiveLockHolder(const HiveLockHolder&) = delete;
  HiveLockHolder& operator=(const HiveLockHolder&) = delete;

  bool held() const { return held_; }
  // Ends the transaction and waits until the holder is gone.
  void Release() {
    if (go_ >= 0) close(go_);
    go_ = -1;
    Reap();
  }
  // Has the holder end its transaction kLateMs from now, without waiting for it.
  void ReleaseLater() {
    if (go_ < 0) return;
    const char late = 'L';
    if (write(go_, &late, 1) != 1) kill(pid_, SIGKILL);
    close(go_);
    go_ = -1;
  }
  static constexpr int kLateMs = 700;

 private:
  void Reap() {
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t pid_ = -1;
  int go_ = -1;
  bool held_ = false;
};
