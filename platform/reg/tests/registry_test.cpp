#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/reg/registry.h"

namespace fs = std::filesystem;

namespace {

// Points the user's and the machine's hives at a fresh temporary folder.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/regtest.XXXXXX";
    root_ = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("MINIWIN_MACHINE_REGISTRY", (root_ / "machine" / "registry.db").c_str(), 1);
    miniwin::reg::ResetForTesting();
  }
  void TearDown() override {
    miniwin::reg::ResetForTesting();
    fs::remove_all(root_);
  }
  fs::path UserDb() const { return root_ / "config" / "miniwin" / "registry.db"; }

  static LONG SetDword(HKEY key, const char16_t* name, DWORD v) {
    return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  }
  static LONG GetDword(HKEY key, const char16_t* name, DWORD& v) {
    DWORD size = sizeof v, type = 0;
    LONG s = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    if (s == ERROR_SUCCESS && (type != REG_DWORD || size != sizeof v)) return ERROR_INVALID_DATA;
    return s;
  }

  fs::path root_;
};

TEST_F(RegistryTest, KeysAndValuesRoundTripCaseInsensitively) {
  HKEY key = nullptr;
  DWORD disp = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Company\\Program\\", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                           &key, &disp),
            ERROR_SUCCESS);
  EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
  ASSERT_EQ(SetDword(key, u"Left", 0xFFFFFFF8u), ERROR_SUCCESS);
  RegCloseKey(key);

  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"COMPANY\\program", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD v = 0;
  EXPECT_EQ(GetDword(key, u"LEFT", v), ERROR_SUCCESS);
  EXPECT_EQ(v, 0xFFFFFFF8u);
  BYTE small[2];
  DWORD size = sizeof small;
  EXPECT_EQ(RegQueryValueEx(key, u"Left", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(RegQueryValueEx(key, u"Top", nullptr, nullptr, small, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SetDword(key, u"Left", 1), ERROR_ACCESS_DENIED) << "opened for reading only";
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(key, u"Left", v), ERROR_INVALID_HANDLE) << "a closed handle";
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);

  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Company\\Program", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                           &key, &disp),
            ERROR_SUCCESS);
  EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
  RegCloseKey(key);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"\\Company", 0, KEY_READ, &key), 161) << "leading backslash";
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Company\\\\Program", 0, KEY_READ, &key), 161) << "empty piece";
}

TEST_F(RegistryTest, TheDatabaseIsPrivateToTheUser) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"A", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
  RegCloseKey(key);
  struct stat st {};
  ASSERT_EQ(stat(UserDb().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(UserDb().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RegistryTest, TheMachineDatabaseIsReadableByEveryUser) {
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
  for (const auto& c : cases)
    EXPECT_EQ(miniwin::reg::MachineHiveFor(c.folder, c.libdir, fallback), c.want) << c.folder;
}

TEST_F(RegistryTest, DeletingKeysAndValues) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"A\\B\\C", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  SetDword(key, u"v", 1);
  EXPECT_EQ(RegDeleteValue(key, u"V"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(key, u"v"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, u"A\\B"), ERROR_ACCESS_DENIED) << "has a sub-key";
  EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, u"A"), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(key, u"v", 1), ERROR_KEY_DELETED) << "an open handle to a deleted key";
  RegCloseKey(key);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"A", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ClassesRootReadsTheUserOverTheMachine) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Classes\\Prog.1", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &key, nullptr),
            ERROR_SUCCESS);
  SetDword(key, u"", 1);
  RegCloseKey(key);
  DWORD v = 0;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, u"prog.1", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(key, nullptr, v), ERROR_SUCCESS);
  EXPECT_EQ(v, 1u);
  RegCloseKey(key);
  // A write through the classes root lands in the user's classes and wins from then on.
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, u"Prog.1", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  SetDword(key, u"", 2);
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Classes\\Prog.1", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, u"Prog.1", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(key, u"", v), ERROR_SUCCESS);
  EXPECT_EQ(v, 2u);
  RegCloseKey(key);
  // Redirected, as the registrar does for a machine-wide registration.
  HKEY machineClasses = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Classes", 0, KEY_ALL_ACCESS, &machineClasses), ERROR_SUCCESS);
  ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, machineClasses), ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, u"Prog.2", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
  RegCloseKey(machineClasses);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Classes\\Prog.2", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(RegistryTest, ACorruptDatabaseIsReportedAndLeftAlone) {
  fs::create_directories(UserDb().parent_path());
  const std::string garbage(4096, 'x');
  std::ofstream(UserDb(), std::ios::binary) << garbage;
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"A", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_REGISTRY_CORRUPT);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"A", 0, KEY_READ, &key), ERROR_REGISTRY_CORRUPT);
  EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"v", 1), ERROR_REGISTRY_CORRUPT);
  std::ifstream in(UserDb(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage) << "the user's file was changed";
}

TEST_F(RegistryTest, AFolderThatCannotBeMadeGivesAnError) {
  std::ofstream(root_ / "plainfile") << "x";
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
        std::u16string name = (p ? u"b" : u"a") + std::u16string(1, char16_t(u'0' + i % 10)) +
                              std::u16string(1, char16_t(u'0' + i / 10 % 10)) +
                              std::u16string(1, char16_t(u'0' + i / 100));
        if (SetDword(key, name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS) ++failures;
        if (SetDword(key, u"Last", static_cast<DWORD>(p)) != ERROR_SUCCESS) ++failures;
        RegCloseKey(key);
      }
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

}  // namespace
