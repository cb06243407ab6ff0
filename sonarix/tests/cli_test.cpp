// Runs the built sonarix-cli against the built server, registered in a private
// registry, and checks its output and its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int status;
  std::string out, err;
};

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/sonarixcli.XXXXXX";
    root_ = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("MINIWIN_MACHINE_REGISTRY", (root_ / "machine.db").c_str(), 1);
    ASSERT_EQ(std::system((std::string(REGSVR_PATH) + " " + SERVER_PATH + " >/dev/null").c_str()), 0);
  }
  void TearDown() override { fs::remove_all(root_); }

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
    std::vector<std::int16_t> s(samples);
    for (std::size_t n = 0; n < samples; ++n)
      s[n] = static_cast<std::int16_t>(10000 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / 44100));
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4); u32(36 + 2 * samples); f.write("WAVEfmt ", 8); u32(16); u16(1); u16(1); u32(44100);
    u32(88200); u16(2); u16(16); f.write("data", 4); u32(2 * samples);
    f.write(reinterpret_cast<const char*>(s.data()), 2 * samples);
  }

  fs::path root_;
};

TEST_F(Cli, AnalyzesEveryBlockOfAFile) {
  WriteTone(root_ / "tone.wav", 262.0, 3 * 4096 + 100);
  const Outcome r = Cmd("analyze " + (root_ / "tone.wav").string() + " --key 2 --reference 440");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "time\tfrequency\tnote\tcents\n0.000\t262.000\tD4\t2.48\n0.093\t262.000\tD4\t2.48\n"
                   "0.186\t262.000\tD4\t2.48\n");
}

TEST_F(Cli, RendersAClickTrackInBlocks) {
  const fs::path out = root_ / "click.wav";
  const Outcome r = Cmd("click --bpm 97 --measure 3 --volume 20000 --seconds 2 " + out.string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::file_size(out), 44u + 2 * 88200);
}

TEST_F(Cli, RefusesBadInputWithOneLineAndStatusTwo) {
  WriteTone(root_ / "tone.wav", 440, 4096);
  fs::resize_file(root_ / "tone.wav", 3000);
  { std::ofstream(root_ / "text.wav") << "hello"; }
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
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c << ": " << r.err;
  }
  EXPECT_FALSE(fs::exists(root_ / "never.wav"));
}

}  // namespace
