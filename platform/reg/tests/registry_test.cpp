/*
 * Exercises the registry end to end through its Win32-style calls, against real SQLite files in a
 * throwaway folder. The RegistryTest fixture points XDG_CONFIG_HOME and MINIWIN_MACHINE_REGISTRY
 * at a fresh mkdtemp folder and resets the registry before each test, so every test starts with no
 * hive open and no hive file. Its static helpers create keys, write and read DWORD values, and
 * snapshot files so a test can prove a file was left alone. Order matters throughout: hives are
 * opened lazily from the environment in effect at the first call, so a variable must be set before
 * ResetForTesting, never after.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/reg/registry.h"
#include "platform/reg/tests/lock_holder.h"

namespace fs = std::filesystem;

namespace {

// Points the user's and the machine's hives at a fresh temporary folder.
class RegistryTest : public ::testing::Test {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/regtest.XXXXXX";
    root_ = mkdtemp(tmpl);
    // The user's hive then lies at config/miniwin/registry.db (see UserDb) and the machine's at
    // machine/registry.db; neither file exists until a call creates it.
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("MINIWIN_MACHINE_REGISTRY", (root_ / "machine" / "registry.db").c_str(), 1);
    // Drops every handle and open hive left by the previous environment, so the next call reads
    // the variables just set.
    miniwin::reg::ResetForTesting();
  }
  void TearDown() override {
    miniwin::reg::SetAccountHomeForTesting(nullptr);
    miniwin::reg::ResetForTesting();
    fs::remove_all(root_);
  }
  fs::path UserDb() const { return root_ / "config" / "miniwin" / "registry.db"; }

  // Writes a DWORD default value under root\Software\Classes\Prog.1.
  static void RegisterProg(HKEY root, DWORD v) {
    HKEY key = nullptr;
    // ASSERT_EQ inside a void helper returns from the helper only, so the calling test carries on
    // after a failure here.
    ASSERT_EQ(RegCreateKeyEx(root, u"Software\\Classes\\Prog.1", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                             nullptr),
              ERROR_SUCCESS);
    // A null name writes the key's default value, the same one ClassesProg reads back with a null
    // name.
    ASSERT_EQ(SetDword(key, nullptr, v), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // What HKEY_CLASSES_ROOT\Prog.1 reads as, or the error.
  static LONG ClassesProg(DWORD& v) {
    HKEY key = nullptr;
    // Opening through HKEY_CLASSES_ROOT goes through ResolveClassesForRead: the user's
    // Software\Classes\Prog.1 if it opens, else the machine's.
    LONG s = RegOpenKeyEx(HKEY_CLASSES_ROOT, u"Prog.1", 0, KEY_READ, &key);
    if (s != ERROR_SUCCESS) return s;
    s = GetDword(key, nullptr, v);
    RegCloseKey(key);
    return s;
  }
  static std::string Contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened reads as an empty string, so a missing file compares equal to
    // another missing file.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static LONG SetDword(HKEY key, const char16_t* name, DWORD v) {
    return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  }
  static LONG GetDword(HKEY key, const char16_t* name, DWORD& v) {
    DWORD size = sizeof v, type = 0;
    // size starts at 4 and RegQueryValueEx overwrites it with the stored size: a 2-byte value
    // returns ERROR_SUCCESS with size 2 and is turned into ERROR_INVALID_DATA below, while an
    // 8-byte one returns ERROR_MORE_DATA.
    LONG s = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    if (s == ERROR_SUCCESS && (type != REG_DWORD || size != sizeof v)) return ERROR_INVALID_DATA;
    return s;
  }

  fs::path root_;
};

TEST_F(RegistryTest, KeysAndValuesRoundTripCaseInsensitively) {
  HKEY key = nullptr;
  DWORD disp = 0;
  // SplitPath drops the single trailing backslash, so the key made is Company\Program.
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Company\\Program\\", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                           &key, &disp),
            ERROR_SUCCESS);
  EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
  // A value with the top bits set checks that all 32 bits survive the blob round trip.
  ASSERT_EQ(SetDword(key, u"Left", 0xFFFFFFF8u), ERROR_SUCCESS);
  RegCloseKey(key);

  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"COMPANY\\program", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD v = 0;
  EXPECT_EQ(GetDword(key, u"LEFT", v), ERROR_SUCCESS);
  EXPECT_EQ(v, 0xFFFFFFF8u);
  BYTE small[2];
  DWORD size = sizeof small;
  // A 2-byte buffer for a 4-byte value: ERROR_MORE_DATA, size set to 4, the buffer left as it was.
  EXPECT_EQ(RegQueryValueEx(key, u"Left", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  // A missing value returns before size is looked at, so size still holds 4 from the previous
  // call.
  EXPECT_EQ(RegQueryValueEx(key, u"Top", nullptr, nullptr, small, &size), ERROR_FILE_NOT_FOUND);
  // KEY_READ (0x20019) lacks the KEY_SET_VALUE bit (0x0002), so RegSetValueEx refuses before
  // touching the hive.
  EXPECT_EQ(SetDword(key, u"Left", 1), ERROR_ACCESS_DENIED) << "opened for reading only";
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // Handle numbers only grow by 8 from 0x2000, so a closed handle's value is never handed out
  // again and stays invalid.
  EXPECT_EQ(GetDword(key, u"Left", v), ERROR_INVALID_HANDLE) << "a closed handle";
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);

  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Company\\Program", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                           &key, &disp),
            ERROR_SUCCESS);
  // RegCreateKeyEx first walks without creating; the key is found, so the disposition says it was
  // opened.
  EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
  RegCloseKey(key);
  // 161 is ERROR_BAD_PATHNAME in registry.cpp, which the header does not export, hence the bare
  // number.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"\\Company", 0, KEY_READ, &key), 161) << "leading backslash";
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Company\\\\Program", 0, KEY_READ, &key), 161) << "empty piece";
}

TEST_F(RegistryTest, TheDatabaseIsPrivateToTheUser) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"A", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
  RegCloseKey(key);
  struct stat st {};
  ASSERT_EQ(stat(UserDb().c_str(), &st), 0);
  // The umask is left as the process has it, so these modes must come from the registry itself.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(UserDb().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RegistryTest, TheMachineDatabaseIsReadableByEveryUser) {
  // The machine hive is created under a 022 umask and must come out readable by everyone but
  // writable only by its owner.
  const mode_t old = umask(022);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"A", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
  RegCloseKey(key);
  umask(old);
  const fs::path db = root_ / "machine" / "registry.db";
  struct stat st {};
  ASSERT_EQ(stat(db.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(stat(db.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST(MachineHive, FollowsThePrefixTheLibraryIsInstalledIn) {
  const std::string fallback = "/configured/var/lib/miniwin/registry.db";
  struct Case {
    const char* folder;
    const char* libdir;
    std::string want;
  } cases[] = {
      {"/opt/tools/lib/mini", "lib/mini", "/opt/tools/var/lib/miniwin/registry.db"},
      {"/usr/lib/x86_64-linux-gnu/mini", "lib/x86_64-linux-gnu/mini", "/var/lib/miniwin/registry.db"},
      {"/usr/lib/mini", "lib/mini", "/var/lib/miniwin/registry.db"},
      {"/lib/mini", "lib/mini", "/var/lib/miniwin/registry.db"},
      // Not installed: a build tree, a folder merely ending in the same name, nothing known.
      {"/home/me/src/build/platform/reg", "lib/mini", fallback},
      {"/home/me/glib/mini", "lib/mini", fallback},
      {"", "lib/mini", fallback},
  };
  // The expected paths show the rule: a folder ending in "/" plus libdir gives its prefix, e.g.
  // "/opt/tools" for "/opt/tools/lib/mini", and a /usr or empty prefix gives /var/lib/miniwin;
  // "/home/me/glib/mini" ends in "lib/mini" only as text, not at a folder boundary, so it gets the
  // fallback.
  for (const auto& c : cases)
    EXPECT_EQ(miniwin::reg::MachineHiveFor(c.folder, c.libdir, fallback), c.want) << c.folder;
}

TEST_F(RegistryTest, DeletingKeysAndValues) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"A\\B\\C", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  SetDword(key, u"v", 1);
  // Value names compare without case, so "V" removes "v"; the second delete changes no row, and
  // sqlite3_changes of 0 gives ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(RegDeleteValue(key, u"V"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(key, u"v"), ERROR_FILE_NOT_FOUND);
  // DeleteKeyImpl looks for any child of A\B before deleting, and C is one.
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, u"A\\B"), ERROR_ACCESS_DENIED) << "has a sub-key";
  // RegDeleteTree gathers A, B and C breadth-first and deletes their values and rows in one
  // transaction.
  EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, u"A"), ERROR_SUCCESS);
  // The handle still carries C's id; the KeyExists check inside the write reports the key gone
  // instead of writing a value for a missing row.
  EXPECT_EQ(SetDword(key, u"v", 1), ERROR_KEY_DELETED) << "an open handle to a deleted key";
  RegCloseKey(key);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"A", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ClassesRootReadsTheUserOverTheMachine) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Classes\\Prog.1", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &key, nullptr),
            ERROR_SUCCESS);
  // Written with an empty name and read below with a null one: both name the default value.
  SetDword(key, u"", 1);
  RegCloseKey(key);
  DWORD v = 0;
  // Lower-case still matches, and the user's hive has no Software\Classes yet, so
  // ResolveClassesForRead falls back to the machine's key.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, u"prog.1", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(key, nullptr, v), ERROR_SUCCESS);
  EXPECT_EQ(v, 1u);
  RegCloseKey(key);
  // A write through the classes root lands in the user's classes and wins from then on.
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, u"Prog.1", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  SetDword(key, u"", 2);
  RegCloseKey(key);
  // Opening the user's key directly proves that the create through the classes root went there.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Classes\\Prog.1", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, u"Prog.1", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(key, u"", v), ERROR_SUCCESS);
  EXPECT_EQ(v, 2u);
  RegCloseKey(key);
  // Redirected, as the registrar does for a machine-wide registration.
  HKEY machineClasses = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Classes", 0, KEY_ALL_ACCESS, &machineClasses), ERROR_SUCCESS);
  // Override stores a copy of the resolved KeyHandle, a plain hive and id with classesView false,
  // so HKEY_CLASSES_ROOT then acts as the machine's classes key and Prog.2 is made there.
  ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, machineClasses), ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, u"Prog.2", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // Clearing the override restores the merged view; the stored copy never depended on
  // machineClasses staying open.
  RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
  RegCloseKey(machineClasses);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Classes\\Prog.2", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(RegistryTest, ACorruptDatabaseIsReportedAndLeftAlone) {
  fs::create_directories(UserDb().parent_path());
  const std::string garbage(4096, 'x');
  // 4096 bytes of 'x' do not begin with SQLite's file header, so the hive cannot be read as a
  // database.
  std::ofstream(UserDb(), std::ios::binary) << garbage;
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"A", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_REGISTRY_CORRUPT);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"A", 0, KEY_READ, &key), ERROR_REGISTRY_CORRUPT);
  // A predefined handle may be passed straight to RegSetValueEx; it resolves to the user's hive
  // root, id 0.
  EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"v", 1), ERROR_REGISTRY_CORRUPT);
  std::ifstream in(UserDb(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage) << "the user's file was changed";
}

TEST_F(RegistryTest, AFolderThatCannotBeMadeGivesAnError) {
  std::ofstream(root_ / "plainfile") << "x";
  // XDG_CONFIG_HOME now names a plain file, so no miniwin folder can be made under it: creating is
  // expected to give ERROR_ACCESS_DENIED and a mere open ERROR_FILE_NOT_FOUND.
  setenv("XDG_CONFIG_HOME", (root_ / "plainfile").c_str(), 1);
  miniwin::reg::ResetForTesting();
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"A", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"A", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kWrites = 150;
  pid_t kids[2];
  // The parent has opened no hive since SetUp's reset, so each child opens its own SQLite
  // connection and none is shared across the fork.
  for (int p = 0; p < 2; ++p) {
    kids[p] = fork();
    ASSERT_GE(kids[p], 0);
    if (kids[p] == 0) {
      int failures = 0;
      for (int i = 0; i < kWrites; ++i) {
        HKEY key = nullptr;
        if (RegCreateKeyEx(HKEY_CURRENT_USER, u"Shared\\Position", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                           nullptr) != ERROR_SUCCESS) {
          ++failures;
          continue;
        }
        // The name spells i's digits least significant first: i = 149 gives "a941", which is why
        // a941 is checked for 149 below.
        std::u16string name = (p ? u"b" : u"a") + std::u16string(1, char16_t(u'0' + i % 10)) +
                              std::u16string(1, char16_t(u'0' + i / 10 % 10)) +
                              std::u16string(1, char16_t(u'0' + i / 100));
        if (SetDword(key, name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS) ++failures;
        // Both children write Last on every pass; which write lands last depends on timing, so
        // only 0 or 1 is checked.
        if (SetDword(key, u"Last", static_cast<DWORD>(p)) != ERROR_SUCCESS) ++failures;
        RegCloseKey(key);
      }
      // _exit skips the child's copy of gtest's teardown; any failure reaches the parent only
      // through the exit status.
      _exit(failures ? 1 : 0);
    }
  }
  for (pid_t kid : kids) {
    int status = 0;
    waitpid(kid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer saw failures";
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Shared\\Position", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD v = 0;
  EXPECT_EQ(GetDword(key, u"a941", v), ERROR_SUCCESS);
  EXPECT_EQ(v, 149u);
  EXPECT_EQ(GetDword(key, u"b941", v), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(key, u"Last", v), ERROR_SUCCESS);
  EXPECT_LE(v, 1u);
  RegCloseKey(key);
}

// The user's hive may be damaged, missing its home, belong to someone else or lie
// where others can swap it: lookups through the classes root then use the
// machine's registrations, the user's file is left as it is, and the reason is
// said once.
TEST_F(RegistryTest, AnUnusableUserHiveLeavesTheMachineClassesServing) {
  struct Case {
    const char* what;
    std::function<void(RegistryTest&)> spoil;
    const char* said;  // part of the one line on standard error, or null
  };
  const std::vector<Case> cases{
      {"damaged (random bytes)",
       [](RegistryTest& t) {
         std::string bytes(8192, '\0');
         unsigned x = 12345;
         // A fixed seed makes the same 8192 bytes on every run, and they do not form a SQLite
         // header.
         for (char& c : bytes) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
         std::ofstream(t.UserDb(), std::ios::binary | std::ios::trunc) << bytes;
       },
       "is damaged"},
      {"no HOME nor XDG_CONFIG_HOME (env -i)",
       [](RegistryTest& t) {
         unsetenv("XDG_CONFIG_HOME");
         unsetenv("HOME");
         miniwin::reg::SetAccountHomeForTesting((t.root_ / "account").c_str());
       },
       nullptr},
      {"owned by another user", [](RegistryTest& t) { ASSERT_EQ(chown(t.UserDb().c_str(), 4242, 4242), 0); },
       "belongs to another user"},
      {"in a folder others can write",
       [](RegistryTest& t) { ASSERT_EQ(chmod(t.UserDb().parent_path().c_str(), 0777), 0); },
       "writable by other users"},
      {"writable by every user", [](RegistryTest& t) { ASSERT_EQ(chmod(t.UserDb().c_str(), 0666), 0); },
       "writable by every user"},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    // The two hives hold different values, so v tells which one answered: 1 is the machine's, 2
    // the user's.
    RegisterProg(HKEY_LOCAL_MACHINE, 1);
    RegisterProg(HKEY_CURRENT_USER, 2);  // the user's own registration, which wins while it can be trusted
    // Resetting before spoiling closes every connection to the file; resetting after makes the
    // next call open it afresh and meet the change.
    miniwin::reg::ResetForTesting();
    c.spoil(*this);
    miniwin::reg::ResetForTesting();
    const std::string before = Contents(UserDb());
    testing::internal::CaptureStderr();
    DWORD v = 0;
    EXPECT_EQ(ClassesProg(v), ERROR_SUCCESS) << c.what;
    EXPECT_EQ(v, 1u) << c.what << ": not the machine's registration";
    // A second lookup lets the check below prove the reason is printed once, not on every call:
    // exactly one newline, at the very end.
    EXPECT_EQ(ClassesProg(v), ERROR_SUCCESS) << c.what;
    const std::string said = testing::internal::GetCapturedStderr();
    if (c.said) {
      EXPECT_NE(said.find(c.said), std::string::npos) << c.what << ": " << said;
      EXPECT_NE(said.find(UserDb().string()), std::string::npos) << c.what << ": where is not said";
      EXPECT_EQ(said.find('\n'), said.size() - 1) << c.what << ": said more than once: " << said;
    }
    EXPECT_EQ(Contents(UserDb()), before) << c.what << ": the user's file was changed";
  }
}

// Run as root with another user's environment (su without "-", sudo -E), the
// variables lead into that user's home: it is neither read nor written, and the
// home in the password database takes its place. A folder of our own, as every
// test's temporary one, is used as given.
TEST_F(RegistryTest, AHomeThatBelongsToAnotherUserIsNotUsed) {
  const fs::path victim = root_ / "victim";
  fs::create_directories(victim / ".config");
  // victim and its .config are given to an owner other than the test's, so variables leading there
  // must be refused.
  ASSERT_EQ(chown(victim.c_str(), 4242, 4242), 0);
  ASSERT_EQ(chown((victim / ".config").c_str(), 4242, 4242), 0);
  const fs::path account = root_ / "account";
  const std::string ours = (account / ".config" / "miniwin" / "registry.db").string();
  struct Case {
    const char* what;
    const char* xdg;  // null: unset
    std::string home;
  } cases[] = {
      {"XDG_CONFIG_HOME and HOME of another user", "victim/.config", victim.string()},
      {"HOME of another user", nullptr, victim.string()},
      {"XDG_CONFIG_HOME of another user, HOME ours", "victim/.config", (root_ / "ownhome").string()},
  };
  for (const Case& c : cases) {
    if (c.xdg) setenv("XDG_CONFIG_HOME", (root_ / c.xdg).c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", c.home.c_str(), 1);
    miniwin::reg::SetAccountHomeForTesting(account.c_str());
    const bool homeIsOurs = c.home.find("ownhome") != std::string::npos;
    testing::internal::CaptureStderr();
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"A", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << c.what;
    RegCloseKey(key);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("belongs to another user"), std::string::npos) << c.what << ": " << said;
    EXPECT_FALSE(fs::exists(victim / ".config" / "miniwin")) << c.what << ": wrote into another user's home";
    const std::string want = homeIsOurs ? c.home + "/.config/miniwin/registry.db" : ours;
    EXPECT_EQ(miniwin::reg::UserHivePathForTesting(), want) << c.what;
    EXPECT_TRUE(fs::exists(want)) << c.what;
  }
  // Ownership is the test, not the variable: a folder of ours that does not exist yet is used.
  setenv("XDG_CONFIG_HOME", (root_ / "fresh" / "config").c_str(), 1);
  miniwin::reg::ResetForTesting();
  EXPECT_EQ(miniwin::reg::UserHivePathForTesting(), (root_ / "fresh" / "config" / "miniwin" / "registry.db").string());
}

// A hive file is data: SQL it carries (a trigger planted in it) never runs.
TEST_F(RegistryTest, AHiveRunsNoSqlOfItsOwn) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"A", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  miniwin::reg::ResetForTesting();
  sqlite3* db = nullptr;
  // Opened with SQLite directly after a reset, so the registry holds no connection to the file
  // while it is changed.
  ASSERT_EQ(sqlite3_open(UserDb().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TRIGGER planted AFTER INSERT ON vals BEGIN "
                         "INSERT INTO keys(parent, name) VALUES(0, 'Planted'); END;"
                         "CREATE VIEW sneaky AS SELECT * FROM keys;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"A", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  // This write inserts a row into vals, which would fire the planted trigger; opening Planted
  // below shows whether it ran.
  EXPECT_EQ(SetDword(key, u"v", 1), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Planted", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND)
      << "the file's trigger ran";
}

// Another process holds the hive in a write transaction. Within a NoWaitScope a
// call never waits for it: keys that exist open and values read as usual, and a
// write fails at once with ERROR_TIMEOUT; once the lock is gone it goes through.
TEST_F(RegistryTest, AHeldHiveIsReadWithoutWaitingAndWrittenOnceFree) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Halvern\\Prog\\Position", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &key, nullptr),
            ERROR_SUCCESS);
  SetDword(key, u"Left", 300);
  RegCloseKey(key);
  // The holder forks a child holding BEGIN IMMEDIATE on the user's hive; held() is false when the
  // child could not open the file or begin.
  HiveLockHolder holder(UserDb().string());
  ASSERT_TRUE(holder.held());
  {
    miniwin::reg::NoWaitScope noWait;
    // The key exists, so OpenInHive's first, read-only walk finds it and never asks for the write
    // lock.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Halvern\\Prog\\Position", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &key, nullptr),
              ERROR_SUCCESS)
        << "opening an existing key waited for the lock";
    DWORD v = 0;
    // An immediate transaction still lets others read, so the value comes back without waiting.
    EXPECT_EQ(GetDword(key, u"Left", v), ERROR_SUCCESS);
    EXPECT_EQ(v, 300u);
    EXPECT_EQ(SetDword(key, u"Left", 400), ERROR_TIMEOUT);
    HKEY other = nullptr;
    // Halvern\New is missing, so the create needs a write transaction and fails the same way.
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Halvern\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &other,
                             nullptr),
              ERROR_TIMEOUT);
    // Release closes the pipe; the child sees end of file, commits and exits, and Release waits
    // for it, so the next write finds the hive free.
    holder.Release();
    EXPECT_EQ(SetDword(key, u"Left", 400), ERROR_SUCCESS);
    EXPECT_EQ(GetDword(key, u"Left", v), ERROR_SUCCESS);
    EXPECT_EQ(v, 400u);
    RegCloseKey(key);
  }
}

}  // namespace
