// The metronome's click signal: 16-bit mono at 44 100 Hz, one click per beat, the
// first beat of each measure accented: it peaks at the full volume, the other
// beats an octave lower at half that level.
//
// Beat k after a restart starts at sample floor(k * 44100 * 60 / bpm), computed
// from an integer sample counter, so an hour of clicks ends exactly where the grid
// says. A new tempo takes effect from the next beat: that beat follows the last
// one by one interval of the new tempo (or comes at once if that moment has
// already passed), and the grid continues exactly from it.
//
// Settings may be written from any thread while another renders: each is a single
// atomic value that Render reads once at its start, so a change is heard from the
// next block on and a block never mixes two settings. Everything is allocated at
// construction.
//
// A player that renders ahead of what is heard can take back what it rendered and
// has not yet played (TakeBack), then render it again: a change of setting is then
// heard as soon as the device's own buffering allows, not after the player's lead.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace sonarix::dsp {

class ClickTrack {
 public:
  static constexpr int kSampleRate = 44100;
  static constexpr int kMinTempo = 30, kMaxTempo = 320, kDefaultTempo = 120;
  // The defaults are what the beat program's controls show before they are first
  // touched (its list starts at 2/4, its slider at 20000) and it writes neither at
  // start, so what it shows is what is heard. 20000 peaks about 4 dB below full scale.
  static constexpr int kMinMeasure = 2, kMaxMeasure = 7, kDefaultMeasure = 2;
  static constexpr int kMaxVolume = 32767, kDefaultVolume = 20000;
  // Click length in samples (20 ms): shorter than the shortest beat interval.
  static constexpr std::size_t kClickSamples = 882;

  ClickTrack();

  // Values outside the ranges above are the caller's to reject; these clamp.
  void SetBeatsPerMinute(int bpm);
  void SetBeatsPerMeasure(int beats);
  void SetVolume(int peak);
  int BeatsPerMinute() const { return bpm_.load(std::memory_order_relaxed); }
  int BeatsPerMeasure() const { return measure_.load(std::memory_order_relaxed); }
  int Volume() const { return volume_.load(std::memory_order_relaxed); }

  // The next Render starts a measure: its first sample is the accented beat.
  void Restart() { restarts_.fetch_add(1, std::memory_order_release); }

  // Writes `count` samples continuing the stream. Calls are serialised.
  void Render(std::int16_t* out, std::size_t count);
  // Undoes the last `count` samples rendered: the track stands where it stood
  // before them, as if the settings of the next Render had been written there.
  // False, and nothing changes, when that point lies before the last restart or
  // more than kHistory Render calls back.
  bool TakeBack(std::size_t count);
  static constexpr std::size_t kHistory = 64;

  // Start of beat k for a constant tempo, in samples from the restart.
  static std::int64_t BeatStart(std::int64_t k, int bpm) { return k * (kSampleRate * 60LL) / bpm; }

  // The unit click shapes (peak magnitude 1, zero sum, first sample 0).
  static void ShapeClick(bool accent, double* out);

 private:
  struct Settings {
    int bpm, measure, volume;
  };
  // What Render carries from one call to the next.
  struct State {
    std::int64_t pos = 0;        // samples rendered since the restart
    std::int64_t origin = 0;     // a beat from which the current tempo's grid counts
    std::int64_t nextIndex = 0;  // index of the next beat, counted from origin
    std::int64_t lastBeat = -1;  // start of the last beat that sounded
    int tempo = kDefaultTempo;   // tempo of the current grid
    int beatInMeasure = 0;       // position of the next beat in its measure
    int click = -1;              // the click being played: -1 none, 0 beat, 1 accent
    std::size_t clickPos = 0;
  };
  // The state at the start of one Render call, and the settings that call used.
  struct Mark {
    State state;
    Settings used;
  };
  void Rebuild(int volume);
  void Advance(const Settings& s, std::int16_t* out, std::size_t count);

  std::atomic<int> bpm_{kDefaultTempo};
  std::atomic<int> measure_{kDefaultMeasure};
  std::atomic<int> volume_{kDefaultVolume};
  std::atomic<std::uint32_t> restarts_{0};

  std::mutex render_;  // serialises Render; never taken by the setters
  // State below belongs to Render.
  std::uint32_t seenRestarts_ = 0;
  State st_;
  int tableVolume_ = -1;
  Mark history_[kHistory];  // a ring: the last `marks_` Render calls, oldest at `firstMark_`
  std::size_t firstMark_ = 0, marks_ = 0;
  double shape_[2][kClickSamples];  // [accent]
  std::int16_t table_[2][kClickSamples];
};

}  // namespace sonarix::dsp
