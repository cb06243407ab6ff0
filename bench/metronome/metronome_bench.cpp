// Metronome benchmark: one hour of clicks per tempo and measure from our click
// track (rendered in 2205-sample blocks, as the player does) and from the peer
// metronome klick (exported to a file), onsets located sample by sample and
// compared with the grid floor(k * 44100 * 60 / bpm). Run: build/bench/metronome/metronome_bench
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sonarix/wav.h"
#include "sonarix/dsp/click_track.h"

namespace {

constexpr std::int64_t kHour = 44100LL * 3600;

struct Figures {
  std::size_t beats = 0;
  std::int64_t worst = 0;  // largest |onset - grid| in samples, after the first beat's offset
  double drift = 0;        // error of the last beat minus the first, in samples
  std::size_t accentErrors = 0;
};

// Onset: first non-zero sample after at least `gap` zero samples. Accents are told
// apart by pitch: sign changes in the first 400 samples, split at the midpoint
// between the lowest and the highest count (both metronomes raise the accent's pitch).
Figures Score(const std::vector<std::int16_t>& s, int bpm, int measure, std::size_t gap) {
  std::vector<std::int64_t> onsets;
  std::vector<int> peaks;
  const int threshold = 0;
  std::size_t quiet = gap;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const int v = std::abs(static_cast<int>(s[i]));
    if (v <= threshold) {
      ++quiet;
      continue;
    }
    if (quiet >= gap) {
      onsets.push_back(static_cast<std::int64_t>(i));
      peaks.push_back(0);
    }
    quiet = 0;
  }
  for (std::size_t k = 0; k < onsets.size(); ++k) {
    int changes = 0;
    for (std::int64_t i = onsets[k] + 1; i < onsets[k] + 400 && i < static_cast<std::int64_t>(s.size()); ++i)
      if ((s[i] > 0) != (s[i - 1] > 0)) ++changes;
    peaks[k] = changes;
  }
  Figures f;
  f.beats = onsets.size();
  if (onsets.empty()) return f;
  const std::int64_t offset = onsets[0];
  const auto [lo, hi] = std::minmax_element(peaks.begin(), peaks.end());
  const int split = (*lo + *hi) / 2;
  for (std::size_t k = 0; k < onsets.size(); ++k) {
    const std::int64_t err = onsets[k] - offset - static_cast<std::int64_t>(k) * 2646000 / bpm;
    f.worst = std::max<std::int64_t>(f.worst, err < 0 ? -err : err);
    if (k + 1 == onsets.size()) f.drift = static_cast<double>(err);
    const bool accent = peaks[k] > split;
    if (accent != (k % measure == 0)) ++f.accentErrors;
  }
  return f;
}

}  // namespace

int main() {
  std::printf("One hour per row; errors in samples at 44100 Hz against floor(k * 2646000 / bpm).\n\n");
  std::printf("%5s %7s | %7s %7s %7s %7s | %7s %7s %9s %7s\n", "bpm", "measure", "ours", "worst", "drift", "accent",
              "klick", "worst", "drift", "accent");
  std::vector<std::int16_t> hour(kHour);
  double renderNs = 0;
  long renders = 0;
  for (int bpm : {30, 97, 120, 173, 320}) {
    for (int measure = 2; measure <= 7; ++measure) {
      sonarix::dsp::ClickTrack track;
      track.SetBeatsPerMinute(bpm);
      track.SetBeatsPerMeasure(measure);
      track.SetVolume(20000);
      track.Restart();
      const auto t0 = std::chrono::steady_clock::now();
      for (std::int64_t done = 0; done < kHour; done += 2205) track.Render(hour.data() + done, 2205);
      renderNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
      renders += kHour / 2205;
      const Figures ours = Score(hour, bpm, measure, 1000);

      // The peer: the same hour exported by klick at 44100 Hz.
      char dir[] = "/tmp/metronome_bench.XXXXXX";  // a private folder: no name another user can plant first
      const std::string wav = mkdtemp(dir) ? std::string(dir) + "/klick.wav" : std::string();
      const long bars = (bpm * 60L + measure - 1) / measure;
      const std::string cmd = "klick -W " + wav + " -r 44100 " + std::to_string(bars) + " " + std::to_string(measure) +
                              "/4 " + std::to_string(bpm) + " >/dev/null 2>&1";
      Figures peer;
      if (std::system(cmd.c_str()) == 0) {
        try {
          auto k = sonarix::wav::ReadFile(wav);
          if (static_cast<std::int64_t>(k.size()) > kHour) k.resize(kHour);
          peer = Score(k, bpm, measure, 1000);
        } catch (const sonarix::wav::Error& e) {
          std::fprintf(stderr, "klick's file: %s\n", e.what());
        }
      }
      std::remove(wav.c_str());
      std::remove(dir);
      std::printf("%5d %7d | %7zu %7lld %7.0f %7zu | %7zu %7lld %9.0f %7zu\n", bpm, measure, ours.beats,
                  static_cast<long long>(ours.worst), ours.drift, ours.accentErrors, peer.beats,
                  static_cast<long long>(peer.worst), peer.drift, peer.accentErrors);
    }
  }
  std::printf("\nRender of 2205 samples (50 ms): %.2f us on average over %ld calls\n", renderNs / renders / 1000.0,
              renders);
  return 0;
}
