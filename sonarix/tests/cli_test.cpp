// Runs the built sonarix-cli against the built server, registered in a private
// registry, and checks its output and its refusals.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sonarix/wav.h"

namespace fs = std::filesystem;

namespace {

// Wraps wav::Header's bytes in a string, so they can be joined with sample data and compared with
// substr.
std::string Header(std::uint64_t dataBytes) {
  const std::vector<unsigned char> h = sonarix::wav::Header(dataBytes);
  return std::string(h.begin(), h.end());
}

// A 44100 Hz sine of amplitude 10000, with each sample written as 16-bit little-endian. For
// example, -1 becomes 0xFFFF, which is stored as the bytes FF FF.
std::string Tone(double hz, std::size_t samples) {
  std::string s(2 * samples, '\0');
  for (std::size_t n = 0; n < samples; ++n) {
    const auto v = static_cast<std::uint16_t>(
        static_cast<std::int16_t>(10000 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / 44100)));
    s[2 * n] = static_cast<char>(v & 0xFF);
    s[2 * n + 1] = static_cast<char>(v >> 8);
  }
  return s;
}

// Reads four bytes at `at` as a little-endian value. For example, 44 AC 00 00 gives 0x0000AC44 =
// 44100. s.at throws when the string is too short.
std::uint32_t U32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s.at(at + static_cast<std::size_t>(i)));
  return v;
}
// The low word comes first, as in the RF64 ds64 fields.
std::uint64_t U64(const std::string& s, std::size_t at) { return U32(s, at) | std::uint64_t{U32(s, at + 4)} << 32; }

struct Outcome {
  int status;
  std::string out, err;
};

