// The registry: hierarchical keys holding typed values, as the programs and the
// component's self-registration use it. HKEY_CURRENT_USER is a SQLite database in
// $XDG_CONFIG_HOME/miniwin (default ~/.config/miniwin; either only where it is a
// folder of the effective user, else the home the password database gives that
// user), HKEY_LOCAL_MACHINE a
// machine-wide database, readable by every user, under the prefix the layer is
// installed in (<prefix>/var/lib/miniwin/registry.db, /var/lib/miniwin for /usr;
// a build may fix another path; MINIWIN_MACHINE_REGISTRY overrides it, which the
// tests and the installer use), and
// HKEY_CLASSES_ROOT reads HKCU\Software\Classes over HKLM\Software\Classes; when
// the user's hive cannot be read for any reason, HKLM's classes still serve. A
// hive that belongs to neither the effective user nor root, or that someone else
// could change, is not opened at all.
// Key and value names are case-insensitive. Every call returns a Win32 status code.
#pragma once

#include "platform/base/winerror.h"

using REGSAM = DWORD;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u));

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_QWORD = 11;

// The security-attributes argument is accepted for shape only; keys get the
// database's own protection (the file is the user's, mode 0600).
struct SECURITY_ATTRIBUTES;

LONG RegCreateKeyEx(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions, REGSAM samDesired,
                    SECURITY_ATTRIBUTES* lpSecurityAttributes, HKEY* phkResult, DWORD* lpdwDisposition);
LONG RegOpenKeyEx(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, HKEY* phkResult);
// On return *lpcbData holds the value's size; a buffer too small gives ERROR_MORE_DATA
// and leaves the buffer untouched. lpData may be null to ask for the size.
LONG RegQueryValueEx(HKEY hKey, LPCWSTR lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData,
                     DWORD* lpcbData);
LONG RegSetValueEx(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData, DWORD cbData);
LONG RegCloseKey(HKEY hKey);
LONG RegDeleteValue(HKEY hKey, LPCWSTR lpValueName);
// Deletes a key that has no sub-keys (ERROR_ACCESS_DENIED otherwise), with its values.
LONG RegDeleteKey(HKEY hKey, LPCWSTR lpSubKey);
// Deletes a key with all its sub-keys and values.
LONG RegDeleteTree(HKEY hKey, LPCWSTR lpSubKey);
// Redirects a predefined key to another open key for this process (null undoes it).
// The registrar uses it to send a server's HKEY_CLASSES_ROOT writes to the user's or
// the machine's classes.
LONG RegOverridePredefKey(HKEY hKey, HKEY hNewHKey);

#include <string>

namespace miniwin::reg {
// The machine hive of a layer whose library lives in libraryFolder: under the
// installation prefix when that folder is <prefix>/<libdir>, else fallback.
std::string MachineHiveFor(const std::string& libraryFolder, const std::string& libdir, const std::string& fallback);
// The machine hive of this registry library as built and installed, whatever the
// environment says: the file the machine-wide registration writes.
std::string InstalledMachineHive();

// Closes the databases so that the next call opens them again from the current
// environment. For tests that point XDG_CONFIG_HOME at a fresh folder.
void ResetForTesting();
// Stands in for the password database's home of the effective user (null: the
// real one again), and resets. The user's hive is kept under that home whenever
// XDG_CONFIG_HOME and HOME lead to folders that belong to another user.
void SetAccountHomeForTesting(const char* home);
// The user's hive as the current environment gives it ("" when there is none).
std::string UserHivePathForTesting();

// While one lives, registry calls made on this thread do not wait for another
// process that holds a hive: a call that would have to wait fails at once with
// ERROR_TIMEOUT. Outside one, a call waits up to five seconds. For a user
// interface thread, which must not hang on the registry.
class NoWaitScope {
 public:
  NoWaitScope();
  ~NoWaitScope();
  NoWaitScope(const NoWaitScope&) = delete;
  NoWaitScope& operator=(const NoWaitScope&) = delete;

 private:
  int saved_;
};
}  // namespace miniwin::reg
