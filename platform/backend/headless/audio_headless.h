// Headless sound devices driven by a manual clock. Nothing plays or records until
// the test calls Advance: every running stream then handles that many frames, in
// callbacks of at most the period, on the calling thread. Tests see what playback
// streams produced through TakePlayed and feed the microphone with SetCaptureSource.
#pragma once

#include <functional>
#include <vector>

#include "platform/backend/audio_backend.h"

namespace miniwin::backend::headless {

// The headless backend itself (UseHeadlessAudio selects it).
AudioBackend& HeadlessAudio();

// Puts the default device of a direction in place or takes it away. Taking it away
// makes the open streams of that direction lost; putting it back lets Open succeed
// again (the lost streams stay lost).
void SetDevicePresent(bool capture, bool present);
// What the microphone records: called with room for `bytes` bytes in the capture
// stream's format. Without a source it records silence.
void SetCaptureSource(std::function<void(BYTE* data, DWORD bytes)> source);
// Frames per callback (at least 1); 64 unless set.
void SetPeriodFrames(DWORD frames);
// Runs the clock: each running stream (open, not paused, not lost) handles `frames`
// frames. A stream opened or closed by a callback takes effect from the next period.
void Advance(DWORD frames);
// Bytes that running playback streams produced since the last call, in their format.
std::vector<BYTE> TakePlayed();
// Streams of that direction open now.
DWORD OpenStreams(bool capture);
// Back to the start: both devices present, silent microphone, period 64, nothing
// played. Streams still open stay open.
void Reset();

}  // namespace miniwin::backend::headless
