// Sound devices through SDL2. Each open stream is one SDL audio device; SDL runs
// its callback on a thread of its own and converts between our format and the
// hardware's. A device that SDL reports removed (SDL_AUDIODEVICEREMOVED, seen by an
// event watcher on the thread that noticed it) makes its stream lost.
#include "platform/backend/sdl/audio_sdl.h"

#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace miniwin::backend::sdl {
namespace {

// Frames per callback, which with SDL also sizes the sound server's buffer. On
// PulseAudio SDL asks the server to keep one period in hand and mixes the next
// one ahead into a buffer of its own, so what the beat player renders reaches the
// ear one to two periods after the callback took it (ALSA gets two periods).
//
// Playback: measured with a private PulseAudio server (null sink, its monitor
// recorded), a busy loop on each of the two CPUs, and every 1.3 s six more for
// 200 ms, on a machine already loaded to 8 to 12 by other jobs, the beat at
// 131 bpm in 5/8 (tests/e2e/audio/pulse_e2e_test.cpp, 60 s runs; beside it paplay
// of the same clicks rendered beforehand, asking for the same latency):
//   frames         intervals off by > 1 ms (worst)   paplay at that latency
//   2048 (46 ms)   3 (28 ms)                         8 (121 ms)
//   4096 (93 ms)   0; 3 (71 ms)                      4 (412 ms); 4 (110 ms)
//   8192 (186 ms)  0; 1 (153 ms)                     5 (99 ms); 2 (6 ms)
//   16384 (372 ms) 1 (1.03 ms); 0                    2 (59 ms); 1 (9 ms)
// and over ten minutes (bench/audio/pulse_bench.sh) 4096 frames had 54 intervals
// off, worst 233 ms, 150 underruns in the server's log, where paplay at 372 ms
// had none. At such a load the server stumbles at every size below that; the
// single intervals off at 4096 frames were clicks cut by server underruns.
// (As root SDL's mixing thread runs at nice -20, the server at -11; a user's get
// what rtkit grants.)
// So 16384: the beat first. The price is latency: SDL keeps one period in the
// server and mixes the next ahead. A new tempo was heard 0.76 to 1.06 s after the
// change while the player's lead came on top; now that the player renders again
// what it had rendered ahead (the block writer's Retake), 0.28 to 0.61 s (5
// changes, measured at the sink's monitor through the capture).
//
// Small periods with a long target length asked of the server instead
// (PULSE_LATENCY_MSEC, which libpulse puts in place of SDL's one period) would
// hear a change sooner, but held the beat less well: 2048 frames with 350 ms asked
// kept 250 ms in the server and heard a change after 262 to 273 ms, yet over ten
// minutes under the same load it had 6 underruns and one stumble of 503 ms, where
// 16384 frames had 1 underrun and none (bench/audio/pulse_bench.sh, both runs on
// the same machine the same day, paplay at that latency 1 interval off in each).
// Capture: the tuner reads the newest block every 100 ms, and a period is how
// late the newest sound can reach it, so capture keeps short periods (11.6 ms):
// a dropout there costs one reading, not the beat.
//
// SDL's disk and dummy drivers have no server to run dry: they keep the short
// period, which also keeps what the tests record close to the moment of each
// event.
constexpr Uint16 kPlaybackPeriodFrames = 16384;
constexpr Uint16 kCapturePeriodFrames = 512;
constexpr Uint16 kFileDriverPeriodFrames = 512;

// MINI_SDL_PLAYBACK_FRAMES, a power of two from 256 to 32768, replaces the
// playback period on a sound server: the benchmark measures other sizes with it.
Uint16 PlaybackFramesOverride() {
  const char* v = std::getenv("MINI_SDL_PLAYBACK_FRAMES");
  if (!v) return 0;
  const long n = std::strtol(v, nullptr, 10);
  if (n < 256 || n > 32768 || (n & (n - 1)) != 0) return 0;
  return static_cast<Uint16>(n);
}

Uint16 RequestedFrames(bool capture) {
  if (capture) return kCapturePeriodFrames;
  const char* driver = SDL_GetCurrentAudioDriver();
  if (driver && (std::strcmp(driver, "disk") == 0 || std::strcmp(driver, "dummy") == 0))
    return kFileDriverPeriodFrames;
  if (const Uint16 n = PlaybackFramesOverride()) return n;
  return kPlaybackPeriodFrames;
}

class SdlStream;

std::mutex g_initLock;
bool g_initTried = false;
bool g_initOk = false;

// Open streams by SDL device id, for the removal watcher. The watcher calls a
// stream's lost function with this lock held, and a stream unregisters itself here
// before closing its device, so the function never runs on a closed stream.
std::mutex g_streamsLock;
std::unordered_map<SDL_AudioDeviceID, SdlStream*> g_streams;

int SDLCALL RemovalWatch(void*, SDL_Event* ev);

bool EnsureInit() {
  std::lock_guard lk(g_initLock);
  if (!g_initTried) {
    g_initTried = true;
    g_initOk = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (g_initOk) SDL_AddEventWatch(RemovalWatch, nullptr);
  }
  return g_initOk;
}

class SdlStream final : public AudioStream {
 public:
  SdlStream(bool capture, AudioDataFn data, AudioLostFn lost)
      : m_capture(capture), m_data(std::move(data)), m_lost(std::move(lost)) {}