class Cli : public ::testing::Test {
 protected:
  // Each test gets its own temporary root. The two variables point the configuration and the
  // machine registry into that root before the server is registered there, so no test touches
  // shared state.
  void SetUp() override {
    char tmpl[] = "/tmp/sonarixcli.XXXXXX";
    root_ = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("MINIWIN_MACHINE_REGISTRY", (root_ / "machine.db").c_str(), 1);
    ASSERT_EQ(std::system((std::string(REGSVR_PATH) + " " + SERVER_PATH + " >/dev/null").c_str()), 0);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs the command through the shell with both streams sent to files in root_, then reads the
  // files back. The status is the shell's exit status.
  Outcome Cmd(const std::string& args) {
    const std::string out = (root_ / "out.txt").string(), err = (root_ / "err.txt").string();
    const int rc = std::system((std::string(CLI_PATH) + " " + args + " >" + out + " 2>" + err).c_str());
    auto slurp = [](const std::string& p) {
      std::ifstream f(p);
      return std::string(std::istreambuf_iterator<char>(f), {});
    };
    return {WEXITSTATUS(rc), slurp(out), slurp(err)};
  }

  void WriteTone(const fs::path& path, double hz, std::size_t samples) {
    std::ofstream f(path, std::ios::binary);
    // The header declares exactly the bytes written: 2 per sample.
    const std::string bytes = Header(2 * samples) + Tone(hz, samples);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  fs::path root_;
};

TEST_F(Cli, AnalyzesEveryBlockOfAFile) {
  // 3 * 4096 + 100 samples give three whole blocks. The trailing 100 samples produce no line, and
  // the block times 0, 4096 / 44100 ≈ 0.093 and 0.186 appear in the expected output.
  WriteTone(root_ / "tone.wav", 262.0, 3 * 4096 + 100);
  const Outcome r = Cmd("analyze " + (root_ / "tone.wav").string() + " --key 2 --reference 440");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "time\tfrequency\tnote\tcents\n0.000\t262.000\tD4\t2.48\n0.093\t262.000\tD4\t2.48\n"
                   "0.186\t262.000\tD4\t2.48\n");
}

// The blocks of one read are shared out among threads: each reading must still be
// printed at its own block's line, across reads and in the short last one.
TEST_F(Cli, PrintsEachBlocksReadingAtItsPlace) {
  constexpr std::size_t kBlocks = 150;  // more than two reads of whole blocks
  // Block b sits b * 7 mod 36 semitones above 110 Hz, so neighbouring blocks differ and a reading
  // printed on the wrong line fails. The highest step, 35, is about 830 Hz.
  auto hzOf = [](std::size_t b) { return 110.0 * std::pow(2.0, static_cast<double>(b * 7 % 36) / 12); };
  std::string samples;
  for (std::size_t b = 0; b < kBlocks; ++b) samples += Tone(hzOf(b), 4096);
  {
    std::ofstream f(root_ / "steps.wav", std::ios::binary);
    const std::string bytes = Header(samples.size()) + samples;
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const Outcome r = Cmd("analyze " + (root_ / "steps.wav").string());
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  // The first line is the column header and is skipped.
  std::getline(lines, line);
  std::size_t b = 0;
  for (; std::getline(lines, line); ++b) {
    double t = 0, hz = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf\t%lf", &t, &hz), 2) << line;
    // Block b starts at b * 4096 / 44100 seconds, and the time is checked to within 1 ms.
    EXPECT_NEAR(t, static_cast<double>(b) * 4096 / 44100, 0.001) << line;
    EXPECT_NEAR(hz, hzOf(b), hzOf(b) * 0.001) << "block " << b << ": " << line;
  }
  EXPECT_EQ(b, kBlocks);
}

TEST_F(Cli, RendersAClickTrackInBlocks) {
  const fs::path out = root_ / "click.wav";
  // Two seconds at 44100 Hz is 88200 samples of 2 bytes each, plus the 44-byte header.
  const Outcome r = Cmd("click --bpm 97 --measure 3 --volume 20000 --seconds 2 " + out.string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::file_size(out), 44u + 2 * 88200);
}

TEST_F(Cli, RefusesBadInputWithOneLineAndStatusTwo) {
  WriteTone(root_ / "tone.wav", 440, 4096);
  // The header still declares 8192 data bytes, but only 3000 bytes of the file remain.
  fs::resize_file(root_ / "tone.wav", 3000);
  { std::ofstream(root_ / "text.wav") << "hello"; }
  // A missing file, a truncated file, a file that is not WAV, an out-of-range key, a tempo below
  // range, a click without --volume, and an unknown command: each must be refused.
  const std::string cases[] = {
      "analyze " + (root_ / "missing.wav").string(),
      "analyze " + (root_ / "tone.wav").string(),
      "analyze " + (root_ / "text.wav").string(),
      "analyze " + (root_ / "text.wav").string() + " --key 13",
      "click --bpm 20 --measure 4 --volume 100 --seconds 1 " + (root_ / "never.wav").string(),
      "click --bpm 120 --measure 4 --seconds 1 " + (root_ / "never.wav").string(),
      "frobnicate",
  };
  for (const auto& c : cases) {
    const Outcome r = Cmd(c);
    EXPECT_EQ(r.status, 2) << c;
    EXPECT_TRUE(r.out.empty()) << c;
    ASSERT_FALSE(r.err.empty()) << c;
    // The single newline must be the last character, so the error is exactly one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c << ": " << r.err;
  }
  // No refused click created its output file.
  EXPECT_FALSE(fs::exists(root_ / "never.wav"));
}

// The header at the 32-bit edge of a RIFF size, read back by the reader as a stream
// (nothing in it says how long the input is, so only the header's sizes count).
TEST(WavHeader, SwitchesToRf64WhereThe32BitSizesEnd) {
  // Stream overrides only Read, so the reader gets the Input defaults for everything else.
  struct Stream : sonarix::wav::Input {
    std::string bytes;
    std::size_t at = 0;
    std::size_t Read(unsigned char* to, std::size_t n) override {
      n = std::min(n, bytes.size() - at);
      std::memcpy(to, bytes.data() + at, n);
      at += n;
      return n;
    }
  };
  // The plain-header limit rounded down to an even number, so the data holds whole 16-bit samples.
  const std::uint64_t edge = sonarix::wav::kMaxPlainDataBytes & ~std::uint64_t{1};  // whole samples
  const struct {
    std::uint64_t dataBytes;
    bool rf64;
  } cases[] = {
      {0, false},
      {2ull * 44100 * 48695, false},  // --seconds 48695
      {edge, false},
      {edge + 2, true},
      {2ull * 44100 * 48696, true},  // --seconds 48696: 4 294 987 200 bytes
      {2ull * 44100 * 86400, true},  // a day, the longest click track
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dataBytes);
    const std::string h = Header(c.dataBytes);
    // A plain header is 44 bytes. RF64 is 80, because it adds the ds64 chunk.
    ASSERT_EQ(h.size(), c.rf64 ? 80u : 44u);
    EXPECT_EQ(h.substr(0, 4), c.rf64 ? "RF64" : "RIFF");
    // The last four bytes are the data chunk's size. RF64 sets them to 0xFFFFFFFF and keeps the
    // real size in ds64.
    EXPECT_EQ(U32(h, h.size() - 4), c.rf64 ? 0xFFFFFFFFu : c.dataBytes);
    if (c.rf64) {
      EXPECT_EQ(U32(h, 4), 0xFFFFFFFFu);
      EXPECT_EQ(h.substr(12, 4), "ds64");
      // The RF64 size at offset 20 counts everything after the first 8 bytes. The data size is at
      // offset 28.
      EXPECT_EQ(U64(h, 20), h.size() - 8 + c.dataBytes);
      EXPECT_EQ(U64(h, 28), c.dataBytes);
    } else {
      EXPECT_EQ(U32(h, 4), 36 + c.dataBytes);
    }
    Stream in;
    in.bytes = h;
    sonarix::wav::Reader reader(in);
    EXPECT_EQ(reader.DataBytes(), std::optional<std::uint64_t>(c.dataBytes));
    // The reader stopped at the end of the header and read no further.
    EXPECT_EQ(in.at, h.size());
  }
}

// Hostile inputs and output targets, each run against the real command inside a folder
// of its own. A generator process feeds in.fifo where a row asks for one; out.fifo is
// read by the test while the command writes it.
struct Hostile {
  std::string name;
  std::vector<std::string> args = {};
  std::function<void(const fs::path&)> prepare = [](const fs::path&) {};
  std::string feed = {};      // written into in.fifo by a generator process
  // With feedZeros, the generator keeps writing until a write fails, that is, until the reader has
  // gone.
  bool feedZeros = false;     // ... which then writes zeros until the reader goes
  std::size_t endFeedAfterLines = 0;  // ... or holds in.fifo open until this many readings
  int terminateAfterMs = 0;   // SIGTERM to the command after this long
  // Zero leaves out.fifo unopened by the test.
  std::size_t readOut = 0;    // bytes read from out.fifo before the test closes it (SIZE_MAX: all)
  // This is compared with HostileOutcome's status, which encodes a signal as 128 + its number.
  int status = 0;             // exit status, or 128 + signal
  std::string err = {};       // a part of the one line on standard error
  std::function<void(const fs::path&, const std::string& out, const std::string& fifo)> check =
      [](const fs::path&, const std::string&, const std::string&) {};
};

struct HostileOutcome {
  int status = -1;  // -1: still running at the deadline, then killed
  std::string out, err, fifo;
};

// Runs one row's command with an optional generator feeding in.fifo. It collects the command's
// stdout and stderr, and optionally out.fifo, until the pipes close or 30 seconds pass, then reaps
// the command.
HostileOutcome RunHostile(const Hostile& c, const fs::path& dir) {
  using Clock = std::chrono::steady_clock;
  HostileOutcome r;
  pid_t generator = -1;
  if (!c.feed.empty()) {
    generator = fork();
    if (generator == 0) {
      // With SIGPIPE ignored, a write to a reader that has gone fails, and the generator exits
      // instead of being killed by the signal.
      signal(SIGPIPE, SIG_IGN);
      // Opening a FIFO for writing blocks until the command opens it for reading.
      const int fd = open((dir / "in.fifo").c_str(), O_WRONLY);
      std::size_t done = 0;
      while (fd >= 0 && done < c.feed.size()) {
        const ssize_t n = write(fd, c.feed.data() + done, c.feed.size() - done);
        if (n <= 0) _exit(0);
        done += static_cast<std::size_t>(n);
      }
      static const char zeros[65536] = {};
      while (c.feedZeros && write(fd, zeros, sizeof zeros) > 0) {
      }
      // The generator stays alive holding the write end. RunHostile kills it later: on
      // endFeedAfterLines, or when the run ends.
      for (;;) pause();  // holds the stream open, neither ending it nor adding to it
    }
  }
  // Close-on-exec, so that the command holds no end of them: it must see its reader go.
  int fifo = c.readOut ? open((dir / "out.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
  int outPipe[2], errPipe[2];
  // If either pipe cannot be made, the outcome keeps status -1.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return r;
  const pid_t cli = fork();
  if (cli == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    // Relative arguments such as in.fifo resolve inside the row's own folder. Exit codes 120 and
    // 121 mark a failed chdir or exec, not the command's own status.
    if (chdir(dir.c_str()) != 0) _exit(120);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Room for the command, not for a whole input or output held in memory.
    const rlimit limit{1ul << 30, 1ul << 30};
    // The address space is capped at 1 GiB.
    setrlimit(RLIMIT_AS, &limit);
#endif
    std::vector<char*> argv{const_cast<char*>(CLI_PATH)};
    for (const auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(CLI_PATH, argv.data());
    _exit(121);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  int out = outPipe[0], err = errPipe[0];
  const auto started = Clock::now();
  const auto deadline = started + std::chrono::seconds(30);
  bool terminated = false;
  // poll waits 200 ms at most, so the SIGTERM and end-of-feed checks still run while the command
  // is silent. poll ignores entries whose descriptor is -1.
  while ((out >= 0 || err >= 0) && Clock::now() < deadline) {
    pollfd fds[3] = {{out, POLLIN, 0}, {err, POLLIN, 0}, {fifo, POLLIN, 0}};
    if (poll(fds, 3, 200) < 0) continue;
    // Each ready descriptor is read once per pass. End of file, or any error other than EAGAIN
    // from the non-blocking FIFO, closes the descriptor and sets it to -1.
    auto drain = [](pollfd& p, int& fd, std::string& to) {
      if (fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) return;
      char buf[65536];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) to.append(buf, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EAGAIN) {
        close(fd);
        fd = -1;
      }
    };
    drain(fds[0], out, r.out);
    drain(fds[1], err, r.err);
    drain(fds[2], fifo, r.fifo);
    // With readOut at SIZE_MAX this size is never reached, so the FIFO is read until the command
    // closes it.
    if (fifo >= 0 && r.fifo.size() >= c.readOut) {
      close(fifo);  // the reader goes away, as a player that stops listening would
      fifo = -1;
    }
    if (c.terminateAfterMs && !terminated && Clock::now() - started > std::chrono::milliseconds(c.terminateAfterMs)) {
      kill(cli, SIGTERM);
      terminated = true;
    }
    // The output's first line is the column header, so more than endFeedAfterLines newlines means
    // that many readings have been printed.
    if (c.endFeedAfterLines && generator > 0 &&
        static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')) > c.endFeedAfterLines) {
      kill(generator, SIGKILL);  // the end of the stream
      waitpid(generator, nullptr, 0);
      generator = -1;
    }
  }
  int status = 0;
  // The command is reaped without blocking until the deadline. Past the deadline it is killed, and
  // status -1 marks the timeout.
  while (waitpid(cli, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      kill(cli, SIGKILL);
      waitpid(cli, &status, 0);
      status = -1;
      break;
    }
    usleep(10000);
  }
  // A command killed by a signal is reported as 128 + the signal's number, the form the rows'
  // status field uses.
  if (status != -1) r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  for (int fd : {out, err, fifo})
    if (fd >= 0) close(fd);
  if (generator > 0) {
    kill(generator, SIGKILL);
    waitpid(generator, nullptr, 0);
  }
  return r;
}

// lstat does not follow links, so a link is reported as S_IFLNK. A perms value of 0 accepts any
// permission bits.
bool IsMode(const fs::path& p, mode_t type, mode_t perms = 0) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type && (!perms || (st.st_mode & 07777) == perms);
}

// -1 when there is no such file, so that a row's failure does not end the table.
long long SizeOf(const fs::path& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

std::string Slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Whole files as the benchmarks keep them: samples of either sign come back as
// they were written, and what is not such a file is refused with the reason.
TEST(WavFile, WrittenSamplesReadBackAndOtherFilesAreRefused) {
  char tmpl[] = "/tmp/wavfile.XXXXXX";
  const fs::path root = mkdtemp(tmpl);
  // Zero, ±1, values around the byte boundaries, and both extremes, so byte order and sign
  // extension are both exercised.
  const std::vector<std::int16_t> samples{0, 1, -1, 255, 256, -256, 32767, -32768, 12345};
  sonarix::wav::WriteFile((root / "a.wav").string(), samples);
  EXPECT_EQ(sonarix::wav::ReadFile((root / "a.wav").string()), samples);
  std::ofstream(root / "text.wav") << "not a recording";
  EXPECT_THROW(sonarix::wav::ReadFile((root / "text.wav").string()), sonarix::wav::Error);
  EXPECT_THROW(sonarix::wav::ReadFile((root / "missing.wav").string()), sonarix::wav::Error);
  // Writing into a folder that does not exist must throw, not fail silently.
  EXPECT_THROW(sonarix::wav::WriteFile((root / "no" / "folder.wav").string(), samples), sonarix::wav::Error);
  fs::remove_all(root);
}

TEST_F(Cli, HostileInputsAndOutputTargets) {
  const std::vector<std::string> click = {"click", "--bpm", "120", "--measure", "4", "--volume", "9000", "--seconds", "1"};
  auto clickTo = [&](const std::string& out, const char* seconds = "1") {
    std::vector<std::string> a = click;
    // Index 8 is the value that follows --seconds.
    a[8] = seconds;
    a.push_back(out);
    return a;
  };
  // Returns a prepare step that makes a FIFO of the given name, readable and writable by the owner
  // only, in the row's folder.
  auto mkfifoIn = [](const char* name) {
    return [name](const fs::path& d) { ASSERT_EQ(mkfifo((d / name).c_str(), 0600), 0); };
  };
  // 88200 data bytes is one second of 16-bit samples at 44100 Hz.
  const std::string oneSecond = Header(88200).substr(0, 44);  // the header of a one-second track
  const std::string fmt = Header(0).substr(12, 24);           // "fmt " and its 16 bytes
  // A chunk id followed by its size in little-endian order, with no body: the generator's zeros
  // serve as the body.
  auto junk = [](std::uint32_t size) {
    std::string j = "JUNK";
    for (int i = 0; i < 4; ++i) j += static_cast<char>(size >> (8 * i));
    return j;
  };
  // The ds64 data size declares 2^33 bytes, but only 10 * 4096 samples (81920 bytes) follow.
  std::string rf64Small = Header(1ull << 33);  // ds64 says 8 GiB; 10 blocks follow
  rf64Small += Tone(440, 10 * 4096);
  std::string rf64Whole = rf64Small;
  // The 64-bit data size at offset 28 is rewritten to 81920, the bytes actually present.
  for (int i = 0; i < 8; ++i) rf64Whole[28 + i] = static_cast<char>((std::uint64_t{2 * 10 * 4096} >> (8 * i)) & 0xFF);
  std::string unknownLength = Header(0);
  // Bytes 40 to 43, the data chunk's 32-bit size, are all set to 0xFF.
  unknownLength.replace(40, 4, "\xFF\xFF\xFF\xFF");
  // Ownership checks and device rows run only when the test runs as root.
  const bool root = geteuid() == 0;

  const std::vector<Hostile> cases = {
      {.name = "click at the 32-bit edge writes a plain WAV header with the exact size",
       .args = clickTo("out.fifo", "48695"), .prepare = mkfifoIn("out.fifo"), .readOut = 44, .status = 128 + SIGPIPE,
       .check = [](const fs::path&, const std::string&, const std::string& h) {
         // The test reads only the 44-byte header and then closes the FIFO. The command then dies
         // of SIGPIPE, which is the expected status.
         ASSERT_GE(h.size(), 44u);
         EXPECT_EQ(h.substr(0, 4), "RIFF");
         // 2 * 44100 * 48695 = 4294899000, which still fits the 32-bit fields, and so does 36 more
         // than it.
         EXPECT_EQ(U32(h, 40), 2ull * 44100 * 48695);
         EXPECT_EQ(U32(h, 4), 36 + 2ull * 44100 * 48695);
       }},
      {.name = "click past the 32-bit edge writes RF64 with 64-bit sizes",
       .args = clickTo("out.fifo", "48696"), .prepare = mkfifoIn("out.fifo"), .readOut = 80, .status = 128 + SIGPIPE,
       .check = [](const fs::path&, const std::string&, const std::string& h) {
         ASSERT_GE(h.size(), 80u);
         EXPECT_EQ(h.substr(0, 4), "RF64");
         EXPECT_EQ(h.substr(12, 4), "ds64");
         EXPECT_EQ(U64(h, 28), 2ull * 44100 * 48696);
         EXPECT_EQ(U32(h, 76), 0xFFFFFFFFu);
       }},
      {.name = "analyze refuses an endless stream of zeros after its first bytes", .args = {"analyze", "in.fifo"},
       .prepare = mkfifoIn("in.fifo"), .feed = std::string(1, '\0'), .feedZeros = true, .status = 2,
       .err = "in.fifo: not a WAV file"},
      {.name = "analyze refuses an endless chunk before the samples", .args = {"analyze", "in.fifo"},
       .prepare = mkfifoIn("in.fifo"), .feed = "RIFF\xFF\xFF\xFF\xFFWAVE" + fmt + junk(0xFFFFFFF0), .feedZeros = true,
       .status = 2, .err = "no data chunk in the first 64 MiB"},
      {.name = "analyze reads a stream of unknown length as it arrives", .args = {"analyze", "in.fifo"},
       .prepare = mkfifoIn("in.fifo"), .feed = unknownLength + Tone(440, 40 * 4096), .endFeedAfterLines = 40,
       .check = [](const fs::path&, const std::string& out, const std::string&) {
         // 41 lines: the header line and one line per block. The last block starts at 39 * 4096 /
         // 44100 ≈ 3.622 seconds.
         EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 41);
         EXPECT_NE(out.find("\n3.622\t440.000\tA4\t"), std::string::npos) << out.substr(0, 200);
       }},
      {.name = "analyze refuses a file shorter than its RF64 size before any reading", .args = {"analyze", "in.wav"},
       .prepare = [&](const fs::path& d) { std::ofstream(d / "in.wav", std::ios::binary) << rf64Small; },
       .status = 2, .err = "in.wav: truncated: the data chunk declares 8589934592 bytes, 81920 present"},
      {.name = "analyze reads RF64", .args = {"analyze", "in.wav"},
       .prepare = [&](const fs::path& d) { std::ofstream(d / "in.wav", std::ios::binary) << rf64Whole; },
       .check = [](const fs::path&, const std::string& out, const std::string&) {
         // The header line plus one line for each of the 10 blocks.
         EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 11);
       }},
      {.name = "a link is followed and stays a link", .args = clickTo("link.wav"),
       .prepare = [](const fs::path& d) {
         std::ofstream(d / "real.wav") << "old";
         fs::permissions(d / "real.wav", fs::perms(0640));
         fs::create_symlink("real.wav", d / "link.wav");
       },
       .check = [](const fs::path& d, const std::string&, const std::string&) {
         EXPECT_TRUE(IsMode(d / "link.wav", S_IFLNK));
         EXPECT_TRUE(IsMode(d / "real.wav", S_IFREG, 0640));
         // The click went through the link into real.wav, which kept its 0640 mode.
         EXPECT_EQ(SizeOf(d / "real.wav"), 44 + 88200);
       }},
      {.name = "a dangling link makes the file it names", .args = clickTo("link.wav"),
       .prepare = [](const fs::path& d) {
         fs::create_directory(d / "sub");
         fs::create_symlink("sub/new.wav", d / "link.wav");
       },
       .check = [](const fs::path& d, const std::string&, const std::string&) {
         EXPECT_TRUE(IsMode(d / "link.wav", S_IFLNK));
         EXPECT_EQ(SizeOf(d / "sub/new.wav"), 44 + 88200);
       }},
      {.name = "a FIFO is written in place", .args = clickTo("out.fifo"), .prepare = mkfifoIn("out.fifo"),
       .readOut = SIZE_MAX,
       .check = [&](const fs::path& d, const std::string&, const std::string& fifo) {
         EXPECT_TRUE(IsMode(d / "out.fifo", S_IFIFO));
         EXPECT_EQ(fifo.size(), 44u + 88200);
         // What went into the FIFO is exactly one second: the header and then 88200 bytes.
         EXPECT_EQ(fifo.substr(0, 44), oneSecond);
       }},
      {.name = "a private file keeps its mode and its owner", .args = clickTo("private.wav"),
       .prepare = [&](const fs::path& d) {
         std::ofstream(d / "private.wav") << "old";
         ASSERT_EQ(chmod((d / "private.wav").c_str(), 0600), 0);
         if (root) {
           // chown needs root, so without it only the mode is checked.
           ASSERT_EQ(chown((d / "private.wav").c_str(), 4242, 4243), 0);  // ids no account uses
         }
       },
       .check = [&](const fs::path& d, const std::string&, const std::string&) {
         struct stat st;
         ASSERT_EQ(stat((d / "private.wav").c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 07777, 0600u);
         if (root) {
           EXPECT_EQ(st.st_uid, 4242u);
           EXPECT_EQ(st.st_gid, 4243u);
         }
         EXPECT_EQ(st.st_size, 44 + 88200);
       }},
      {.name = "a planted temporary name is not followed", .args = clickTo("out.wav"),
       .prepare = [](const fs::path& d) {
         std::ofstream(d / "victim") << "precious";
         fs::create_symlink("victim", d / "out.wav.partial");
       },
       .check = [](const fs::path& d, const std::string&, const std::string&) {
         // The victim's contents are unchanged, and out.wav is a regular file, not the planted
         // link.
         EXPECT_TRUE(Slurp(d / "victim") == "precious") << "the planted link was followed";
         EXPECT_TRUE(IsMode(d / "out.wav", S_IFREG));
         EXPECT_EQ(SizeOf(d / "out.wav"), 44 + 88200);
       }},
      {.name = "an interrupted click track leaves nothing behind", .args = clickTo("day.wav", "86400"),
       .terminateAfterMs = 1500, .status = 128 + SIGTERM,
       .check = [](const fs::path& d, const std::string&, const std::string&) {
         // A click track of a day is stopped after 1.5 seconds, and neither the output nor any
         // temporary file may remain.
         EXPECT_TRUE(fs::is_empty(d));
       }},
      {.name = "a socket is refused and kept", .args = clickTo("sock"),
       .prepare = [](const fs::path& d) {
         const int s = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un a{};
         a.sun_family = AF_UNIX;
         // The socket file stays in place after its descriptor is closed, and the command must
         // refuse it as an output.
         std::snprintf(a.sun_path, sizeof a.sun_path, "%s", (d / "sock").c_str());
         ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
         close(s);
       },
       .status = 2, .err = "sock: is neither a file, a FIFO nor a character device",
       .check = [](const fs::path& d, const std::string&, const std::string&) {
         EXPECT_TRUE(IsMode(d / "sock", S_IFSOCK));
       }},
      {.name = "a new file's mode follows the umask", .args = clickTo("new.wav"),
       .check = [](const fs::path& d, const std::string&, const std::string&) {
         EXPECT_TRUE(IsMode(d / "new.wav", S_IFREG, 0644));  // the test runs under umask 022
       }},
  };
  // A copy, so that the device rows can be appended.
  std::vector<Hostile> all = cases;
  // Device nodes made here, never touched in /dev: a null device takes the track, a
  // full one refuses it with a clear error; both stay devices.
  if (root && mknod((root_ / "probe").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
    fs::remove(root_ / "probe");
    auto node = [](const char* name, unsigned minor) {
      return [=](const fs::path& d) { ASSERT_EQ(mknod((d / name).c_str(), S_IFCHR | 0600, makedev(1, minor)), 0); };
    };
    auto staysDevice = [](const char* name) {
      return [=](const fs::path& d, const std::string&, const std::string&) {
        EXPECT_TRUE(IsMode(d / name, S_IFCHR));
      };
    };
    all.push_back({.name = "a null device is written in place", .args = clickTo("null"), .prepare = node("null", 3),
                   .check = staysDevice("null")});
    all.push_back({.name = "a full device is reported and kept", .args = clickTo("full"), .prepare = node("full", 7),
                   .status = 2, .err = "full: cannot write: No space left on device", .check = staysDevice("full")});
  } else {
    std::printf("device node rows skipped: mknod needs root in a user namespace that allows it\n");
  }

  // Every row runs under umask 022, the value the mode check expects, and the previous mask is
  // restored after the loop.
  const mode_t mask = umask(022);
  int i = 0;
  for (const auto& c : all) {
    SCOPED_TRACE(c.name);
    // Each row gets its own folder, so the files of one row never meet another's.
    const fs::path dir = root_ / ("case" + std::to_string(i++));
    fs::create_directory(dir);
    c.prepare(dir);
    const HostileOutcome r = RunHostile(c, dir);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
      // An expected error must be the only line on stderr.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    c.check(dir, r.out, r.fifo);
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename();
      // Every row's folder is checked for temporary files left behind. Only the name planted in
      // advance may remain.
      EXPECT_TRUE(name == "out.wav.partial" || name.find(".partial") == std::string::npos) << "left behind: " << name;
    }
  }
  umask(mask);
}

}  // namespace
