// The component's three automation objects.
#pragma once

#include "platform/com/comabi.h"

namespace sonarix {

// Each returns a new object with one reference, or null when it could not be made.
IDispatch* NewDominantFrequency();
IDispatch* NewMapFrequencyTo();
IDispatch* NewMetronome();

// Bytes in one block that DominantFrequency analyses: 4096 samples of 16 bits.
inline constexpr ULONG kBlockBytes = 8192;

}  // namespace sonarix
