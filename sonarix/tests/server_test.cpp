/*
 * Exercises the in-process COM server through its exported entry points, without going through the
 * registry except in the last test. Create gets a class factory from DllGetClassObject and asks it
 * for IDispatch. Invoke packs the arguments the way IDispatch expects and gathers the HRESULT, the
 * result, any exception text and the bad argument's index into a Call. The Objects fixture creates
 * the tuner, mapper and metronome before each test and releases them afterwards, then requires
 * DllCanUnloadNow to succeed, so each test must release every reference it takes. The tests cover
 * each dispatch number's kind, argument count, types and ranges; values read back through gets and
 * out parameters; name lookup; calls from two threads; and registration.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/com.h"
#include "platform/reg/registry.h"
#include "sonarix/clsids.h"

// These exports are called directly here as plain functions, the same entry points a COM runtime
// would use.
extern "C" HRESULT DllGetClassObject(REFCLSID, REFIID, void**);
extern "C" HRESULT DllCanUnloadNow();
extern "C" HRESULT DllRegisterServer();
extern "C" HRESULT DllUnregisterServer();

namespace {

using namespace sonarix;

// Returns nullptr when no factory is served for the CLSID. The factory is released at once, and
// the caller owns the one reference to the returned object and must Release it.
IDispatch* Create(REFCLSID clsid) {
  IClassFactory* factory = nullptr;
  if (DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK) return nullptr;
  IDispatch* object = nullptr;
  factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object));
  factory->Release();
  return object;
}

// One Invoke with positional arguments given in natural order.
struct Call {
  // The Invoke result, compared against a row's expected code.
  HRESULT hr;
  VARIANT result;
  std::u16string error;
  // Starts at ~0u so that an index the server never wrote cannot be mistaken for index 0.
  UINT argErr = ~0u;
};

// IDispatch takes rgvarg last argument first, so the natural-order list is reversed. For example,
// Analyze(block, hz) reaches the server as {hz, block}.
Call Invoke(IDispatch* d, DISPID id, WORD flags, std::vector<VARIANT> args) {
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS p;
  p.rgvarg = reversed.data();
  p.cArgs = static_cast<UINT>(reversed.size());
  // A property put must name its single argument DISPID_PROPERTYPUT.
  if (flags == DISPATCH_PROPERTYPUT) {
    p.rgdispidNamedArgs = &named;
    p.cNamedArgs = 1;
  }
  Call c;
  EXCEPINFO ei;
  // The interface id is reserved and must be GUID_NULL; locale 0 is passed.
  c.hr = d->Invoke(id, GUID_NULL, 0, flags, &p, &c.result, &ei, &c.argErr);
  if (ei.bstrDescription) c.error = ei.bstrDescription;
  // The description has already been copied into error, so both exception strings can be freed
  // here.
  SysFreeString(ei.bstrDescription);
  SysFreeString(ei.bstrSource);
  return c;
}

// Writes only the union member that fits the value's C++ type: pointers go to byref and floating
// values to fltVal. Integers are written in full to llVal, which shares storage with lVal, ulVal
// and iVal. The VT tag is set independently of the member, so a row can pair a value with a
// mismatched VT on purpose.
VARIANT V(VARTYPE vt, auto value) {
  VARIANT v;
  v.vt = vt;
  if constexpr (std::is_pointer_v<decltype(value)>) v.byref = value;
  else if constexpr (std::is_floating_point_v<decltype(value)>) v.fltVal = static_cast<float>(value);
  else v.llVal = static_cast<LONGLONG>(value);
  return v;
}
VARIANT I4(LONG v) { return V(VT_I4, v); }
VARIANT UI4(ULONG v) { return V(VT_UI4, v); }

class Objects : public ::testing::Test {
 public:
  IDispatch* tuner = nullptr;
  IDispatch* mapper = nullptr;
  IDispatch* metronome = nullptr;

 protected:
  void SetUp() override {
    tuner = Create(kClsidDominantFrequency);
    mapper = Create(kClsidMapFrequencyTo);
    metronome = Create(kClsidMetronome);
    ASSERT_TRUE(tuner && mapper && metronome);
  }
  void TearDown() override {
    tuner->Release();
    mapper->Release();
    metronome->Release();
    // DllCanUnloadNow reports S_OK only when no object remains alive, so a leaked reference in any
    // test fails here.
    EXPECT_EQ(DllCanUnloadNow(), S_OK) << "an object outlived its last reference";
  }
};

// The table below sets out the dispatch contract. InstrumentKey is UI4 in 1 to 12,
// ReferenceFrequency is I4 in 430 to 450, BeatsPerMinute is I4 in 30 to 320, BeatsPerMeasure is I4
// in 2 to 7, and Volume is UI4 up to 32767. BeatsPerMeasure and Volume can only be put.
TEST_F(Objects, ServeEveryDispatchNumberWithItsKindAndTypes) {
  std::vector<BYTE> block(8192);
  float hz = -1, cents = -1;
  BSTR note = nullptr;
  std::vector<SHORT> samples(2205);
  LONG taken = -1;
  const VARIANT blockRef = V(VT_BYREF | VT_UI1, block.data()), hzRef = V(VT_BYREF | VT_R4, &hz),
                noteRef = V(VT_BYREF | VT_BSTR, &note), centsRef = V(VT_BYREF | VT_R4, &cents),
                samplesRef = V(VT_BYREF | VT_I2, samples.data());
  const WORD get = DISPATCH_PROPERTYGET, put = DISPATCH_PROPERTYPUT, method = DISPATCH_METHOD;
  struct Row {
    const char* what;
    // Picks which fixture object the row calls through this->*, so every row can share one loop.
    IDispatch* Objects::*object;
    DISPID id;
    WORD flags;
    std::vector<VARIANT> args;
    HRESULT expected;
    // Counts in the reversed order the server sees. For example, Analyze's second argument is
    // index 0 and its first is 1, and Map's first of three is 2.
    UINT argErr = ~0u;
  };
  const Row rows[] = {
      {"BlockSize get", &Objects::tuner, 3, get, {}, S_OK},
      {"BlockSize put", &Objects::tuner, 3, put, {UI4(8192)}, DISP_E_MEMBERNOTFOUND},
      {"BlockSize with an argument", &Objects::tuner, 3, get, {UI4(1)}, DISP_E_BADPARAMCOUNT},
      {"Analyze", &Objects::tuner, 4, method, {blockRef, hzRef}, S_OK},
      {"Analyze as a get", &Objects::tuner, 4, get, {blockRef, hzRef}, DISP_E_MEMBERNOTFOUND},
      {"Analyze, one argument", &Objects::tuner, 4, method, {blockRef}, DISP_E_BADPARAMCOUNT},
      {"Analyze, block by value", &Objects::tuner, 4, method, {V(VT_UI1, 0), hzRef}, DISP_E_TYPEMISMATCH, 1},
      {"Analyze, double out", &Objects::tuner, 4, method, {blockRef, V(VT_BYREF | VT_R8, &hz)}, DISP_E_TYPEMISMATCH, 0},
      {"Analyze, null block", &Objects::tuner, 4, method, {V(VT_BYREF | VT_UI1, (BYTE*)nullptr), hzRef}, E_POINTER},
      {"Analyze, null out", &Objects::tuner, 4, method, {blockRef, V(VT_BYREF | VT_R4, (float*)nullptr)}, E_POINTER},
      {"tuner number 1", &Objects::tuner, 1, get, {}, DISP_E_MEMBERNOTFOUND},
      {"tuner number 0", &Objects::tuner, 0, method, {}, DISP_E_MEMBERNOTFOUND},
      {"InstrumentKey get", &Objects::mapper, 1, get, {}, S_OK},
      {"InstrumentKey put", &Objects::mapper, 1, put, {UI4(2)}, S_OK},
      {"InstrumentKey put I4", &Objects::mapper, 1, put, {I4(2)}, DISP_E_TYPEMISMATCH, 0},
      {"InstrumentKey 0", &Objects::mapper, 1, put, {UI4(0)}, DISP_E_EXCEPTION},
      {"InstrumentKey 13", &Objects::mapper, 1, put, {UI4(13)}, DISP_E_EXCEPTION},
      {"ReferenceFrequency get", &Objects::mapper, 2, get, {}, S_OK},
      {"ReferenceFrequency put", &Objects::mapper, 2, put, {I4(430)}, S_OK},
      {"ReferenceFrequency UI4", &Objects::mapper, 2, put, {UI4(440)}, DISP_E_TYPEMISMATCH, 0},
      {"ReferenceFrequency 429", &Objects::mapper, 2, put, {I4(429)}, DISP_E_EXCEPTION},
      {"ReferenceFrequency 451", &Objects::mapper, 2, put, {I4(451)}, DISP_E_EXCEPTION},
      {"Map", &Objects::mapper, 3, method, {V(VT_R4, 440.0), noteRef, centsRef}, S_OK},
      {"Map, double frequency", &Objects::mapper, 3, method, {V(VT_R8, 440.0), noteRef, centsRef}, DISP_E_TYPEMISMATCH, 2},
      {"Map, string by value", &Objects::mapper, 3, method, {V(VT_R4, 440.0), V(VT_BSTR, (BSTR) nullptr), centsRef},
       DISP_E_TYPEMISMATCH, 1},
      {"Map, two arguments", &Objects::mapper, 3, method, {V(VT_R4, 440.0), noteRef}, DISP_E_BADPARAMCOUNT},
      {"Map, null string", &Objects::mapper, 3, method, {V(VT_R4, 440.0), V(VT_BYREF | VT_BSTR, (BSTR*)nullptr), centsRef},
       E_POINTER},
      {"Map as a put", &Objects::mapper, 3, put, {V(VT_R4, 440.0)}, DISP_E_MEMBERNOTFOUND},
      {"mapper number 4", &Objects::mapper, 4, method, {}, DISP_E_MEMBERNOTFOUND},
      {"BeatsPerMinute get", &Objects::metronome, 2, get, {}, S_OK},
      {"BeatsPerMinute put", &Objects::metronome, 2, put, {I4(30)}, S_OK},
      {"BeatsPerMinute 29", &Objects::metronome, 2, put, {I4(29)}, DISP_E_EXCEPTION},
      {"BeatsPerMinute 321", &Objects::metronome, 2, put, {I4(321)}, DISP_E_EXCEPTION},
      {"BeatsPerMinute short", &Objects::metronome, 2, put, {V(VT_I2, 120)}, DISP_E_TYPEMISMATCH, 0},
      {"BeatsPerMeasure put", &Objects::metronome, 3, put, {I4(7)}, S_OK},
      {"BeatsPerMeasure get", &Objects::metronome, 3, get, {}, DISP_E_MEMBERNOTFOUND},
      {"BeatsPerMeasure 1", &Objects::metronome, 3, put, {I4(1)}, DISP_E_EXCEPTION},
      {"BeatsPerMeasure 8", &Objects::metronome, 3, put, {I4(8)}, DISP_E_EXCEPTION},
      {"Volume put", &Objects::metronome, 7, put, {UI4(32767)}, S_OK},
      {"Volume 32768", &Objects::metronome, 7, put, {UI4(32768)}, DISP_E_EXCEPTION},
      {"Volume get", &Objects::metronome, 7, get, {}, DISP_E_MEMBERNOTFOUND},
      {"Restart", &Objects::metronome, 8, method, {}, S_OK},
      {"Restart with an argument", &Objects::metronome, 8, method, {I4(1)}, DISP_E_BADPARAMCOUNT},
      {"Render", &Objects::metronome, 9, method, {samplesRef, UI4(2205)}, S_OK},
      {"Render, signed count", &Objects::metronome, 9, method, {samplesRef, I4(2205)}, DISP_E_TYPEMISMATCH, 0},
      {"Render, 32-bit samples", &Objects::metronome, 9, method, {V(VT_BYREF | VT_I4, samples.data()), UI4(2205)},
       DISP_E_TYPEMISMATCH, 1},
      {"Render, null samples", &Objects::metronome, 9, method, {V(VT_BYREF | VT_I2, (SHORT*)nullptr), UI4(2205)}, E_POINTER},
      {"TakeBack", &Objects::metronome, 10, method, {UI4(0), V(VT_BYREF | VT_I4, &taken)}, S_OK},
      {"TakeBack, signed count", &Objects::metronome, 10, method, {I4(0), V(VT_BYREF | VT_I4, &taken)},
       DISP_E_TYPEMISMATCH, 1},
      {"TakeBack, null out", &Objects::metronome, 10, method, {UI4(0), V(VT_BYREF | VT_I4, (LONG*)nullptr)}, E_POINTER},
      {"TakeBack, one argument", &Objects::metronome, 10, method, {UI4(0)}, DISP_E_BADPARAMCOUNT},
      {"metronome number 1", &Objects::metronome, 1, get, {}, DISP_E_MEMBERNOTFOUND},
      {"metronome number 4", &Objects::metronome, 4, put, {I4(1)}, DISP_E_MEMBERNOTFOUND},
  };
  for (const auto& r : rows) {
    const Call c = Invoke(this->*r.object, r.id, r.flags, r.args);
    EXPECT_EQ(c.hr, r.expected) << r.what;
    // argErr is compared only for type mismatches, the one case where the rows give an expected
    // index.
    if (r.expected == DISP_E_TYPEMISMATCH) {
      EXPECT_EQ(c.argErr, r.argErr) << r.what;
    }
    if (r.expected == DISP_E_EXCEPTION) {
      // A range refusal must also carry readable text in the exception description.
      EXPECT_FALSE(c.error.empty()) << r.what << ": no readable text";
    }
  }
  // The Map row may have filled note; SysFreeString accepts nullptr if it did not.
  SysFreeString(note);
}

TEST_F(Objects, ReportValuesThroughGetsAndOutputs) {
  // 8192 bytes is one block of 4096 16-bit samples, which is why the tone below has 4096 SHORTs
  // and is passed as bytes.
  EXPECT_EQ(Invoke(tuner, 3, DISPATCH_PROPERTYGET, {}).result.ulVal, 8192u);
  const Call key = Invoke(mapper, 1, DISPATCH_PROPERTYGET, {});
  EXPECT_EQ(key.result.vt, VT_UI4);
  // The key property's default is 4, the key C.
  EXPECT_EQ(key.result.ulVal, 4u) << "default key C";
  EXPECT_EQ(Invoke(mapper, 2, DISPATCH_PROPERTYGET, {}).result.lVal, 440);
  EXPECT_EQ(Invoke(metronome, 2, DISPATCH_PROPERTYGET, {}).result.lVal, 120);

  // A 220 Hz tone through Analyze.
  std::vector<SHORT> tone(4096);
  for (std::size_t n = 0; n < tone.size(); ++n)
    tone[n] = static_cast<SHORT>(9000 * std::sin(2 * std::numbers::pi * 220.0 * static_cast<double>(n) / 44100.0));
  float hz = 0;
  ASSERT_EQ(Invoke(tuner, 4, DISPATCH_METHOD, {V(VT_BYREF | VT_UI1, reinterpret_cast<BYTE*>(tone.data())),
                                               V(VT_BYREF | VT_R4, &hz)}).hr, S_OK);
  EXPECT_NEAR(hz, 220.0f, 0.01f);

  // Map for a B-flat instrument at A = 442 replaces the preset string.
  ASSERT_EQ(Invoke(mapper, 1, DISPATCH_PROPERTYPUT, {UI4(2)}).hr, S_OK);
  ASSERT_EQ(Invoke(mapper, 2, DISPATCH_PROPERTYPUT, {I4(442)}).hr, S_OK);
  BSTR note = SysAllocString(u"");
  float cents = 99;
  // 442·2^(-9/12) ≈ 262.8 Hz is the concert C nine semitones under A = 442, raised by 2^(0.1/12)
  // to 10 cents sharp. With key 2, that sounds a whole tone higher in the instrument's notation:
  // D4, +10 cents.
  const float concertC = static_cast<float>(442.0 * std::pow(2.0, -9.0 / 12.0) * std::pow(2.0, 0.1 / 12.0));
  ASSERT_EQ(Invoke(mapper, 3, DISPATCH_METHOD, {V(VT_R4, concertC), V(VT_BYREF | VT_BSTR, &note),
                                                V(VT_BYREF | VT_R4, &cents)}).hr, S_OK);
  EXPECT_EQ(std::u16string(note), u"D4");
  EXPECT_NEAR(cents, 10.0f, 0.01f);
  // A non-positive frequency maps to the note "-" with 0 cents rather than to an error.
  ASSERT_EQ(Invoke(mapper, 3, DISPATCH_METHOD, {V(VT_R4, -1.0), V(VT_BYREF | VT_BSTR, &note),
                                                V(VT_BYREF | VT_R4, &cents)}).hr, S_OK);
  EXPECT_EQ(std::u16string(note), u"-");
  EXPECT_EQ(cents, 0.0f);
  SysFreeString(note);

  // Render after Restart starts with the accented click.
  ASSERT_EQ(Invoke(metronome, 7, DISPATCH_PROPERTYPUT, {UI4(1000)}).hr, S_OK);
  ASSERT_EQ(Invoke(metronome, 8, DISPATCH_METHOD, {}).hr, S_OK);
  std::vector<SHORT> out(2205, 123);
  ASSERT_EQ(Invoke(metronome, 9, DISPATCH_METHOD, {V(VT_BYREF | VT_I2, out.data()), UI4(2205)}).hr, S_OK);
  // The click begins at zero and rises to the volume within the first 2205 samples, which is 50 ms
  // at 44.1 kHz.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 1000);
  // TakeBack says how much it undid: the block just rendered, but not more than
  // was rendered since the restart. Rendered again, the block is the same.
  LONG taken = -1;
  // Asking for 2206 is more than the 2205 rendered since Restart, so nothing is undone and taken
  // is 0.
  ASSERT_EQ(Invoke(metronome, 10, DISPATCH_METHOD, {UI4(2206), V(VT_BYREF | VT_I4, &taken)}).hr, S_OK);
  EXPECT_EQ(taken, 0);
  ASSERT_EQ(Invoke(metronome, 10, DISPATCH_METHOD, {UI4(2205), V(VT_BYREF | VT_I4, &taken)}).hr, S_OK);
  EXPECT_EQ(taken, 2205);
  std::vector<SHORT> again(2205, 123);
  ASSERT_EQ(Invoke(metronome, 9, DISPATCH_METHOD, {V(VT_BYREF | VT_I2, again.data()), UI4(2205)}).hr, S_OK);
  // After TakeBack, rendering reproduces the same samples, so TakeBack rewinds the metronome's
  // position exactly.
  EXPECT_EQ(again, out);
}

TEST_F(Objects, FindNamesAndRefuseOthers) {
  const char16_t* names[] = {u"render"};
  DISPID id = 0;
  // Name lookup ignores case: "render" finds Render's number, 9.
  EXPECT_EQ(metronome->GetIDsOfNames(GUID_NULL, const_cast<LPOLESTR*>(names), 1, 0, &id), S_OK);
  EXPECT_EQ(id, 9);
  const char16_t* unknown[] = {u"Renderer"};
  EXPECT_EQ(metronome->GetIDsOfNames(GUID_NULL, const_cast<LPOLESTR*>(unknown), 1, 0, &id), DISP_E_UNKNOWNNAME);
  // An unknown name also resets the out id to DISPID_UNKNOWN.
  EXPECT_EQ(id, DISPID_UNKNOWN);
  IUnknown* other = nullptr;
  EXPECT_EQ(metronome->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&other)), E_NOINTERFACE);
  IClassFactory* factory = nullptr;
  // An all-zero class id matches no served class.
  EXPECT_EQ(DllGetClassObject(GUID{}, IID_IClassFactory, reinterpret_cast<void**>(&factory)), CLASS_E_CLASSNOTAVAILABLE);
}

// Property writes on one thread while the other renders, maps and analyses: every
// result stays valid and nothing races (run under ThreadSanitizer too).
TEST_F(Objects, TakeOverlappingCallsFromTwoThreads) {
  std::atomic<bool> stop{false};
  // Each value the writer puts stays inside its accepted range (30 to 320, 2 to 7, 0 to 32767, 1
  // to 12, 430 to 450), so any failure comes from the overlap and not from a refusal.
  std::thread writer([&] {
    for (int i = 0; !stop.load(); ++i) {
      Invoke(metronome, 2, DISPATCH_PROPERTYPUT, {I4(30 + i % 291)});
      Invoke(metronome, 3, DISPATCH_PROPERTYPUT, {I4(2 + i % 6)});
      Invoke(metronome, 7, DISPATCH_PROPERTYPUT, {UI4(static_cast<ULONG>(i % 32768))});
      if (i % 50 == 0) Invoke(metronome, 8, DISPATCH_METHOD, {});
      Invoke(mapper, 1, DISPATCH_PROPERTYPUT, {UI4(1 + i % 12)});
      Invoke(mapper, 2, DISPATCH_PROPERTYPUT, {I4(430 + i % 21)});
    }
  });
  std::vector<SHORT> out(2205);
  std::vector<SHORT> tone(4096);
  for (std::size_t n = 0; n < tone.size(); ++n)
    tone[n] = static_cast<SHORT>(9000 * std::sin(2 * std::numbers::pi * 330.0 * static_cast<double>(n) / 44100.0));
  BSTR note = nullptr;
  for (int i = 0; i < 400; ++i) {
    ASSERT_EQ(Invoke(metronome, 9, DISPATCH_METHOD, {V(VT_BYREF | VT_I2, out.data()), UI4(2205)}).hr, S_OK);
    float cents = 0, hz = 0;
    ASSERT_EQ(Invoke(mapper, 3, DISPATCH_METHOD, {V(VT_R4, 330.0), V(VT_BYREF | VT_BSTR, &note),
                                                  V(VT_BYREF | VT_R4, &cents)}).hr, S_OK);
    // The note must be a real name of at least two characters, never the one-character "-", and
    // the cents must stay in [-50, 50), whatever key and reference the writer has just set.
    ASSERT_TRUE(note && SysStringLen(note) >= 2);
    ASSERT_TRUE(cents >= -50 && cents < 50) << cents;
    if (i % 20 == 0) {
      ASSERT_EQ(Invoke(tuner, 4, DISPATCH_METHOD, {V(VT_BYREF | VT_UI1, reinterpret_cast<BYTE*>(tone.data())),
                                                   V(VT_BYREF | VT_R4, &hz)}).hr, S_OK);
      // The writer never touches the tuner, so Analyze must keep its single-thread accuracy while
      // the other objects change.
      ASSERT_NEAR(hz, 330.0f, 0.05f);
    }
  }
  SysFreeString(note);
  stop = true;
  writer.join();
}

// Registration through the registry, then creation by ProgID as the programs do.
TEST(Registration, MakesTheObjectsCreatableByProgIdAndRemovesThem) {
  char tmpl[] = "/tmp/sonarixreg.XXXXXX";
  // mkdtemp fills in the XXXXXX and creates the directory. Both variables are set before
  // ResetForTesting, and the reset is repeated at the end before the directory is removed.
  const std::filesystem::path root = mkdtemp(tmpl);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("MINIWIN_MACHINE_REGISTRY", (root / "machine.db").c_str(), 1);
  miniwin::reg::ResetForTesting();
  // CoCreateInstance below needs COM initialised on this thread; CoUninitialize closes the pair.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);

  HKEY userClasses = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &userClasses, nullptr), ERROR_SUCCESS);
  // Redirecting HKEY_CLASSES_ROOT to the user's Software\Classes makes DllRegisterServer write
  // per-user keys; the override is lifted before the objects are created.
  ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, userClasses), ERROR_SUCCESS);
  ASSERT_EQ(DllRegisterServer(), S_OK);
  RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);

  // CLSIDFromProgID and CoCreateInstance find the server only through what DllRegisterServer
  // wrote.
  for (const char16_t* progId : {kProgIdDominantFrequency, kProgIdMapFrequencyTo, kProgIdMetronome}) {
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
    IDispatch* d = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&d)), S_OK);
    d->Release();
  }
  // The same override is restored so that unregistration removes the keys from where they were
  // written.
  RegOverridePredefKey(HKEY_CLASSES_ROOT, userClasses);
  ASSERT_EQ(DllUnregisterServer(), S_OK);
  RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
  RegCloseKey(userClasses);
  CLSID clsid;
  // After unregistration, a ProgID no longer resolves to a class.
  EXPECT_NE(CLSIDFromProgID(kProgIdMetronome, &clsid), S_OK);

  CoUninitialize();
  miniwin::reg::ResetForTesting();
  std::filesystem::remove_all(root);
}

}  // namespace
