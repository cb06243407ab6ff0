// The audio half of the backend interface: sound devices opened at a PCM format,
// fed or drained through a callback per period on the device's own thread.
//
// The default backend is SDL's audio (PulseAudio, PipeWire, ALSA, or SDL's disk and
// dummy drivers chosen with SDL_AUDIODRIVER). Tests switch to the headless backend,
// whose devices run only when the test advances their clock.
#pragma once

#include <functional>
#include <memory>

#include "platform/base/windef.h"

namespace miniwin::backend {

// Interleaved PCM: 8-bit unsigned or 16-bit signed little-endian samples.
struct AudioFormat {
  DWORD sampleRate = 44100;
  WORD channels = 1;
  WORD bitsPerSample = 16;
  DWORD FrameBytes() const { return static_cast<DWORD>(channels) * bitsPerSample / 8; }
  friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// Runs on the device's thread. A playback device asks for exactly `bytes` bytes of
// sound at `data`; a capture device hands over `bytes` recorded bytes at `data`.
// Always a whole number of frames.
using AudioDataFn = std::function<void(BYTE* data, DWORD bytes)>;
// Runs once when the OS takes the device away (unplugged, driver gone), on whatever
// thread notices it. The device then calls its data function no more.
using AudioLostFn = std::function<void()>;

// An open device. It starts paused: no callback runs before Pause(false).
class AudioStream {
 public:
  virtual ~AudioStream() = default;  // closes the device; no callback runs once this returns
  virtual void Pause(bool paused) = 0;
  // True once the device has been taken away; it stays lost until closed.
  virtual bool IsLost() const = 0;
  // Frames handed over per callback, the device's granularity.
  virtual DWORD PeriodFrames() const = 0;
  virtual AudioFormat Format() const = 0;
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  // Whether a default device of that direction exists now.
  virtual bool HasDevice(bool capture) = 0;
  // Opens the default capture or playback device at `format` (converted by the
  // backend when the hardware differs). Null when there is no such device or it
  // refuses to open.
  virtual std::unique_ptr<AudioStream> Open(bool capture, const AudioFormat& format, AudioDataFn data,
                                            AudioLostFn lost) = 0;
};

// The backend in use (chosen as every backend kind is, platform/backend/slot.h):
// the one installed by SetAudioBackend, else the process's own, chosen on first
// use: the headless devices when MINIWIN_AUDIO=headless, else SDL.
AudioBackend& Audio();
// Installs a backend the caller keeps alive (a bench wrapping SDL's, for instance);
// null goes back to the process's own. It must outlive every device opened
// through it.
void SetAudioBackend(AudioBackend* backend);
// Makes the headless devices (platform/backend/headless/audio_headless.h) the
// process's own.
void UseHeadlessAudio();
// Lets the process's own backend be chosen again, from the environment.
void UseChosenAudio();

}  // namespace miniwin::backend
