// Sound devices through SDL2. Each open stream is one SDL audio device; SDL runs
// its callback on a thread of its own and converts between our format and the
// hardware's. A device that SDL reports removed (SDL_AUDIODEVICEREMOVED, seen by an
// event watcher on the thread that noticed it) makes its stream lost.
#include "platform/backend/sdl/audio_sdl.h"

#include <SDL.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace miniwin::backend::sdl {
namespace {

// Frames per callback, which with SDL also sizes the sound server's buffer (on
// PulseAudio the server keeps about one period in hand; ALSA gets two periods).
//
// Playback: measured with a private PulseAudio server (null sink, its monitor
// recorded) and a busy loop on each of the two CPUs of a machine already loaded by
// other jobs, the beat at 131 bpm (tests/e2e/audio/pulse_e2e_test.cpp, 10 to 60 s
// runs):
//   512 frames (11.6 ms): most intervals off, by up to 690 ms (underruns);
//   4096 frames (93 ms): at a load of 14, clean once running, but 1 to 3 of 10
//     intervals off, by up to 80 ms, in the first seconds after a stream opens;
//   8192 frames (186 ms): exact at a load of 14 (two runs), but at 19 two of 136
//     intervals off (by 72 and 311 ms), and one of 10 after the device returned;
//   16384 frames (372 ms): every interval exact at a load of 20 to 25, also
//     after the device returned.
// So 16384. The streaming player renders 450 ms ahead and refills by position:
// it must run once between two of the device's callbacks, 372 ms apart, which a
// thread held off for 250 ms still does. The price is latency: a tempo change
// reaches the ear up to about 0.4 s after the player's half second.
//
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

Uint16 RequestedFrames(bool capture) {
  if (capture) return kCapturePeriodFrames;
  const char* driver = SDL_GetCurrentAudioDriver();
  if (driver && (std::strcmp(driver, "disk") == 0 || std::strcmp(driver, "dummy") == 0))
    return kFileDriverPeriodFrames;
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
    return SDL_GetNumAudioDevices(capture ? 1 : 0) != 0;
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