  ~SdlStream() override {
    if (!m_id) return;
    {
      std::lock_guard lk(g_streamsLock);
      g_streams.erase(m_id);
    }
    SDL_CloseAudioDevice(m_id);  // waits for the callback thread to end
  }

  bool Open(const AudioFormat& format) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(format.sampleRate);
    want.format = format.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = RequestedFrames(m_capture);
    want.callback = &SdlStream::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    m_format = format;
    // No changes allowed: SDL converts to and from the hardware's format, so the
    // callback always sees exactly the format asked for.
    m_id = SDL_OpenAudioDevice(nullptr, m_capture ? 1 : 0, &want, &have, 0);
    if (!m_id) return false;
    m_period = have.samples ? have.samples : want.samples;
    std::lock_guard lk(g_streamsLock);
    g_streams[m_id] = this;
    return true;
  }

  void Pause(bool paused) override { SDL_PauseAudioDevice(m_id, paused ? 1 : 0); }
  bool IsLost() const override {
    return m_isLost.load() || SDL_GetAudioDeviceStatus(m_id) == SDL_AUDIO_STOPPED;
  }
  DWORD PeriodFrames() const override { return m_period; }
  AudioFormat Format() const override { return m_format; }

  void OnRemoved() {
    if (m_isLost.exchange(true)) return;
    if (m_lost) m_lost();
  }
  bool IsCapture() const { return m_capture; }

 private:
  static void SDLCALL Callback(void* user, Uint8* stream, int len) {
    auto* self = static_cast<SdlStream*>(user);
    if (len <= 0) return;
    self->m_data(stream, static_cast<DWORD>(len));
  }

  bool m_capture;
  AudioDataFn m_data;
  AudioLostFn m_lost;
  SDL_AudioDeviceID m_id = 0;
  DWORD m_period = 0;
  AudioFormat m_format;
  std::atomic<bool> m_isLost{false};
};

int SDLCALL RemovalWatch(void*, SDL_Event* ev) {
  if (ev->type != SDL_AUDIODEVICEREMOVED) return 0;
  std::lock_guard lk(g_streamsLock);
  auto it = g_streams.find(ev->adevice.which);
  if (it != g_streams.end() && it->second->IsCapture() == (ev->adevice.iscapture != 0)) it->second->OnRemoved();
  return 0;
}

class SdlBackend final : public AudioBackend {
 public:
  bool HasDevice(bool capture) override {
    if (!EnsureInit()) return false;
    // Drivers that cannot list their devices report -1; their default may still open.
    if (SDL_GetNumAudioDevices(capture ? 1 : 0) != 0) return true;
    // On a sound server SDL's list is kept by its hot-plug thread, which ends with
    // the connection it was started on: once the server has restarted, the list
    // stays empty although the server's default device opens. So there an empty
    // list is no answer, and the opening decides.
    const char* driver = SDL_GetCurrentAudioDriver();
    return driver && (std::strcmp(driver, "pulseaudio") == 0 || std::strcmp(driver, "pipewire") == 0);
  }

  std::unique_ptr<AudioStream> Open(bool capture, const AudioFormat& format, AudioDataFn data,
                                    AudioLostFn lost) override {
    if (!EnsureInit() || !data) return nullptr;
    if (format.channels == 0 || (format.bitsPerSample != 8 && format.bitsPerSample != 16)) return nullptr;
    auto stream = std::make_unique<SdlStream>(capture, std::move(data), std::move(lost));
    if (!stream->Open(format)) return nullptr;
    return stream;
  }
};

}  // namespace

AudioBackend& SdlAudio() {
  static SdlBackend backend;
  return backend;
}

}  // namespace miniwin::backend::sdl
