// The beat player and the tuner's capture against a real sound server: a private
// PulseAudio server (a null sink; its monitor, remapped, is the microphone) that
// the test starts in a folder of its own, with a busy loop on every CPU and short
// bursts of more.
//
// The click track of the component's own synthesis, 131 beats a minute in 5/8 (a
// beat of 20 198.47 samples, no multiple of a 50 ms block), plays for a minute;
// the sink's monitor is recorded by parecord, so every interval is measured on the
// server's clock. Then the card is unplugged (its sink and source unloaded; the
// streams move to the null sink the server keeps meanwhile) and plugged in again
// (loaded, and made the defaults): the beat must come back on its grid, and the
// capture must hear it again, without the programs doing anything.
//
// MINI_PULSE_SECONDS sets the minute to something else; bench/audio/pulse_bench.sh
// runs ten minutes, with MINI_PULSE_PEER set to have the same click track
// rendered beforehand and played by paplay under the same load, for the server's
// own figures (and the server's log at debug level, for its underruns), and
// MINI_PULSE_IDLE_SECONDS for how long CPU is measured while paused and while the
// server is gone. Skipped, with one line, where the server cannot be started.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mini/metrova/StreamPlayer.h"
#include "mini/tonaro/AudioCapture.h"
#include "sonarix/dsp/click_track.h"
#include "tests/e2e/audio/disk_audio.h"

namespace {

constexpr int kBpm = 131;
constexpr double kBeat = 44100.0 * 60 / kBpm;

// Starts argv[0] (searched on PATH) with its output to `out` (or nowhere).
pid_t Spawn(const std::vector<std::string>& argv, const std::string& out = "/dev/null") {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // Ends with the test, even when the test does not get to end it (a crash).
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    dup2(fd, 1);
    dup2(fd, 2);
  }
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

void End(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

bool RunQuiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// What a shell command writes to its standard output.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Lines of a file that hold `word`.
int CountLines(const std::string& path, const std::string& word) {
  std::ifstream f(path);
  int n = 0;
  for (std::string line; std::getline(f, line);)
    if (line.find(word) != std::string::npos) ++n;
  return n;
}

class ClickOwner : public CBeatPlayerOwner {
 public:
  ClickOwner() {
    track.SetBeatsPerMinute(kBpm);
    track.SetBeatsPerMeasure(5);
  }
  void RenderBeat(SHORT* samples, ULONG count) override {
    track.Render(samples, count);
    // Instead of the clicks: silence, or a loud square wave, to time how late a
    // change of what is rendered is heard.
    if (const int m = mode.load()) {
      for (ULONG i = 0; i < count; ++i) samples[i] = m == 1 ? 0 : ((phase++ / 50) % 2 ? 12000 : -12000);
    }
  }
  // As the program's dialog does: a change is rendered again from the next block.
  bool TakeBackBeat(ULONG count) override { return track.TakeBack(count); }
  sonarix::dsp::ClickTrack track;
  std::atomic<int> mode{0};  // 0 clicks, 1 silence, 2 square wave
  unsigned phase = 0;
};

struct Onsets {
  std::vector<size_t> at;
  // Offsets of each onset from the grid through the first one, in samples: an
  // exact beat keeps them all within one sample of each other (the grid's own
  // rounding); a stumble of the server or the player moves every later one.
  double spread = 0;
  int intervalsOff = 0;  // intervals more than 1 ms from the beat
  double worstIntervalMs = 0;
};

// A click starts where sound follows at least 5 ms of digital silence. The first
// `settle` clicks are not counted: a stream the server has just opened may still
// move them by a few milliseconds (paplay's do too).
Onsets FindOnsets(const std::vector<SHORT>& s, size_t settle = 0) {
  Onsets o;
  size_t quiet = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (std::abs(s[i]) <= 1) {
      ++quiet;
      continue;
    }
    if (quiet >= 220) o.at.push_back(i);
    quiet = 0;
  }
  o.at.erase(o.at.begin(), o.at.begin() + static_cast<long>(std::min(settle, o.at.size())));
  double lo = 0, hi = 0;
  for (size_t k = 0; k < o.at.size(); ++k) {
    const double off = static_cast<double>(o.at[k] - o.at[0]) - k * kBeat;
    lo = std::min(lo, off);
    hi = std::max(hi, off);
    if (k == 0) continue;
    const double errMs = std::abs(static_cast<double>(o.at[k] - o.at[k - 1]) - kBeat) / 44.1;
    if (errMs > 1.0) ++o.intervalsOff;
    o.worstIntervalMs = std::max(o.worstIntervalMs, errMs);
  }
  o.spread = hi - lo;
  return o;
}

class PulseServer {
 public:
  explicit PulseServer(const e2e::TempDir& dir) : m_dir(dir) {}
  ~PulseServer() { End(m_pid); }
  void Stop() { End(m_pid); }

