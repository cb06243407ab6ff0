// The beat player on SDL's audio: how far ahead of the play position the writer
// renders each block, and the CPU time the process spends per second of sound.
//
//   SDL_AUDIODRIVER=dummy build/bench/audio/bench_player [seconds=600]
//   SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=0 SDL_DISKAUDIOFILE=/dev/null build/bench/audio/bench_player 600
//
// The dummy driver and the disk driver's default pacing run in real time; the
// disk driver without delay runs as fast as it can, which shows how the writer
// copes when the device outruns it. `seconds` is seconds of sound.
// Lead of a refill: bytes from the play position forward to the start of the
// block being written, at the moment it is written, in milliseconds. A block
// refilled on time has about 450 ms; less means the thread woke late.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "mini/metrova/StreamPlayer.h"

namespace {

class LeadOwner : public CBeatPlayerOwner {
 public:
  void RenderBeat(SHORT* samples, ULONG count) override {
    for (ULONG i = 0; i < count; ++i) samples[i] = static_cast<SHORT>(m_n++ & 0x3FFF);
    rendered += count;
    CBlockWriter* writer = player ? player->GetWriter() : nullptr;
    if (count != CStreamPlayer::kBlockBytes / 2 || !writer) return;
    // Called inside the refill, which has already moved on to the next block.
    const ULONG size = CStreamPlayer::kBufferBytes;
    const ULONG block = (writer->m_nNextWrite + size - CStreamPlayer::kBlockBytes) % size;
    DWORD play = 0;
    writer->m_ppBuffers[0]->GetCurrentPosition(&play, nullptr);
    leadsMs.push_back(((block + size - play) % size) / 88.2);
  }

  CStreamPlayer* player = nullptr;
  std::atomic<unsigned long long> rendered{0};
  std::vector<double> leadsMs;  // refills only, on the player's thread

 private:
  ULONG m_n = 0;
};

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 600.0;
  LeadOwner owner;
  auto* player = new CBeatPlayer(&owner);
  CBlockWriter* writer = player->WaitForWriter();
  if (!writer) {
    std::fprintf(stderr, "no output device (0x%08X); set SDL_AUDIODRIVER=dummy or disk\n",
                 static_cast<unsigned>(player->StartupResult()));
    delete player;
    return 1;
  }
  owner.player = player;
  writer->Rewind();
  const double cpu0 = CpuSeconds();
  const auto wall0 = std::chrono::steady_clock::now();
  player->Play();
  // Sound played so far: what was rendered, less the half second ahead.
  const auto target = static_cast<unsigned long long>(seconds * 44100) + 22050;
  while (owner.rendered.load() < target) Sleep(50);
  player->Stop();
  const double cpu = CpuSeconds() - cpu0;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  delete player;  // the player's thread has ended: the lead list is ours now

  auto& leads = owner.leadsMs;
  if (leads.empty()) {
    std::fprintf(stderr, "no refills happened\n");
    return 1;
  }
  std::sort(leads.begin(), leads.end());
  auto pct = [&](double p) { return leads[static_cast<size_t>(p * (leads.size() - 1))]; };
  const auto late = std::count_if(leads.begin(), leads.end(), [](double ms) { return ms < 400.0; });
  std::printf("%.0f s of sound in %.1f s, %zu refills\n", seconds, wall, leads.size());
  std::printf("writer lead: min %.1f ms, p1 %.1f ms, median %.1f ms, max %.1f ms; under 400 ms: %ld\n", leads.front(),
              pct(0.01), pct(0.5), leads.back(), static_cast<long>(late));
  std::printf("CPU: %.3f ms per second of sound (%.2f%% of one core in real time)\n", cpu * 1000 / seconds,
              cpu * 100 / seconds);
  return 0;
}
