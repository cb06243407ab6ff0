/*
 * Tests GUID text conversion, per-thread apartment counting, and registering the test server
 * through RegisterServerLibrary, including which library paths are refused at load and at
 * registration. ComTest gives each test its own temporary folder, points the user and machine
 * registries into it through environment variables, resets the registry layer and initializes an
 * apartment. TearDown undoes those steps in reverse. TEST_SERVER_PATH names the built test server
 * library.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "platform/base/text.h"
#include "platform/com/com.h"
#include "platform/com/registrar.h"
#include "platform/reg/registry.h"

namespace fs = std::filesystem;
using miniwin::com::RegisterServerLibrary;
using miniwin::com::RegistrationScope;

namespace {

class ComTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a
    // literal.
    char tmpl[] = "/tmp/comtest.XXXXXX";
    root_ = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("MINIWIN_MACHINE_REGISTRY", (root_ / "machine.db").c_str(), 1);
    // Runs after both variables are set; the machine-registration test uses the same order when it
    // switches to another user.
    miniwin::reg::ResetForTesting();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  }
  void TearDown() override {
    // The apartment is closed before the registry is reset and the folder removed.
    CoUninitialize();
    miniwin::reg::ResetForTesting();
    fs::remove_all(root_);
  }
  fs::path root_;
};

TEST(Guids, TextFormRoundTripsAndBadTextIsRefused) {
  const GUID g{0x6D1A2F40, 0x31C2, 0x4E0B, {0x9A, 0x51, 0x22, 0x7E, 0x10, 0xB3, 0x5C, 0x01}};
  OLECHAR text[39];
  // 39 is the 38 characters of a braced GUID plus the terminator, and the returned count includes
  // the terminator.
  ASSERT_EQ(StringFromGUID2(g, text, 39), 39);
  EXPECT_EQ(std::u16string(text), u"{6D1A2F40-31C2-4E0B-9A51-227E10B35C01}");
  GUID back;
  // Lowercase hex digits are accepted when parsing.
  ASSERT_EQ(CLSIDFromString(u"{6d1a2f40-31c2-4e0b-9a51-227e10b35c01}", &back), S_OK);
  EXPECT_TRUE(back == g);
  // A buffer one character short produces nothing and returns 0.
  EXPECT_EQ(StringFromGUID2(g, text, 38), 0);
  // The bad inputs are: empty, missing braces, a non-hex digit, and a wrong separator.
  for (const char16_t* bad : {u"", u"6D1A2F40-31C2-4E0B-9A51-227E10B35C01", u"{6D1A2F40-31C2-4E0B-9A51-227E10B35CX1}",
                              u"{6D1A2F40+31C2-4E0B-9A51-227E10B35C01}"})
    EXPECT_EQ(CLSIDFromString(bad, &back), CO_E_CLASSSTRING) << "accepted a bad GUID";
}

TEST(Apartments, AreCountedPerThread) {
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  // A second call on the same thread with the same model returns S_FALSE but still counts. A
  // different model is refused and does not count.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  // Two uninitialize calls balance the two calls that counted, so the thread is left with no
  // apartment.
  CoUninitialize();
  CoUninitialize();
  IUnknown* obj = nullptr;
  EXPECT_EQ(CoCreateInstance(GUID{}, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&obj)),
            CO_E_NOTINITIALIZED);
}

TEST_F(ComTest, ARegisteredServerIsCreatedByProgIdAndUnregisteredAgain) {
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(u"miniwin.TestObject.1", &clsid), CO_E_CLASSSTRING) << "before registration";
  auto r = RegisterServerLibrary(TEST_SERVER_PATH, RegistrationScope::User, false);
  ASSERT_EQ(r.hr, S_OK) << r.message;
  // The ProgID is looked up regardless of case.
  ASSERT_EQ(CLSIDFromProgID(u"MINIWIN.TestObject.1", &clsid), S_OK);
  IDispatch* disp = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&disp)), S_OK);
  ASSERT_NE(disp, nullptr);
  disp->Release();

  r = RegisterServerLibrary(TEST_SERVER_PATH, RegistrationScope::User, true);
  ASSERT_EQ(r.hr, S_OK) << r.message;
  EXPECT_EQ(CLSIDFromProgID(u"miniwin.TestObject.1", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&disp)),
            REGDB_E_CLASSNOTREG);
}

TEST_F(ComTest, AMachineRegistrationIsSeenByEveryUser) {
  ASSERT_EQ(RegisterServerLibrary(TEST_SERVER_PATH, RegistrationScope::Machine, false).hr, S_OK);
  // A new config folder with a reset registry gives an empty user registry, while the machine
  // database file stays the same.
  setenv("XDG_CONFIG_HOME", (root_ / "another-user").c_str(), 1);
  miniwin::reg::ResetForTesting();
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(u"miniwin.TestObject.1", &clsid), S_OK);
}

TEST_F(ComTest, ARelativeOrMissingLibraryPathMeansNotRegistered) {
  ASSERT_EQ(RegisterServerLibrary(TEST_SERVER_PATH, RegistrationScope::User, false).hr, S_OK);
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(u"miniwin.TestObject.1", &clsid), S_OK);
  OLECHAR text[39];
  StringFromGUID2(clsid, text, 39);
  const std::u16string key = u"CLSID\\" + std::u16string(text) + u"\\InprocServer32";
  // One value is a bare relative name and the other is an absolute path to a file that does not
  // exist.
  for (const char16_t* path : {u"libmini_testserver.so", u"/nonexistent/libserver.so"}) {
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
    // The size is in bytes and includes the terminator, at two bytes per char16_t.
    RegSetValueEx(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                  static_cast<DWORD>((std::char_traits<char16_t>::length(path) + 1) * 2));
    RegCloseKey(h);
    IDispatch* disp = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&disp));
    EXPECT_TRUE(FAILED(hr)) << "a library named by a relative or missing path was loaded";
    EXPECT_EQ(disp, nullptr);
  }
}

// Whether a library at this path is mapped into the process.
bool IsLoaded(const fs::path& file) {
  // /proc/self/maps lists the path of each file mapped into the process.
  std::ifstream maps("/proc/self/maps");
  const std::string all((std::istreambuf_iterator<char>(maps)), {});
  return all.find(file.string()) != std::string::npos;
}

// Points the user's registration of the test object at another library path.
void SetUserServerPath(const std::string& path) {
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(u"miniwin.TestObject.1", &clsid), S_OK);
  OLECHAR text[39];
  StringFromGUID2(clsid, text, 39);
  // Edits the user's registry directly rather than the merged HKEY_CLASSES_ROOT view, so a machine
  // registration of the same class is left untouched.
  const std::u16string key = u"Software\\Classes\\CLSID\\" + std::u16string(text) + u"\\InprocServer32";
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, key.c_str(), 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
  const std::u16string value = miniwin::ToUtf16(path);
  RegSetValueEx(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                static_cast<DWORD>((value.size() + 1) * 2));
  RegCloseKey(h);
}

HRESULT CreateTestObject() {
  CLSID clsid;
  if (HRESULT hr = CLSIDFromProgID(u"miniwin.TestObject.1", &clsid); FAILED(hr)) return hr;
  IDispatch* disp = nullptr;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&disp));
  // The object is released right away; only the creation result matters to callers.
  if (disp) disp->Release();
  return hr;
}

// A library that someone other than its owner (or root) could change is not
// loaded: not when the user's registration names it, nor by the registrar. It
// counts as not registered, so a machine-wide registration serves in its place;
// and so does the machine's when the user's names a library that is gone.
TEST_F(ComTest, ALibraryOthersCouldChangeOrThatIsGoneIsNotLoaded) {
  // When said is set, it is a phrase expected both in the refusal on stderr and in the registrar's
  // message. A null said skips those checks.
  struct Case {
    const char* what;
    std::function<fs::path(const fs::path& folder)> make;  // the user's library, made in a fresh folder
    bool loads;
    const char* said;
  };
  auto copy = [](const fs::path& folder) {
    fs::create_directories(folder);
    // Modes are set explicitly so that the umask does not decide what each case starts from.
    chmod(folder.c_str(), 0755);
    const fs::path lib = folder / "libserver.so";
    fs::copy_file(TEST_SERVER_PATH, lib);
    chmod(lib.c_str(), 0755);
    return lib;
  };
  const std::vector<Case> cases{
      {"a safe copy", copy, true, nullptr},
      {"writable by every user", [&](const fs::path& d) { auto l = copy(d); chmod(l.c_str(), 0757); return l; },
       false, "writable by every user"},
      {"writable by a group of others",
       [&](const fs::path& d) {
         auto l = copy(d);
         // Changing ownership to another user or group only succeeds with enough privilege, so
         // these cases expect the test to have it.
         EXPECT_EQ(chown(l.c_str(), 0, 4242), 0);
         chmod(l.c_str(), 0775);
         return l;
       },
       false, "writable by its group"},
      {"in a folder every user can write",
       [&](const fs::path& d) { auto l = copy(d); chmod(d.c_str(), 0777); return l; }, false,
       "is writable by other users"},
      {"in a folder of another user",
       [&](const fs::path& d) { auto l = copy(d); EXPECT_EQ(chown(d.c_str(), 4242, 4242), 0); return l; }, false,
       "belongs to another user"},
      {"in a sticky folder every user can write",
       [&](const fs::path& d) { auto l = copy(d); chmod(d.c_str(), 01777); return l; }, true, nullptr},
      {"gone", [](const fs::path& d) { return d / "libgone.so"; }, false, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own numbered folder, so modes or ownership left by one case cannot affect
    // the next.
    const fs::path folder = root_ / ("case" + std::to_string(n++));
    const fs::path lib = c.make(folder);
    miniwin::reg::ResetForTesting();
    ASSERT_EQ(RegisterServerLibrary(TEST_SERVER_PATH, RegistrationScope::User, false).hr, S_OK) << c.what;
    // The real server is registered for the user first, so the keys exist; then only its
    // InprocServer32 path is repointed at the case's library.
    SetUserServerPath(lib.string());
    // Alone: a library that may not be loaded means not registered.
    testing::internal::CaptureStderr();
    const HRESULT alone = CreateTestObject();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(SUCCEEDED(alone), c.loads) << c.what;
    // A refused library must not even be mapped, not just fail to create the object.
    EXPECT_EQ(IsLoaded(lib), c.loads) << c.what;
    if (c.said) {
      EXPECT_NE(said.find(lib.string()), std::string::npos) << c.what << ": " << said;
      EXPECT_NE(said.find(c.said), std::string::npos) << c.what << ": " << said;
    }
    // With a machine-wide registration, that one serves.
    ASSERT_EQ(RegisterServerLibrary(TEST_SERVER_PATH, RegistrationScope::Machine, false).hr, S_OK) << c.what;
    EXPECT_EQ(CreateTestObject(), S_OK) << c.what << ": the machine's registration did not serve";
    // The machine registration names TEST_SERVER_PATH, so whether the case's library is mapped
    // must not change.
    EXPECT_EQ(IsLoaded(lib), c.loads) << c.what;
    // The registrar refuses it as well (it would run the library's code).
    if (!c.loads && fs::exists(lib)) {
      auto r = RegisterServerLibrary(lib.string(), RegistrationScope::User, false);
      EXPECT_TRUE(FAILED(r.hr)) << c.what;
      EXPECT_NE(r.message.find(c.said), std::string::npos) << c.what << ": " << r.message;
      EXPECT_FALSE(IsLoaded(lib)) << c.what;
    }
    // Both scopes are unregistered, ignoring the results, so the next case starts without a
    // registration.
    RegisterServerLibrary(TEST_SERVER_PATH, RegistrationScope::Machine, true);
    RegisterServerLibrary(TEST_SERVER_PATH, RegistrationScope::User, true);
  }
}

// The message must name the path as it was given.
TEST(Registrar, ReportsALibraryThatIsNotAServer) {
  auto r = RegisterServerLibrary("/nonexistent/lib.so", RegistrationScope::User, false);
  EXPECT_TRUE(FAILED(r.hr));
  EXPECT_NE(r.message.find("/nonexistent/lib.so"), std::string::npos);
}

}  // namespace
