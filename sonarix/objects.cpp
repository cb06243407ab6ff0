/*
 * Three automation objects built on DispatchObject. Each passes its member table and that table's
 * size to the base, and overrides Call, which receives a member id, the kind of access and the
 * arguments. Call first checks the argument count and types through Args, then does the work.
 * DominantFrequency copies a caller's block into its own buffer under a mutex and runs a pitch
 * estimator on it. MapFrequencyTo keeps its two settings packed in one atomic word, which is
 * replaced by compare-exchange. Metronome forwards to a ClickTrack. Make turns any exception
 * thrown during construction into a null result.
 */
#include "sonarix/objects.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "sonarix/clsids.h"
#include "sonarix/dispatch.h"
#include "sonarix/dsp/click_track.h"
#include "sonarix/dsp/note_mapper.h"
#include "sonarix/dsp/pitch_estimator.h"

namespace sonarix {
namespace {

// --- DominantFrequency ----------------------------------------------------------

constexpr Member kDominantMembers[] = {
    {dispid::kBlockSize, u"BlockSize", true, false, false},
    {dispid::kAnalyze, u"Analyze", false, false, true},
};

class DominantFrequency final : public DispatchObject {
 public:
  // The estimator is built for the block's sample count, 8192 / 2 = 4096, and 44100.0. The count 2
  // must match the length of kDominantMembers.
  DominantFrequency() : DispatchObject(kDominantMembers, 2), estimator_(kBlockBytes / 2, 44100.0) {}

 protected:
  // Only BlockSize is recognised by id, and it is answered for any access. Every other id falls
  // through to the Analyze path below.
  HRESULT Call(DISPID id, Access, const Args& args, VARIANT* result, EXCEPINFO*) override {
    if (id == dispid::kBlockSize) {
      result->vt = VT_UI4;
      result->ulVal = kBlockBytes;
      return S_OK;
    }
    // Analyze takes exactly two arguments: a byte pointer to the block and a float pointer for the
    // result.
    if (const HRESULT hr = args.Expect(2, Access::Method); FAILED(hr)) return hr;
    if (const HRESULT hr = args.Type(0, VT_BYREF | VT_UI1); FAILED(hr)) return hr;
    if (const HRESULT hr = args.Type(1, VT_BYREF | VT_R4); FAILED(hr)) return hr;
    const BYTE* block = args[0].pbVal;
    FLOAT* hertz = args[1].pfltVal;
    // Both pointers are checked before anything is read. The memcpy below then reads kBlockBytes
    // (8192) bytes from the block, so the caller's buffer must hold at least that many.
    if (!block || !hertz) return E_POINTER;
    // The block is little-endian 16-bit; copying avoids relying on its alignment.
    double found;
    {
      // The lock covers both the copy into samples_ and the estimate, because both are members
      // shared by every caller of this object.
      std::lock_guard<std::mutex> lock(mutex_);
      std::memcpy(samples_, block, kBlockBytes);
      found = estimator_.Estimate(samples_).frequency;
    }
    *hertz = static_cast<FLOAT>(found);
    // The result is written after the lock is released, so the caller's float is never touched
    // while the lock is held.
    return S_OK;
  }

 private:
  std::mutex mutex_;  // one analysis at a time: the estimator's buffers are shared
  dsp::PitchEstimator estimator_;
  // 4096 signed samples, the memcpy destination, which keeps int16_t alignment whatever the
  // block's alignment.
  std::int16_t samples_[kBlockBytes / 2];
};

// --- MapFrequencyTo -------------------------------------------------------------

constexpr Member kMapMembers[] = {
    {dispid::kInstrumentKey, u"InstrumentKey", true, true, false},
    {dispid::kReferenceFrequency, u"ReferenceFrequency", true, true, false},
    {dispid::kMap, u"Map", false, false, true},
};
constexpr char16_t kMapSource[] = u"sonarix.MapFrequencyTo";

class MapFrequencyTo final : public DispatchObject {
 public:
  MapFrequencyTo() : DispatchObject(kMapMembers, 3) {}

