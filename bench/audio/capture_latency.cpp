// Delay from recorded sound reaching the capture callback to its being readable
// through the capture buffer's read position, on SDL's audio.
//
//   SDL_AUDIODRIVER=dummy build/bench/audio/bench_capture_latency [seconds=10]
//
// A wrapper around the SDL backend stamps each capture callback as it starts; a
// reader thread polls the read position without pause and, when it moves, takes
// the time since the stamp of the callback that moved it. Also printed: the
// callback period, which bounds how old the newest readable sample can be.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "mini/tonaro/AudioCapture.h"
#include "platform/backend/audio_backend.h"
#include "platform/backend/sdl/audio_sdl.h"

namespace {

using Clock = std::chrono::steady_clock;
std::atomic<long long> g_stampNs{0};
std::atomic<unsigned long> g_periodFrames{0};

long long NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

class StampingBackend final : public miniwin::backend::AudioBackend {
 public:
  bool HasDevice(bool capture) override { return Inner().HasDevice(capture); }
  std::unique_ptr<miniwin::backend::AudioStream> Open(bool capture, const miniwin::backend::AudioFormat& format,
                                                      miniwin::backend::AudioDataFn data,
                                                      miniwin::backend::AudioLostFn lost) override {
    auto stream = Inner().Open(
        capture, format,
        [data](BYTE* d, DWORD n) {
          g_stampNs = NowNs();
          data(d, n);
        },
        std::move(lost));
    if (stream) g_periodFrames = stream->PeriodFrames();
    return stream;
  }

 private:
  static miniwin::backend::AudioBackend& Inner() { return miniwin::backend::sdl::SdlAudio(); }
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  static StampingBackend backend;
  miniwin::backend::SetAudioBackend(&backend);

  CAudioCapture capture;
  HRESULT hr = capture.Init(1, 4 * 8192, GUID_NULL);
  if (FAILED(hr) || capture.Start() != 0) {
    std::fprintf(stderr, "no capture device (0x%08X); set SDL_AUDIODRIVER=dummy or disk\n", static_cast<unsigned>(hr));
    return 1;
  }
  std::vector<double> delaysUs;
  DWORD last = 0;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    DWORD read = 0;
    capture.m_pBuffer->GetCurrentPosition(nullptr, &read);
    if (read != last) {
      const long long now = NowNs();
      delaysUs.push_back((now - g_stampNs.load()) / 1000.0);
      last = read;
    }
  }
  capture.Stop();
  if (delaysUs.empty()) {
    std::fprintf(stderr, "no data arrived\n");
    return 1;
  }
  std::sort(delaysUs.begin(), delaysUs.end());
  auto pct = [&](double p) { return delaysUs[static_cast<size_t>(p * (delaysUs.size() - 1))]; };
  std::printf("capture: %zu callbacks of %lu frames (%.1f ms each)\n", delaysUs.size(), g_periodFrames.load(),
              g_periodFrames.load() * 1000.0 / 44100);
  std::printf("callback to readable: median %.1f us, p90 %.1f us, p99 %.1f us, max %.1f us\n", pct(0.5), pct(0.9), pct(0.99),
              delaysUs.back());
  return 0;
}
