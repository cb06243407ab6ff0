// Headless sound devices. The streams' callbacks run on the thread that calls
// Advance. Each stream has a callback lock that Advance holds around a callback
// and the stream's destructor takes before it detaches, so no callback runs on a
// closed stream; the device list has its own lock, never held during a callback.
#include "platform/backend/headless/audio_headless.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

namespace miniwin::backend::headless {
namespace {

// Shared between the HeadlessStream that owns the device and the Devices list, so Advance and
// SetDevicePresent keep their own references while the stream is being destroyed.
struct StreamState {
  bool capture = false;
  AudioFormat format;
  AudioDataFn data;
  AudioLostFn lost;
  std::mutex callbackLock;
  bool closed = false;  // under callbackLock
  // These are atomic because Pause and IsLost touch them without callbackLock; a new stream starts
  // paused, as AudioStream requires.
  std::atomic<bool> paused{true};
  std::atomic<bool> isLost{false};
};

struct Devices {
  std::mutex lock;
  bool present[2] = {true, true};  // [capture]
  std::function<void(BYTE*, DWORD)> source;
  DWORD period = 64;
  // Holds the bytes of every playback callback, appended in the order the callbacks ran, until
  // TakePlayed swaps them out.
  std::vector<BYTE> played;
  std::vector<std::shared_ptr<StreamState>> streams;
};

Devices& D() {
  static Devices d;
  return d;
}

class HeadlessStream final : public AudioStream {
 public:
  explicit HeadlessStream(std::shared_ptr<StreamState> s) : m_s(std::move(s)) {}
  ~HeadlessStream() override {
    {
      // Taking callbackLock waits for a callback running now to finish, and `closed` stops rounds
      // that copied the stream list before the erase below.
      std::lock_guard cb(m_s->callbackLock);
      m_s->closed = true;
    }
    std::lock_guard lk(D().lock);
    std::erase(D().streams, m_s);
  }
  void Pause(bool paused) override { m_s->paused = paused; }
  bool IsLost() const override { return m_s->isLost; }
  DWORD PeriodFrames() const override {
    std::lock_guard lk(D().lock);
    return D().period;
  }
  AudioFormat Format() const override { return m_s->format; }

 private:
  std::shared_ptr<StreamState> m_s;
};

class Backend final : public AudioBackend {
 public:
  bool HasDevice(bool capture) override {
    std::lock_guard lk(D().lock);
    return D().present[capture];
  }
  std::unique_ptr<AudioStream> Open(bool capture, const AudioFormat& format, AudioDataFn data,
                                    AudioLostFn lost) override {
    // A missing data function, zero channels, or sample sizes other than 8 or 16 fail before the
    // device's presence is even checked.
    if (!data || format.channels == 0 || (format.bitsPerSample != 8 && format.bitsPerSample != 16)) return nullptr;
    auto s = std::make_shared<StreamState>();
    s->capture = capture;
    s->format = format;
    s->data = std::move(data);
    s->lost = std::move(lost);
    std::lock_guard lk(D().lock);
    // This check is under the list lock, so a concurrent SetDevicePresent(false) either finds this
    // stream in the list or makes Open return null.
    if (!D().present[capture]) return nullptr;
    D().streams.push_back(s);
    return std::make_unique<HeadlessStream>(s);
  }
};

}  // namespace

AudioBackend& HeadlessAudio() {
  static Backend backend;
  return backend;
}

void SetDevicePresent(bool capture, bool present) {
  std::vector<std::shared_ptr<StreamState>> gone;
  {
    std::lock_guard lk(D().lock);
    D().present[capture] = present;
    if (!present)
      for (auto& s : D().streams)
        if (s->capture == capture) gone.push_back(s);
  }
  // Lost functions run outside the device list's lock, under the stream's callback
  // lock, as the OS would report the loss from the stream's own thread.
  for (auto& s : gone) {
    std::lock_guard cb(s->callbackLock);
    // The exchange makes the lost function run at most once per stream, even if the device is
    // taken away twice.
    if (s->closed || s->isLost.exchange(true)) continue;
    if (s->lost) s->lost();
  }
}

void SetCaptureSource(std::function<void(BYTE*, DWORD)> source) {
  std::lock_guard lk(D().lock);
  D().source = std::move(source);
}

void SetPeriodFrames(DWORD frames) {
  std::lock_guard lk(D().lock);
  // A period of 0 would keep Advance from ever reducing `frames`, so it is raised to 1.
  D().period = std::max<DWORD>(frames, 1);
}

void Advance(DWORD frames) {
  std::vector<BYTE> chunk;
  while (frames > 0) {
    // The list and source are copied under the lock and used outside it, so callbacks may open or
    // close streams or call the setters without deadlocking on D().lock.
    std::vector<std::shared_ptr<StreamState>> streams;
    std::function<void(BYTE*, DWORD)> source;
    DWORD n;
    {
      std::lock_guard lk(D().lock);
      streams = D().streams;
      source = D().source;
      // With period 64, Advance(100) runs a 64-frame round and then a 36-frame one.
      n = std::min(frames, D().period);
    }
    for (auto& s : streams) {
      const DWORD bytes = n * s->format.FrameBytes();
      // The buffer is prefilled with silence: 0x80 for unsigned 8-bit and 0 for signed 16-bit. For
      // example, 64 stereo 16-bit frames make 256 bytes.
      chunk.assign(bytes, s->format.bitsPerSample == 8 ? 0x80 : 0);
      {
        std::lock_guard cb(s->callbackLock);
        if (s->closed || s->paused || s->isLost) continue;
        if (s->capture && source) source(chunk.data(), bytes);
        s->data(chunk.data(), bytes);
      }
      // A stream skipped by the `continue` above adds nothing to played, because the continue also
      // jumps past this block.
      if (!s->capture) {
        std::lock_guard lk(D().lock);
        D().played.insert(D().played.end(), chunk.begin(), chunk.end());
      }
    }
    frames -= n;
  }
}

std::vector<BYTE> TakePlayed() {
  std::lock_guard lk(D().lock);
  std::vector<BYTE> out;
  // The swap leaves played empty, so each byte is returned only once.
  out.swap(D().played);
  return out;
}

DWORD OpenStreams(bool capture) {
  std::lock_guard lk(D().lock);
  return static_cast<DWORD>(std::count_if(D().streams.begin(), D().streams.end(),
                                          [&](auto& s) { return s->capture == capture; }));
}

void Reset() {
  std::lock_guard lk(D().lock);
  // Index 0 is playback and index 1 is capture. The stream list is left untouched, so open streams
  // keep their paused and lost state.
  D().present[0] = D().present[1] = true;
  D().source = nullptr;
  D().period = 64;
  D().played.clear();
}

}  // namespace miniwin::backend::headless
