// Class identifiers and ProgIDs of the component's three objects, and the dispatch
// numbers each object serves.
#pragma once

#include "platform/com/comabi.h"

namespace sonarix {

inline constexpr CLSID kClsidDominantFrequency{0x3B8E41C7, 0x52A0, 0x4D19, {0x8E, 0x3F, 0x61, 0x0C, 0x9B, 0x27, 0xD4, 0x11}};
inline constexpr CLSID kClsidMapFrequencyTo{0x3B8E41C7, 0x52A0, 0x4D19, {0x8E, 0x3F, 0x61, 0x0C, 0x9B, 0x27, 0xD4, 0x12}};
inline constexpr CLSID kClsidMetronome{0x3B8E41C7, 0x52A0, 0x4D19, {0x8E, 0x3F, 0x61, 0x0C, 0x9B, 0x27, 0xD4, 0x13}};

inline constexpr char16_t kProgIdDominantFrequency[] = u"sonarix.DominantFrequency.1";
inline constexpr char16_t kProgIdMapFrequencyTo[] = u"sonarix.MapFrequencyTo.1";
inline constexpr char16_t kProgIdMetronome[] = u"sonarix.Metronome.1";

namespace dispid {
// DominantFrequency
inline constexpr DISPID kBlockSize = 3;  // get, VT_UI4: bytes per block
inline constexpr DISPID kAnalyze = 4;    // method (VT_BYREF|VT_UI1 block, VT_BYREF|VT_R4 hertz out)
// MapFrequencyTo
inline constexpr DISPID kInstrumentKey = 1;       // get/put, VT_UI4, 1..12
inline constexpr DISPID kReferenceFrequency = 2;  // get/put, VT_I4, 430..450
inline constexpr DISPID kMap = 3;  // method (VT_R4 hertz, VT_BYREF|VT_BSTR note out, VT_BYREF|VT_R4 cents out)
// Metronome
inline constexpr DISPID kBeatsPerMinute = 2;   // get/put, VT_I4, 30..320
inline constexpr DISPID kBeatsPerMeasure = 3;  // put, VT_I4, 2..7
inline constexpr DISPID kVolume = 7;           // put, VT_UI4, 0..32767
inline constexpr DISPID kRestart = 8;          // method, no arguments
inline constexpr DISPID kRender = 9;           // method (VT_BYREF|VT_I2 samples, VT_UI4 count)
inline constexpr DISPID kTakeBack = 10;        // method (VT_UI4 count, VT_BYREF|VT_I4 taken out)
}  // namespace dispid

}  // namespace sonarix
