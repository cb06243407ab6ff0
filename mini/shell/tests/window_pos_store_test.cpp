/*
 * Tests CWindowPosStore, which keeps a window's Left and Top as REG_DWORD values under
 * HKCU\Halvern\<program>\Position, and KeepOnScreen, which pulls a stored position back onto a
 * screen. Each test points XDG_CONFIG_HOME at a fresh temporary folder and resets the registry
 * layer, so it starts from an empty profile. A store is used by constructing it with a program's
 * key word and calling Load before reading or changing m_nLeft and m_nTop, then Save.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "mini/shell/WindowPosStore.h"

namespace fs = std::filesystem;

namespace {

class WindowPosStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/posstore.XXXXXX";
    root_ = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    // The reset comes after setenv, so the registry is next opened under the new folder and not
    // under an earlier one.
    miniwin::reg::ResetForTesting();
  }
  void TearDown() override {
    // The registry layer is reset before its folder is removed, and so is left with no state
    // pointing into deleted files.
    miniwin::reg::ResetForTesting();
    fs::remove_all(root_);
  }
  // The raw bytes and type of a value under HKCU\path, or empty when missing.
  static std::vector<BYTE> RawValue(const WCHAR* path, const WCHAR* name, DWORD* type = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    // Sixty-four bytes is enough for every value these tests write. A larger value makes the query
    // fail, and the helper then reports it as missing.
    std::vector<BYTE> data(64);
    DWORD size = 64, t = 0;
    LONG s = RegQueryValueEx(key, name, nullptr, &t, data.data(), &size);
    RegCloseKey(key);
    if (s != ERROR_SUCCESS) return {};
    if (type) *type = t;
    // After the query, size holds the bytes actually written, so the result has the value's true
    // length.
    data.resize(size);
    return data;
  }
  static void SetRaw(const WCHAR* path, const WCHAR* name, DWORD type, std::vector<BYTE> bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The bytes are written exactly as given, so a test can store a wrong length or a wrong type
    // on purpose.
    RegSetValueEx(key, name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
  }
  fs::path root_;
};

TEST_F(WindowPosStoreTest, AFreshProfileGetsTheKeysAndKeepsZero) {
  CWindowPosStore store(kTonaroKeyWord);
  EXPECT_TRUE(store.Load());
  EXPECT_EQ(store.m_nLeft, 0);
  EXPECT_EQ(store.m_nTop, 0);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Halvern\\MINITonaro\\Position", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_TRUE(RawValue(u"Halvern\\MINITonaro\\Position", u"Left").empty()) << "Load must not write values";
}

TEST_F(WindowPosStoreTest, NegativePositionsAreStoredAsTwosComplementAndReadBack) {
  {
    CWindowPosStore store(kTonaroKeyWord);
    store.Load();
    store.m_nLeft = -8;
    store.m_nTop = 20;
    EXPECT_TRUE(store.Save());
  }
  DWORD type = 0;
  // -8 as a little-endian 32-bit two's complement number is F8 FF FF FF; 20 is 0x14 followed by
  // three zero bytes.
  EXPECT_EQ(RawValue(u"Halvern\\MINITonaro\\Position", u"Left", &type), (std::vector<BYTE>{0xF8, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(RawValue(u"Halvern\\MINITonaro\\Position", u"Top"), (std::vector<BYTE>{0x14, 0x00, 0x00, 0x00}));
  CWindowPosStore again(kTonaroKeyWord);
  EXPECT_TRUE(again.Load());
  EXPECT_EQ(again.m_nLeft, -8);
  EXPECT_EQ(again.m_nTop, 20);
}

TEST_F(WindowPosStoreTest, MissingOrMalformedValuesLeaveTheirCoordinate) {
  const WCHAR* path = u"Halvern\\MINIMetrova\\Position";
  struct Case {
    const char* what;
    DWORD type;
    std::vector<BYTE> top;
  };
  // In every case Left is a valid 300, stored as 0x2C 0x01 0 0 (0x012C). Only Top is missing, too
  // short, too long or not a DWORD, and Load must still succeed while keeping the preset 7.
  const Case cases[] = {
      {"missing", REG_NONE, {}},
      {"two bytes", REG_DWORD, {1, 0}},
      {"eight bytes", REG_BINARY, {1, 0, 0, 0, 0, 0, 0, 0}},
      {"a string", REG_SZ, {'9', 0, 0, 0}},
  };
  for (const auto& c : cases) {
    // The whole tree is deleted first, so no case sees a value left by the one before it.
    RegDeleteTree(HKEY_CURRENT_USER, u"Halvern");
    SetRaw(path, u"Left", REG_DWORD, {0x2C, 0x01, 0, 0});  // 300
    if (c.type != REG_NONE) SetRaw(path, u"Top", c.type, c.top);
    CWindowPosStore store(kMetrovaKeyWord);
    store.m_nTop = 7;
    EXPECT_TRUE(store.Load()) << c.what;
    EXPECT_EQ(store.m_nLeft, 300) << c.what;
    EXPECT_EQ(store.m_nTop, 7) << c.what;
  }
}

TEST_F(WindowPosStoreTest, TheTwoProgramsKeepSeparatePositions) {
  CWindowPosStore tuner(kTonaroKeyWord), beat(kMetrovaKeyWord);
  tuner.Load();
  beat.Load();
  tuner.m_nLeft = 11;
  beat.m_nLeft = 22;
  tuner.Save();
  beat.Save();
  CWindowPosStore tuner2(kTonaroKeyWord);
  tuner2.Load();
  EXPECT_EQ(tuner2.m_nLeft, 11);
}

TEST_F(WindowPosStoreTest, ASecondLoadHoldsOneKey) {
  CWindowPosStore store(kTonaroKeyWord);
  store.Load();
  HKEY first = store.m_hKey;
  ASSERT_NE(first, nullptr);
  store.Load();
  EXPECT_NE(store.m_hKey, nullptr);
  // Closing the first handle again must report an invalid handle, so the second Load has to have
  // closed it before opening another.
  EXPECT_EQ(RegCloseKey(first), ERROR_INVALID_HANDLE) << "the first handle was not closed";
}

TEST_F(WindowPosStoreTest, AnUnusableRegistryFailsQuietly) {
  // A plain file named miniwin sits where the registry's folder would go. Load and Save then
  // return false, no key is held, and the field in memory is left as it is.
  std::ofstream(root_ / "miniwin") << "not a folder";
  miniwin::reg::ResetForTesting();
  CWindowPosStore store(kTonaroKeyWord);
  EXPECT_FALSE(store.Load());
  EXPECT_EQ(store.m_hKey, nullptr);
  store.m_nLeft = 5;
  EXPECT_FALSE(store.Save());
  EXPECT_EQ(store.m_nLeft, 5);
}

// Where a window of 299 x 154 opens for a stored position, given the screens.
TEST(KeepOnScreen, MovesAWindowOffEveryScreenOntoTheNearestOne) {
  // The primary screen is 1280 x 1024. The second screen spans x 1280..3200 and y -200..880, so it
  // rises above the primary.
  const RECT primary{0, 0, 1280, 1024};
  const RECT right{1280, -200, 3200, 880};
  // For example, "mostly off to the left" shows only 49 of the 299 pixels, so left becomes 0. "A
  // monitor that has gone" is clamped to 1280-299=981 and 1024-154=870. With no screens, a 1024 x
  // 768 screen is assumed, giving 725 and 614.
  struct Case {
    const char* what;
    POINT stored;
    std::vector<RECT> screens;
    POINT expected;
  } cases[] = {
      {"on the screen", {100, 50}, {primary}, {100, 50}},
      {"partly off, mostly on", {-8, -20}, {primary}, {-8, -20}},
      {"half off to the right", {1280 - 150, 300}, {primary}, {1280 - 150, 300}},
      {"mostly off to the left", {-250, 300}, {primary}, {0, 300}},
      {"a monitor that has gone", {3000, 2000}, {primary}, {1280 - 299, 1024 - 154}},
      {"far above", {600, -5000}, {primary}, {600, 0}},
      {"on the second monitor", {2500, -100}, {primary, right}, {2500, -100}},
      {"across both monitors", {1200, 100}, {primary, right}, {1200, 100}},
      {"nearest is the second monitor", {5000, 100}, {primary, right}, {3200 - 299, 100}},
      {"INT_MAX", {2147483647, 2147483647}, {primary}, {1280 - 299, 1024 - 154}},
      {"INT_MIN", {-2147483647 - 1, -2147483647 - 1}, {primary}, {0, 0}},
      {"INT_MIN, INT_MAX", {-2147483647 - 1, 2147483647}, {primary, right}, {0, 1024 - 154}},
      {"no screen known", {5000, 5000}, {}, {1024 - 299, 768 - 154}},
      {"a screen smaller than the window", {900, 900}, {RECT{0, 0, 200, 100}}, {0, 0}},
  };
  for (const Case& c : cases) {
    LONG left = c.stored.x, top = c.stored.y;
    const bool moved = KeepOnScreen(left, top, 299, 154, c.screens);
    EXPECT_EQ(left, c.expected.x) << c.what;
    EXPECT_EQ(top, c.expected.y) << c.what;
    // The return value is true exactly when either coordinate was changed.
    EXPECT_EQ(moved, c.expected.x != c.stored.x || c.expected.y != c.stored.y) << c.what;
  }
}

}  // namespace
