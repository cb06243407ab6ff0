// The registry on SQLite. Each hive is one database file with two tables: keys
// (id, parent, name) and values (key, name, type, data); the hive's root key has id
// 0 and no row. Every change runs in its own transaction, so two processes writing
// at once serialise on SQLite's lock and the last write wins. A file that cannot be
// read as a database is never touched: every call on that hive reports an error.
// Opening a hive is in hive.cpp, where the hives are kept in hive_location.cpp.
#include "platform/reg/registry.h"

#include <sqlite3.h>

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

#include "platform/base/text.h"
#include "platform/reg/hive.h"

namespace miniwin::reg {
using namespace detail;
namespace {

constexpr LONG ERROR_BAD_PATHNAME = 161;
constexpr std::size_t kMaxKeyNameLength = 255;
constexpr std::size_t kMaxValueNameLength = 16383;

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

// Runs `change(hive, id)` in one transaction on the key's concrete hive for writing
// (for the classes view, the user's classes), locked and open for writing.
template <class Change>
LONG ChangeInKey(const KeyHandle& h, Change&& change) {
  Hive* hive = nullptr;
  sqlite3_int64 id = 0;
  if (LONG s = Concrete(h, true, hive, id); s != ERROR_SUCCESS) return s;
  std::lock_guard lk(hive->mutex());
  if (LONG s = hive->Open(true); s != ERROR_SUCCESS) return s;
  return InTransaction(*hive, [&]() -> LONG { return change(hive, id); });
}

LONG DeleteKeyImpl(HKEY key, LPCWSTR subKey, bool tree) {
  KeyHandle h;
  if (!TheRegistry().Resolve(key, h)) return ERROR_INVALID_HANDLE;
  std::vector<std::string> parts;
  if (LONG s = SplitPath(subKey, parts); s != ERROR_SUCCESS) return s;
  if (parts.empty() && !tree) return ERROR_INVALID_PARAMETER;
  return ChangeInKey(h, [&](Hive* hive, sqlite3_int64 baseId) -> LONG {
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
  return ChangeInKey(h, [&](Hive* hive, sqlite3_int64 id) -> LONG {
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
  return ChangeInKey(h, [&](Hive* hive, sqlite3_int64 id) -> LONG {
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