 protected:
  // InstrumentKey and ReferenceFrequency each handle Get and Put. A Put checks the type, then the
  // range, and raises a sourced error when the value is outside it. Any other id is treated as
  // Map.
  HRESULT Call(DISPID id, Access access, const Args& args, VARIANT* result, EXCEPINFO* info) override {
    switch (id) {
      case dispid::kInstrumentKey:
        if (access == Access::Get) {
          result->vt = VT_UI4;
          // The key is the upper 16 bits of the settings word.
          result->ulVal = static_cast<ULONG>(Key(settings_.load()));
          return S_OK;
        }
        // The key is compared as an unsigned ULONG, so a value that was negative on the caller's
        // side arrives as a huge number and fails the upper bound.
        if (const HRESULT hr = args.Type(0, VT_UI4); FAILED(hr)) return hr;
        if (args[0].ulVal < dsp::kMinInstrumentKey || args[0].ulVal > dsp::kMaxInstrumentKey)
          return RaiseError(info, kMapSource, u"The instrument key must be between 1 and 12.");
        // -1 asks Update to keep the current reference frequency.
        Update(static_cast<int>(args[0].ulVal), -1);
        return S_OK;
      case dispid::kReferenceFrequency:
        if (access == Access::Get) {
          result->vt = VT_I4;
          result->lVal = Reference(settings_.load());
          return S_OK;
        }
        if (const HRESULT hr = args.Type(0, VT_I4); FAILED(hr)) return hr;
        if (args[0].lVal < dsp::kMinReference || args[0].lVal > dsp::kMaxReference)
          return RaiseError(info, kMapSource, u"The reference frequency must be between 430 and 450 Hz.");
        // -1 here keeps the current key. A reference that passed the range check fits in the low
        // 16 bits.
        Update(-1, args[0].lVal);
        return S_OK;
      default:
        break;
    }
    // Map takes three arguments: the frequency as a float by value, an in-out string for the note
    // name, and an out float for the cents.
    if (const HRESULT hr = args.Expect(3, Access::Method); FAILED(hr)) return hr;
    if (const HRESULT hr = args.Type(0, VT_R4); FAILED(hr)) return hr;
    if (const HRESULT hr = args.Type(1, VT_BYREF | VT_BSTR); FAILED(hr)) return hr;
    if (const HRESULT hr = args.Type(2, VT_BYREF | VT_R4); FAILED(hr)) return hr;
    BSTR* note = args[1].pbstrVal;
    FLOAT* cents = args[2].pfltVal;
    if (!note || !cents) return E_POINTER;
    // The word is loaded once, so the key and the reference come from the same moment even when a
    // Put runs at the same time.
    const std::uint32_t s = settings_.load();
    const dsp::NoteReading r = dsp::MapFrequency(args[0].fltVal, Key(s), Reference(s));
    // The note text is copied into a fresh string using an explicit length, so r.text does not
    // have to be terminated. Failure is reported before the caller's string is touched.
    BSTR text = SysAllocStringLen(r.text, static_cast<UINT>(r.length));
    if (!text) return E_OUTOFMEMORY;
    // An in-out string: the value passed in is the caller's preset, freed here.
    SysFreeString(*note);
    *note = text;
    *cents = static_cast<FLOAT>(r.cents);
    return S_OK;
  }

 private:
  // Key and reference live in one word, so Map never pairs a half-written update.
  static int Key(std::uint32_t s) { return static_cast<int>(s >> 16); }
  static int Reference(std::uint32_t s) { return static_cast<int>(s & 0xFFFF); }
  // compare_exchange_weak refreshes old whenever another thread got in first, so next is rebuilt
  // from the latest word and that thread's change to the other half survives. For example, word
  // 0x000201B8 (key 2, reference 440) with Update(5, -1) becomes (5 << 16) | 0x1B8 = 0x000501B8.
  void Update(int key, int reference) {
    std::uint32_t old = settings_.load();
    std::uint32_t next;
    do {
      next = (static_cast<std::uint32_t>(key >= 0 ? key : Key(old)) << 16) |
             static_cast<std::uint32_t>(reference >= 0 ? reference : Reference(old));
    } while (!settings_.compare_exchange_weak(old, next));
  }

  // The starting word packs the default key into the upper half and the default reference into the
  // lower half, the same layout Key and Reference read.
  std::atomic<std::uint32_t> settings_{(static_cast<std::uint32_t>(dsp::kDefaultInstrumentKey) << 16) |
                                       static_cast<std::uint32_t>(dsp::kDefaultReference)};
};

// --- Metronome ------------------------------------------------------------------

constexpr Member kMetronomeMembers[] = {
    {dispid::kBeatsPerMinute, u"BeatsPerMinute", true, true, false},
    {dispid::kBeatsPerMeasure, u"BeatsPerMeasure", false, true, false},
    {dispid::kVolume, u"Volume", false, true, false},
    {dispid::kRestart, u"Restart", false, false, true},
    {dispid::kRender, u"Render", false, false, true},
    {dispid::kTakeBack, u"TakeBack", false, false, true},
};
constexpr char16_t kMetronomeSource[] = u"sonarix.Metronome";

class Metronome final : public DispatchObject {
 public:
  Metronome() : DispatchObject(kMetronomeMembers, 6) {}

