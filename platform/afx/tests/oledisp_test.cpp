/*
 * Drives a COM test server through COleDispatchDriver. Each test points the user and machine
 * registries at a fresh temporary directory, registers the server library for the user and creates
 * the object by ProgID. The tests check property round trips, by-reference outputs, exceptions
 * that carry the server's error text, and an empty driver whose calls do nothing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/afx/oledisp.h"
#include "platform/com/com.h"
#include "platform/com/registrar.h"
#include "platform/reg/registry.h"

namespace fs = std::filesystem;

namespace {

// The layer's test server registered in a private registry for each test.
class DispatchDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/afxtest.XXXXXX";
    // The environment variables point both registries into this directory before ResetForTesting,
    // so the registration lands there and is removed with it.
    root_ = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    setenv("MINIWIN_MACHINE_REGISTRY", (root_ / "machine.db").c_str(), 1);
    miniwin::reg::ResetForTesting();
    // COM is initialised before RegisterServerLibrary and CreateDispatch, and TearDown releases
    // the driver before CoUninitialize.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    auto r = miniwin::com::RegisterServerLibrary(TEST_SERVER_PATH, miniwin::com::RegistrationScope::User, false);
    ASSERT_EQ(r.hr, S_OK) << r.message;
    ASSERT_TRUE(driver_.CreateDispatch(u"miniwin.TestObject.1"));
  }
  void TearDown() override {
    driver_.ReleaseDispatch();
    CoUninitialize();
    miniwin::reg::ResetForTesting();
    fs::remove_all(root_);
  }
  fs::path root_;
  COleDispatchDriver driver_;
};

TEST_F(DispatchDriverTest, PropertiesAndByReferenceOutputsArrive) {
  driver_.SetProperty(1, static_cast<LONG>(-12));
  LONG value = 0;
  driver_.GetProperty(1, &value);
  EXPECT_EQ(value, -12);

  BSTR text = nullptr;
  FLOAT half = 0;
  // Method 2 takes a LONG and fills two by-reference outputs: 7 gives "n=7" and 3.5.
  driver_.InvokeMethod(2, static_cast<LONG>(7), &text, &half);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text, SysStringLen(text)), u"n=7");
  EXPECT_FLOAT_EQ(half, 3.5f);
  SysFreeString(text);  // the caller owns a returned string
}

TEST_F(DispatchDriverTest, FailuresThrowWithTheServersOwnText) {
  try {
    driver_.InvokeMethod(3);
    FAIL() << "no exception";
  } catch (const COleDispatchException& e) {
    EXPECT_EQ(e.GetErrorText(), u"The test object refuses.");
    EXPECT_EQ(e.m_scError, E_FAIL);
  }
  try {
    driver_.SetProperty(1, 2.5f);  // the server wants a LONG
    FAIL() << "no exception";
  } catch (const COleDispatchException& e) {
    EXPECT_EQ(e.m_scError, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(e.GetErrorText(), u"Type mismatch.");
  }
  FLOAT wrongType = 1.0f;
  EXPECT_THROW(driver_.GetProperty(1, &wrongType), COleDispatchException) << "a LONG read as FLOAT";
  // A failed read leaves the caller's variable untouched.
  EXPECT_FLOAT_EQ(wrongType, 1.0f);
  // Dispatch ID 99 is not one the server answers.
  EXPECT_THROW(driver_.InvokeMethod(99), COleDispatchException);
}

TEST_F(DispatchDriverTest, AnUnregisteredProgIdGivesAnEmptyDriverWhoseCallsDoNothing) {
  COleDispatchDriver missing;
  EXPECT_FALSE(missing.CreateDispatch(u"nobody.Nothing.1"));
  EXPECT_TRUE(missing.IsEmpty());
  LONG value = 77;
  BSTR text = nullptr;
  FLOAT half = -1;
  // Every call on an empty driver returns without throwing and leaves its outputs as they were.
  EXPECT_NO_THROW(missing.GetProperty(1, &value));
  EXPECT_NO_THROW(missing.InvokeMethod(2, static_cast<LONG>(7), &text, &half));
  EXPECT_NO_THROW(missing.InvokeMethod(3));
  EXPECT_EQ(value, 77);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(half, -1);
}

}  // namespace
