// The beat program's tests play into the headless output device, which hands out
// one 441-frame period (10 ms at 44 100 Hz) each time a test advances its clock.
#pragma once

#include <cstring>
#include <vector>

#include "platform/backend/audio_backend.h"
#include "platform/backend/headless/audio_headless.h"
#include "platform/base/windef.h"

inline void UseHeadlessSoundDevice() {
  miniwin::backend::UseHeadlessAudio();
  miniwin::backend::headless::Reset();
  miniwin::backend::headless::SetPeriodFrames(441);
}

// The left channel of what the headless device played since the last look
// (16-bit stereo frames).
inline std::vector<SHORT> TakePlayedLeft() {
  auto bytes = miniwin::backend::headless::TakePlayed();
  std::vector<SHORT> out;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    SHORT l;
    std::memcpy(&l, &bytes[i], 2);
    out.push_back(l);
  }
  return out;
}