 protected:
  // Only BeatsPerMinute has a Get branch. BeatsPerMeasure and Volume always run the Put checks,
  // whatever the access. Restart and TakeBack are methods, and any other id renders.
  HRESULT Call(DISPID id, Access access, const Args& args, VARIANT* result, EXCEPINFO* info) override {
    using dsp::ClickTrack;
    switch (id) {
      case dispid::kBeatsPerMinute:
        if (access == Access::Get) {
          result->vt = VT_I4;
          result->lVal = track_.BeatsPerMinute();
          return S_OK;
        }
        if (const HRESULT hr = args.Type(0, VT_I4); FAILED(hr)) return hr;
        if (args[0].lVal < ClickTrack::kMinTempo || args[0].lVal > ClickTrack::kMaxTempo)
          return RaiseError(info, kMetronomeSource, u"The tempo must be between 30 and 320 beats per minute.");
        track_.SetBeatsPerMinute(args[0].lVal);
        return S_OK;
      case dispid::kBeatsPerMeasure:
        if (const HRESULT hr = args.Type(0, VT_I4); FAILED(hr)) return hr;
        if (args[0].lVal < ClickTrack::kMinMeasure || args[0].lVal > ClickTrack::kMaxMeasure)
          return RaiseError(info, kMetronomeSource, u"A measure must have between 2 and 7 beats.");
        track_.SetBeatsPerMeasure(args[0].lVal);
        return S_OK;
      case dispid::kVolume:
        // The volume is unsigned, so only the upper bound needs checking: 0 is accepted.
        if (const HRESULT hr = args.Type(0, VT_UI4); FAILED(hr)) return hr;
        if (args[0].ulVal > static_cast<ULONG>(ClickTrack::kMaxVolume))
          return RaiseError(info, kMetronomeSource, u"The volume must be between 0 and 32767.");
        track_.SetVolume(static_cast<int>(args[0].ulVal));
        return S_OK;
      case dispid::kRestart:
        // Restart takes no arguments.
        if (const HRESULT hr = args.Expect(0, Access::Method); FAILED(hr)) return hr;
        track_.Restart();
        return S_OK;
      case dispid::kTakeBack: {
        // The last `count` samples rendered are undone when they can be: `taken`
        // says how many were (that count or none), so that the caller renders
        // them again or leaves them as they are.
        if (const HRESULT hr = args.Expect(2, Access::Method); FAILED(hr)) return hr;
        if (const HRESULT hr = args.Type(0, VT_UI4); FAILED(hr)) return hr;
        if (const HRESULT hr = args.Type(1, VT_BYREF | VT_I4); FAILED(hr)) return hr;
        LONG* taken = args[1].plVal;
        if (!taken) return E_POINTER;
        // A count above 0x7FFFFFFF could not be reported in the LONG out-argument, so it is
        // answered with 0 and TakeBack is never called. For valid counts the short-circuit calls
        // TakeBack and reports either the full count or 0.
        const ULONG count = args[0].ulVal;
        *taken = count <= 0x7FFFFFFF && track_.TakeBack(count) ? static_cast<LONG>(count) : 0;
        return S_OK;
      }
      default:
        break;
    }
    // Render takes a pointer to a sample buffer and a sample count. The buffer must hold that many
    // 16-bit samples, because the count is passed to Render unchecked.
    if (const HRESULT hr = args.Expect(2, Access::Method); FAILED(hr)) return hr;
    if (const HRESULT hr = args.Type(0, VT_BYREF | VT_I2); FAILED(hr)) return hr;
    if (const HRESULT hr = args.Type(1, VT_UI4); FAILED(hr)) return hr;
    SHORT* samples = args[0].piVal;
    if (!samples) return E_POINTER;
    track_.Render(samples, args[1].ulVal);
    return S_OK;
  }

 private:
  dsp::ClickTrack track_;
};

// Construction can throw, for example on allocation or from a member's constructor. Catching
// everything keeps exceptions from crossing the COM boundary and returns null instead.
template <typename T>
IDispatch* Make() {
  try {
    return new T();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

IDispatch* NewDominantFrequency() { return Make<DominantFrequency>(); }
IDispatch* NewMapFrequencyTo() { return Make<MapFrequencyTo>(); }
IDispatch* NewMetronome() { return Make<Metronome>(); }

}  // namespace sonarix