  // Starts the server; an empty string on success, else why not.
  std::string Start(bool debugLog) {
    for (const char* tool : {"pulseaudio", "pactl", "parecord"})
      if (!RunQuiet(std::string("command -v ") + tool)) return std::string(tool) + " is not installed";
    const std::string home = m_dir.File("home"), run = m_dir.File("run");
    mkdir(home.c_str(), 0700);
    mkdir(run.c_str(), 0700);
    // Everything the server and its clients keep goes into the test's folder. As
    // root the server only warns, as long as it is not asked to be a system server.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", run.c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + run + "/native").c_str(), 1);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    // module-always-sink, as in a desktop's stock configuration, keeps a sink
    // (a null one) loaded while no card is there, and the streams of an unplugged
    // card move to it. Without any sink, SDL 2.26's hot-plug thread reads the
    // server's missing default sink name and crashes about every second time.
    std::ofstream(m_dir.File("server.pa")) << "load-module module-native-protocol-unix auth-anonymous=1 socket="
                                           << run << "/native\n"
                                           << "load-module module-always-sink\n";
    m_pid = Spawn({"pulseaudio", "--daemonize=no", "--system=false", "-n", "--exit-idle-time=-1", "--disallow-exit",
                   "--use-pid-file=no", "--log-target=stderr", debugLog ? "--log-level=debug" : "--log-level=notice",
                   "-F", m_dir.File("server.pa")},
                  m_dir.File("server.log"));
    for (int i = 0; i < 100; ++i) {
      if (RunQuiet("pactl info")) return Load() ? "" : "the null sink or the remapped source did not load";
      if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
        m_pid = -1;
        return "pulseaudio exited at start (see its log)";
      }
      Sleep(100);
    }
    return "pulseaudio did not answer within 10 s";
  }

  // The card under test: a null sink at the program's rate, and its monitor,
  // remapped to one channel, as the microphone; both the defaults, as a card that
  // is plugged in becomes.
  bool Load() {
    m_sinkModule = LoadModule("module-null-sink sink_name=out rate=44100 channels=2");
    m_sourceModule = LoadModule("module-remap-source source_name=mic master=out.monitor channels=1");
    return !m_sinkModule.empty() && !m_sourceModule.empty() && RunQuiet("pactl set-default-sink out") &&
           RunQuiet("pactl set-default-source mic");
  }
  // The card unplugged: its source, then its sink (the always-sink's null sink
  // stays, or comes).
  void Unload() {
    RunQuiet("pactl unload-module " + m_sourceModule);
    RunQuiet("pactl unload-module " + m_sinkModule);
  }

  pid_t Record(const std::string& file, const std::string& source = "out.monitor") {
    return Spawn({"sh", "-c",
                  "exec parecord --raw --device=" + source + " --rate=44100 --channels=1 --format=s16le > '" + file +
                      "'"});
  }

  // The module's index, or empty when it did not load.
  static std::string LoadModule(const std::string& args) {
    std::string index = Output("pactl load-module " + args);
    while (!index.empty() && (index.back() == '\n' || index.back() == ' ')) index.pop_back();
    return index.find_first_not_of("0123456789") == std::string::npos ? index : "";
  }

