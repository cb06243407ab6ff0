/*
 * Tests that the Sonarix wrappers reach their object only through IDispatch::Invoke with the
 * expected dispatch id, call kind, argument types and named-put marker. A recording fake stands in
 * for the component and answers property gets with a value of whatever type the current case
 * names. A second test checks that wrappers with no object attached leave their output arguments
 * untouched.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "mini/component/sonarix.h"
#include "mini/component/tests/fake_dispatch.h"

namespace {

// An object that records what each call carried and answers property gets with a
// value of the requested type.
class RecordingObject final : public componenttest::FakeDispatch {
 public:
  struct Call {
    DISPID id;
    WORD flags;
    std::vector<VARTYPE> types;  // in the caller's order
    bool named;
  };
  std::vector<Call> calls;
  VARTYPE answerType = VT_EMPTY;

  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO*, UINT*) override {
    // A call counts as a property put only when it carries exactly one named argument and that
    // name is DISPID_PROPERTYPUT.
    Call c{id, flags, {}, p->cNamedArgs == 1 && p->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT};
    // rgvarg holds the arguments last first, so walking it from the top down records them in the
    // caller's order, e.g. Map gives VT_R4, then BSTR by reference, then R4 by reference.
    for (UINT i = p->cArgs; i-- > 0;) c.types.push_back(p->rgvarg[i].vt);
    calls.push_back(c);
    // Gets receive the type the case asked for with a zeroed payload; other calls leave the result
    // alone.
    if ((flags & DISPATCH_PROPERTYGET) && result) {
      result->vt = answerType;
      result->llVal = 0;
    }
    return S_OK;
  }
};

// Marks an argument type as passed by reference.
constexpr VARTYPE ByRef(VARTYPE t) { return static_cast<VARTYPE>(VT_BYREF | t); }

TEST(SonarixWrappers, EveryOperationCarriesItsNumberKindAndTypes) {
  RecordingObject obj;
  CDominantFrequency dominant;
  CMapFrequencyTo mapper;
  CMetronome metronome;
  // Attached with FALSE for auto-release; each wrapper is detached at the end, before obj goes out
  // of scope.
  dominant.AttachDispatch(&obj, FALSE);
  mapper.AttachDispatch(&obj, FALSE);
  metronome.AttachDispatch(&obj, FALSE);

  BYTE block[4] = {};
  FLOAT f = 0;
  BSTR note = nullptr;
  ULONG u = 0;
  LONG l = 0;
  SHORT samples[2] = {};
  struct Case {
    const char* name;
    std::function<void()> call;
    VARTYPE answer;
    DISPID id;
    WORD flags;
    std::vector<VARTYPE> types;
    bool named;
  };
  const Case cases[] = {
      {"BlockSize", [&] { dominant.GetBlockSize(&u); }, VT_UI4, 3, DISPATCH_PROPERTYGET, {}, false},
      {"Analyze", [&] { dominant.Analyze(block, &f); }, VT_EMPTY, 4, DISPATCH_METHOD, {ByRef(VT_UI1), ByRef(VT_R4)}, false},
      {"get InstrumentKey", [&] { mapper.GetInstrumentKey(&u); }, VT_UI4, 1, DISPATCH_PROPERTYGET, {}, false},
      {"put InstrumentKey", [&] { mapper.SetInstrumentKey(12); }, VT_EMPTY, 1, DISPATCH_PROPERTYPUT, {VT_UI4}, true},
      {"get ReferenceFrequency", [&] { mapper.GetReferenceFrequency(&l); }, VT_I4, 2, DISPATCH_PROPERTYGET, {}, false},
      {"put ReferenceFrequency", [&] { mapper.SetReferenceFrequency(450); }, VT_EMPTY, 2, DISPATCH_PROPERTYPUT, {VT_I4}, true},
      {"Map", [&] { mapper.Map(440.0f, &note, &f); }, VT_EMPTY, 3, DISPATCH_METHOD, {VT_R4, ByRef(VT_BSTR), ByRef(VT_R4)}, false},
      {"get BeatsPerMinute", [&] { metronome.GetBeatsPerMinute(&l); }, VT_I4, 2, DISPATCH_PROPERTYGET, {}, false},
      {"put BeatsPerMinute", [&] { metronome.SetBeatsPerMinute(97); }, VT_EMPTY, 2, DISPATCH_PROPERTYPUT, {VT_I4}, true},
      {"put BeatsPerMeasure", [&] { metronome.SetBeatsPerMeasure(7); }, VT_EMPTY, 3, DISPATCH_PROPERTYPUT, {VT_I4}, true},
      {"put Volume", [&] { metronome.SetVolume(32767); }, VT_EMPTY, 7, DISPATCH_PROPERTYPUT, {VT_UI4}, true},
      {"Restart", [&] { metronome.Restart(); }, VT_EMPTY, 8, DISPATCH_METHOD, {}, false},
      {"Render", [&] { metronome.Render(samples, 2205); }, VT_EMPTY, 9, DISPATCH_METHOD, {ByRef(VT_I2), VT_UI4}, false},
  };
  for (const auto& c : cases) {
    // Cleared before every case, so the size check proves that each operation made exactly one
    // Invoke.
    obj.calls.clear();
    obj.answerType = c.answer;
    c.call();
    // ASSERT ends the test here, so calls[0] is never read when nothing was recorded.
    ASSERT_EQ(obj.calls.size(), 1u) << c.name;
    EXPECT_EQ(obj.calls[0].id, c.id) << c.name;
    EXPECT_EQ(obj.calls[0].flags, c.flags) << c.name;
    EXPECT_EQ(obj.calls[0].types, c.types) << c.name;
    EXPECT_EQ(obj.calls[0].named, c.named) << c.name;
  }
  dominant.DetachDispatch();
  mapper.DetachDispatch();
  metronome.DetachDispatch();
}

// Nothing is attached here, so the outputs must keep the values they were given: 0, null and 12.5.
TEST(SonarixWrappers, EmptyHandlesLeaveOutputsAlone) {
  CDominantFrequency dominant;
  CMapFrequencyTo mapper;
  ULONG blockSize = 0;  // the tuner relies on a missing component giving a block size of 0
  dominant.GetBlockSize(&blockSize);
  EXPECT_EQ(blockSize, 0u);
  BSTR note = nullptr;
  FLOAT cents = 12.5f;
  mapper.Map(440.0f, &note, &cents);
  EXPECT_EQ(note, nullptr);
  EXPECT_EQ(cents, 12.5f);
}

}  // namespace
