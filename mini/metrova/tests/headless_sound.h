// The beat program's tests play into the headless output device, which hands out
// one 441-frame period (10 ms at 44 100 Hz) each time a test advances its clock.
#pragma once

#include "platform/backend/audio_backend.h"
#include "platform/backend/headless/audio_headless.h"

inline void UseHeadlessSoundDevice() {
  miniwin::backend::UseHeadlessAudio();
  miniwin::backend::headless::Reset();
  miniwin::backend::headless::SetPeriodFrames(441);
}