 private:
  const e2e::TempDir& m_dir;
  pid_t m_pid = -1;
  std::string m_sinkModule, m_sourceModule;
};

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Share of one core used by this process over `ms` of sleeping.
double CpuOver(DWORD ms) {
  const double c0 = CpuSeconds();
  Sleep(ms);
  return (CpuSeconds() - c0) * 100000.0 / ms;
}

int EnvInt(const char* name, int fallback, int least) {
  const char* v = std::getenv(name);
  return v ? std::max(least, std::atoi(v)) : fallback;
}

// Whether a block holds sound (a click), not only silence.
bool Loud(const std::vector<SHORT>& block, ULONG bytes) {
  for (ULONG i = 0; i < bytes / 2; ++i)
    if (std::abs(block[i]) > 1000) return true;
  return false;
}

TEST(PulseE2E, BeatHoldsItsGridUnderLoadAndBothDevicesComeBack) {
  e2e::TempDir dir;
  ASSERT_TRUE(dir.Ok());
  PulseServer server(dir);
  const bool figures = std::getenv("MINI_PULSE_PEER") != nullptr;
  const std::string why = server.Start(figures);
  if (!why.empty()) GTEST_SKIP() << "no private PulseAudio server: " << why;

  const int seconds = EnvInt("MINI_PULSE_SECONDS", 60, 5);
  const int idleSeconds = EnvInt("MINI_PULSE_IDLE_SECONDS", 0, 0);
  double cpuPlaying = 0, cpuPaused = -1, cpuAway = -1;
  std::vector<pid_t> hogs;
  for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
    hogs.push_back(Spawn({"sh", "-c", "while :; do :; done"}));
  // Short bursts on top: every 1.3 s, three more busy loops per CPU for 200 ms,
  // as a desktop's other programs take the CPU away from time to time.
  const unsigned bursts = 3 * std::max(1u, std::thread::hardware_concurrency());
  hogs.push_back(Spawn({"sh", "-c",
                        "while :; do sleep 1.3; i=0; while [ $i -lt " + std::to_string(bursts) +
                            " ]; do timeout 0.2 sh -c 'while :; do :; done' & i=$((i+1)); done; wait; done"}));

  pid_t recorder = server.Record(dir.File("before.raw"));
  Sleep(500);
  ClickOwner owner;
  auto capture = std::make_unique<CAudioCapture>();
  constexpr ULONG kBlockBytes = 8192;
  std::vector<SHORT> block(kBlockBytes / 2);
  int loudBefore = 0, loudWhileAway = 0, loudAfter = 0;
  double soundBackAfterMs = -1;
  int underrunsBefore = 0, underrunsPeer = 0;
  {
    CBeatPlayer player(&owner);
    CBlockWriter* writer = player.WaitForWriter();
    ASSERT_NE(writer, nullptr) << "the server's sink did not open";
    ASSERT_EQ(writer->Rewind(), S_OK);
    ASSERT_EQ(player.Play(), S_OK);
    // The tuner's capture joins for the last three seconds, so that the CPU
    // figure before that is the beat's alone.
    Sleep(3000);
    // How much the server keeps in hand for the stream, against which the
    // player's lead adds up to how late a change of tempo is heard.
    std::string latency = Output("pactl list sink-inputs | grep -i latency");
    std::replace(latency.begin(), latency.end(), '\n', ';');
    std::printf("server: %s\n", latency.c_str());
    cpuPlaying = CpuOver(std::max(1, seconds - 6) * 1000);
    ASSERT_GE(capture->Init(1, 4 * kBlockBytes, GUID_NULL), 0);
    ASSERT_EQ(capture->Start(), 0);
    for (int i = 0; i < 30; ++i) {
      Sleep(100);
      if (capture->Read(block.data(), kBlockBytes) && Loud(block, kBlockBytes)) ++loudBefore;
    }
    End(recorder);
    underrunsBefore = CountLines(dir.File("server.log"), "nderrun");
    // How late a change is heard: silence rendered until the capture hears none,
    // then the square wave from a known moment until the capture hears it (the
    // capture adds its 12 ms period and the 5 ms of polling).
    std::vector<double> changeMs;
    for (int round = 0; round < 5; ++round) {
      owner.mode = 1;
      player.HearChangeNow();
      // Silence heard for longer than a beat: every click rendered before is out.
      const auto quietFrom = [] { return std::chrono::steady_clock::now(); };
      auto quiet = quietFrom();
      for (int i = 0; i < 600; ++i) {
        Sleep(5);
        if (!capture->Read(block.data(), kBlockBytes)) continue;
        if (Loud(block, kBlockBytes)) quiet = quietFrom();
        else if (std::chrono::steady_clock::now() - quiet > std::chrono::milliseconds(700)) break;
      }
      Sleep(static_cast<DWORD>(97 * round));  // somewhere else within the player's blocks
      const auto t0 = std::chrono::steady_clock::now();
      owner.mode = 2;
      player.HearChangeNow();
      for (int i = 0; i < 400; ++i) {
        Sleep(5);
        // The newest 128 samples: the end of what the device has played.
        if (capture->Read(block.data(), kBlockBytes) && Loud(std::vector<SHORT>(block.end() - 128, block.end()), 256)) {
          changeMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
          break;
        }
      }
    }
    owner.mode = 0;
    std::sort(changeMs.begin(), changeMs.end());
    std::printf("a change heard after (ms):");
    for (double ms : changeMs) std::printf(" %.0f", ms);
    std::printf("\n");
    // A second card is made the default output under the running program: the
    // beat follows it, on its grid, and back.
    const std::string headset = PulseServer::LoadModule("module-null-sink sink_name=headset rate=44100 channels=2");
    RunQuiet("pactl set-default-sink headset");
    pid_t headsetRecorder = server.Record(dir.File("headset.raw"), "headset.monitor");
    Sleep(3000);
    End(headsetRecorder);
    RunQuiet("pactl set-default-sink out");
    RunQuiet("pactl unload-module " + headset);

    if (idleSeconds) {
      // The beat program paused, without the tuner's capture beside it.
      capture.reset();
      player.Stop();
      cpuPaused = CpuOver(idleSeconds * 1000);
      writer->Rewind();
      player.Play();
      capture = std::make_unique<CAudioCapture>();
      capture->Init(1, 4 * kBlockBytes, GUID_NULL);
      capture->Start();
      Sleep(500);
    }

    // Every device goes away, as when the only sound card is unplugged.
    server.Unload();
    for (int i = 0; i < 15; ++i) {
      Sleep(100);
      if (i >= 5 && capture->Read(block.data(), kBlockBytes) && Loud(block, kBlockBytes)) ++loudWhileAway;
    }
    if (idleSeconds) {
      // No device at all: the server ends (as when it crashes or is restarted),
      // and both programs wait for it. The tuner's worker reads ten times a
      // second, and so here.
      server.Stop();
      const double c0 = CpuSeconds();
      for (int i = 0; i < idleSeconds * 10; ++i) {
        Sleep(100);
        if (capture->Read(block.data(), kBlockBytes) && Loud(block, kBlockBytes)) ++loudWhileAway;
      }
      cpuAway = (CpuSeconds() - c0) * 100.0 / idleSeconds;
      const std::string again = server.Start(figures);
      ASSERT_EQ(again, "") << "the server did not start again";
    } else {
      server.Load();
    }
    recorder = server.Record(dir.File("after.raw"));
    const auto back = std::chrono::steady_clock::now();
    for (int i = 0; i < 60; ++i) {
      Sleep(100);
      if (capture->Read(block.data(), kBlockBytes) && Loud(block, kBlockBytes)) {
        if (soundBackAfterMs < 0)
          soundBackAfterMs =
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - back).count();
        ++loudAfter;
      }
    }
    End(recorder);
    player.Stop();
    capture->Stop();
  }
  Onsets peer;
  if (std::getenv("MINI_PULSE_PEER")) {
    // The same clicks, rendered beforehand, played by the server's own player
    // under the same load: how exact the server itself is here.
    ClickOwner peerTrack;
    std::vector<SHORT> track(static_cast<size_t>(seconds) * 44100);
    for (size_t at = 0; at < track.size(); at += 2205)
      peerTrack.track.Render(track.data() + at, std::min<size_t>(2205, track.size() - at));
    e2e::WriteSamples(dir.File("track.raw"), track);
    pid_t peerRecorder = server.Record(dir.File("peer.raw"));
    Sleep(500);
    // paplay asks for the latency our stream gets (MINI_PULSE_PEER_LATENCY_MS,
    // the period's length), not its own default of two seconds.
    const int peerLatencyMs = EnvInt("MINI_PULSE_PEER_LATENCY_MS", 372, 1);
    const int underrunsBeforePeer = CountLines(dir.File("server.log"), "nderrun");
    pid_t paplay = Spawn({"paplay", "--raw", "--rate=44100", "--channels=1", "--format=s16le",
                          "--latency-msec=" + std::to_string(peerLatencyMs), dir.File("track.raw")});
    waitpid(paplay, nullptr, 0);
    Sleep(500);
    End(peerRecorder);
    underrunsPeer = CountLines(dir.File("server.log"), "nderrun") - underrunsBeforePeer;
    peer = FindOnsets(e2e::ReadSamples(dir.File("peer.raw")));
    std::printf("paplay peer (%d ms latency): %zu clicks, spread %.2f samples, %d intervals off by more than 1 ms, "
                "worst %.3f ms; server underruns: ours %d, paplay's %d\n",
                peerLatencyMs, peer.at.size(), peer.spread, peer.intervalsOff, peer.worstIntervalMs, underrunsBefore,
                underrunsPeer);
  }
  for (pid_t& p : hogs) End(p);
  std::printf("cpu (%% of one core): playing %.2f, paused %.2f, device missing %.2f (negative: not measured)\n",
              cpuPlaying, cpuPaused, cpuAway);

  if (const char* keep = std::getenv("MINI_PULSE_KEEP")) {
    RunQuiet(std::string("cp ") + dir.File("before.raw") + " " + dir.File("after.raw") + " " + dir.File("server.log") +
             " " + keep);
  }
  const Onsets before = FindOnsets(e2e::ReadSamples(dir.File("before.raw")));
  const Onsets after = FindOnsets(e2e::ReadSamples(dir.File("after.raw")), 2);
  const Onsets afterAll = FindOnsets(e2e::ReadSamples(dir.File("after.raw")));
  std::printf("after the return: first click %.0f ms into the recording\n",
              afterAll.at.empty() ? -1.0 : afterAll.at[0] / 44.1);
  std::printf("pulse e2e: %d s at %d bpm in 5/8 under load: %zu clicks, spread %.2f samples, %d intervals off by "
              "more than 1 ms, worst %.3f ms; after the devices returned: %zu clicks, spread %.2f, %d off; capture "
              "loud blocks %d before, %d loud while away, %d loud after (first %.0f ms after the return)\n",
              seconds, kBpm, before.at.size(), before.spread, before.intervalsOff, before.worstIntervalMs,
              after.at.size(), after.spread, after.intervalsOff, loudBefore, loudWhileAway, loudAfter,
              soundBackAfterMs);
  // Less the start: the recording ends with the minute, which began with the
  // device opening and its first period.
  EXPECT_GE(before.at.size(), static_cast<size_t>(seconds * kBpm / 60 - 4));
  EXPECT_EQ(before.intervalsOff, 0);
  EXPECT_LE(before.spread, 2.0) << "every click on the grid of the first";
  EXPECT_GE(after.at.size(), 5u) << "the beat came back and kept going";
  EXPECT_EQ(after.intervalsOff, 0);
  EXPECT_LE(after.spread, 2.0);
  EXPECT_GT(loudBefore, 5) << "the capture heard the clicks";
  EXPECT_GT(loudAfter, 0) << "the capture came back";
  const Onsets followed = FindOnsets(e2e::ReadSamples(dir.File("headset.raw")), 1);
  std::printf("default output changed: %zu clicks, spread %.2f samples, %d off\n", followed.at.size(),
              followed.spread, followed.intervalsOff);
  EXPECT_GE(followed.at.size(), 3u) << "the beat followed the default output";
  EXPECT_EQ(followed.intervalsOff, 0);
}

}  // namespace
