#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "platform/help/htmlhelp.h"
#include "platform/help/tests/chm_builder.h"

namespace fs = std::filesystem;
using namespace miniwin::help;
using namespace std::chrono_literals;

namespace {

std::u16string HelpPath() {
  std::string narrow = MINI_HELP_FILE;
  return std::u16string(narrow.begin(), narrow.end());
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void Spit(const fs::path& p, const std::string& text, fs::perms mode = fs::perms::owner_all) {
  std::ofstream(p, std::ios::binary) << text;
  fs::permissions(p, mode);
}

// A temp folder of the test's own, which is also TMPDIR while the test runs, so the
// private help folders are made (and cleaned up) inside it.
class HelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/htmlhelp-test.XXXXXX";
    root_ = mkdtemp(tmpl);
    fs::create_directory(root_ / "tmp");
    fs::permissions(root_ / "tmp", fs::perms::owner_all, fs::perm_options::replace);
    oldTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    SetPrivilegedCheck([] { return false; });
  }
  void TearDown() override {
    SetLauncher(nullptr);
    SetPrivilegedCheck(nullptr);
    if (oldTmp_.empty()) unsetenv("TMPDIR"); else setenv("TMPDIR", oldTmp_.c_str(), 1);
    fs::remove_all(root_);
  }
  // A launcher that notes what it was asked and answers from a table.
  std::vector<std::vector<std::string>> launched_;
  void Answer(std::map<std::string, Launch> answers) {
    SetLauncher([this, answers](const std::vector<std::string>& argv) {
      launched_.push_back(argv);
      auto it = answers.find(argv[0]);
      return it == answers.end() ? Launch::Missing : it->second;
    });
  }
  fs::path root_;
  std::string oldTmp_;
};

TEST(HtmlHelp, ContextNumbersLeadToTheProgramsTopics) {
  EXPECT_EQ(TopicForContext(MINI_HELP_FILE, 131176), "tonaro.html");
  EXPECT_EQ(TopicForContext(MINI_HELP_FILE, 131174), "metrova.html");
  EXPECT_EQ(TopicForContext(MINI_HELP_FILE, 42), "");
  EXPECT_EQ(TopicForContext("/nonexistent/minihelp.chm", 131176), "");
}

TEST_F(HelpTest, ShowsTheUnpackedPageInTheBrowser) {
  Answer({{"xdg-open", Launch::Shown}});
  ASSERT_NE(HtmlHelp(nullptr, HelpPath().c_str(), HH_HELP_CONTEXT, 131176), nullptr);
  WaitForPending();
  ASSERT_EQ(launched_.size(), 1u);
  ASSERT_EQ(launched_[0].size(), 2u);
  const std::string url = launched_[0][1];
  ASSERT_EQ(url.rfind("file://", 0), 0u) << url;
  const fs::path page = url.substr(7);
  EXPECT_EQ(page.filename(), "tonaro.html");
  EXPECT_EQ(page.parent_path().parent_path(), root_ / "tmp") << "the private folder is made under TMPDIR";
  EXPECT_NE(Slurp(page).find("Tonaro"), std::string::npos) << "the unpacked page is not the tuner's";
}

// Entry names that would leave the private folder are skipped and reported; the
// rest of the file is unpacked, and nothing is written anywhere else.
TEST_F(HelpTest, EntriesAreConfinedToThePrivateFolder) {
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside / "deeper");
  const std::string chm = (root_ / "hostile.chm").string();
  chmtest::Write(chm, {{"/page.html", "<p>page</p>"},
                       {"/sub/inner.html", "<p>inner</p>"},
                       {"//" + (outside / "absolute.html").string().substr(1), "absolute"},
                       {"/../escaped.html", "dotdot"},
                       {"/sub/../../escaped2.html", "dotdot"},
                       {"/a/./b.html", "dot"}});
  const fs::path folder = root_ / "tmp" / "unpacked";
  fs::create_directories(folder / "deeper");
  const UnpackReport report = UnpackTo(chm, (folder / "deeper").string());
  EXPECT_TRUE(report.opened);
  EXPECT_EQ(report.written, 3u);
  EXPECT_EQ(Slurp(folder / "deeper" / "page.html"), "<p>page</p>");
  EXPECT_EQ(Slurp(folder / "deeper" / "sub" / "inner.html"), "<p>inner</p>");
  EXPECT_EQ(Slurp(folder / "deeper" / "a" / "b.html"), "dot");
  ASSERT_EQ(report.skipped.size(), 3u);
  EXPECT_NE(report.skipped[0].find("absolute"), std::string::npos) << report.skipped[0];
  EXPECT_NE(report.skipped[1].find(".."), std::string::npos) << report.skipped[1];
  EXPECT_FALSE(fs::exists(outside / "absolute.html"));
  EXPECT_FALSE(fs::exists(folder / "escaped.html"));
  EXPECT_FALSE(fs::exists(folder / "escaped2.html"));
  EXPECT_FALSE(fs::exists(root_ / "tmp" / "escaped.html"));
}

TEST(HtmlHelp, PlaceOfEntryNames) {
  const struct {
    std::string name;
    std::vector<std::string> parts;  // empty: refused
  } cases[] = {
      {"/page.html", {"page.html"}},
      {"/a/b/c.html", {"a", "b", "c.html"}},
      {"/a//./b.html", {"a", "b.html"}},
      {"//etc/passwd", {}},
      {"/../x", {}},
      {"/a/../../x", {}},
      {"/a/..", {}},
      {"/./", {}},
      {"/", {}},
      {"", {}},
      {"no-slash.html", {}},
      {"/" + std::string(300, 'x'), {}},
      {std::string("/a\0b", 4), {}},
  };
  for (const auto& c : cases) {
    const EntryPlace place = PlaceOfEntry(c.name);
    EXPECT_EQ(place.parts, c.parts) << c.name;
    EXPECT_EQ(place.refused != nullptr, c.parts.empty()) << c.name;
  }
}

void Patch32(std::string& file, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Damaged directories that would make the help file library loop for ever or read
// past its buffers are refused before it sees them; the intact file still opens.
TEST_F(HelpTest, DamagedDirectoriesAreRefusedQuickly) {
  auto entries = chmtest::ContextMap({{7, "page.html"}});
  entries.push_back({"/page.html", "<p>page</p>"});
  const std::string good = chmtest::Build(entries);
  // The builder's layout: the directory header at 0x78, the one listing chunk at 0xCC.
  constexpr std::size_t kItsp = 0x78, kChunk = 0xCC;
  const struct {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"intact", [](std::string&) {}},
      {"listing chunk that names itself as the next", [](std::string& f) { Patch32(f, kChunk + 0x10, 0); }},
      {"index chunk that leads to itself",
       [](std::string& f) {
         Patch32(f, kItsp + 0x1C, 0);
         f.replace(kChunk, 4, "PMGI");
         Patch32(f, kChunk + 4, 4096 - 11);
         f[kChunk + 8] = 1, f[kChunk + 9] = '/', f[kChunk + 10] = 0;
       }},
      {"huge chunk size", [](std::string& f) { Patch32(f, kItsp + 0x10, 0x7FFFFFFF); }},
      {"entry running past its chunk", [](std::string& f) { Patch32(f, kChunk + 4, 0); f[kChunk + 0x14] = '\x7F'; }},
      {"name longer than any buffer", [](std::string& f) { f[kChunk + 0x14] = '\x84'; f.insert(kChunk + 0x15, 1, '\x01'); f.resize(f.size() - 1); }},
  };
  for (const auto& c : cases) {
    std::string file = good;
    c.damage(file);
    const fs::path chm = root_ / "damaged.chm";
    std::ofstream(chm, std::ios::binary) << file;
    const auto start = std::chrono::steady_clock::now();
    const std::string topic = TopicForContext(chm.string(), 7);
    fs::create_directories(root_ / "out");
    const UnpackReport report = UnpackTo(chm.string(), (root_ / "out").string());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << c.what;
    const bool intact = std::string(c.what) == "intact";
    EXPECT_EQ(topic, intact ? "page.html" : "") << c.what;
    EXPECT_EQ(report.opened, intact) << c.what;
    fs::remove_all(root_ / "out");
  }
}

// The numbers that describe the compressed section, which the help file library
// divides by, allocates from and copies by, are checked before it opens the file:
// damaged ones are refused instead of crashing it (a division by zero, a copy past
// its buffer) or exhausting memory.
TEST_F(HelpTest, DamagedCompressionNumbersAreRefused) {
  struct Numbers {
    std::uint64_t blockLen = 0x8000;
    std::uint32_t version = 2, resetInterval = 2, window = 2, windowsPerReset = 1;
    std::uint64_t resetTableSection = 0;
    std::uint32_t frames = 1;
    std::uint64_t packedLength = 64, frameStart = 0;
  };
  const struct {
    const char* what;
    Numbers n;
  } cases[] = {
      {"intact", {}},
      {"block length of 0", {.blockLen = 0}},
      {"block length of 3 GiB", {.blockLen = 0xC0000000u}},
      {"no blocks between resets", {.windowsPerReset = 0}},
      {"window smaller than a block", {.version = 1, .resetInterval = 0x2000, .window = 0x4000}},
      {"reset table in an unknown section", {.windowsPerReset = 0, .resetTableSection = 8}},
      {"a frame longer than the library's buffer for it", {.packedLength = 0x8000 + 6145}},
      {"a frame that ends before it starts", {.frameStart = 65}},
      {"no frames listed", {.frames = 0}},
  };
  for (const auto& c : cases) {
    std::string resetTable, control;
    for (std::uint32_t v : {2u, c.n.frames, 8u, 0x28u}) chmtest::Put32(resetTable, v);  // version, blocks, -, table at
    for (std::uint64_t v : {std::uint64_t{0x8000}, c.n.packedLength, c.n.blockLen, c.n.frameStart})
      chmtest::Put64(resetTable, v);  // lengths, block length, then the one block's offset
    chmtest::Put32(control, 6);
    control += "LZXC";
    for (std::uint32_t v : {c.n.version, c.n.resetInterval, c.n.window, c.n.windowsPerReset, 0u})
      chmtest::Put32(control, v);
    auto entries = chmtest::ContextMap({{7, "page.html"}});
    entries.push_back({"/page.html", std::string(16, 'x'), 1});
    entries.push_back({"::DataSpace/Storage/MSCompressed/Content", std::string(64, '\0')});
    entries.push_back({"::DataSpace/Storage/MSCompressed/ControlData", control});
    entries.push_back({"::DataSpace/Storage/MSCompressed/Transform/{7FC28940-9D31-11D0-9B27-00A0C91E9C7C}/"
                       "InstanceData/ResetTable",
                       resetTable, c.n.resetTableSection});
    const fs::path chm = root_ / "compressed.chm";
    chmtest::Write(chm.string(), entries);
    fs::create_directories(root_ / "out");
    const UnpackReport report = UnpackTo(chm.string(), (root_ / "out").string());
    const bool intact = std::string(c.what) == "intact";
    EXPECT_EQ(TopicForContext(chm.string(), 7), intact ? "page.html" : "") << c.what;
    EXPECT_EQ(report.opened, intact) << c.what;
    fs::remove_all(root_ / "out");
  }
}

// Links planted in the private folder, or the folder swapped for a link between
// two requests, never redirect a write.
TEST_F(HelpTest, LinksAreNeverFollowed) {
  const fs::path victim = root_ / "victim";
  fs::create_directories(victim);
  Spit(victim / "page.html", "precious", fs::perms::owner_read | fs::perms::owner_write);
  const std::string chm = (root_ / "help.chm").string();
  auto entries = chmtest::ContextMap({{7, "page.html"}});
  entries.push_back({"/page.html", "<p>page</p>"});
  entries.push_back({"/sub/inner.html", "<p>inner</p>"});
  chmtest::Write(chm, entries);

  // Links already in a folder being unpacked into: a file and a folder.
  const fs::path folder = root_ / "tmp" / "planted";
  fs::create_directories(folder);
  fs::create_symlink(victim / "page.html", folder / "page.html");
  fs::create_directory_symlink(victim, folder / "sub");
  const UnpackReport report = UnpackTo(chm, folder.string());
  EXPECT_EQ(report.skipped.size(), 2u);
  EXPECT_EQ(Slurp(victim / "page.html"), "precious");
  EXPECT_FALSE(fs::exists(victim / "inner.html"));

  // The private folder swapped for a link to another folder after a first request.
  Answer({{"xdg-open", Launch::Shown}});
  ASSERT_EQ(ShowContext(chm, 7).kind, Outcome::Shown);
  const fs::path mine = PrivateFolder();
  ASSERT_FALSE(mine.empty());
  fs::rename(mine, root_ / "moved-away");
  fs::create_directory_symlink(victim, mine);
  const Outcome again = ShowContext(chm, 7);
  EXPECT_EQ(again.kind, Outcome::Shown);
  EXPECT_EQ(Slurp(victim / "page.html"), "precious");
  EXPECT_FALSE(fs::exists(victim / "sub"));
  EXPECT_NE(PrivateFolder(), mine.string()) << "a new private folder is made";
  EXPECT_EQ(Slurp(again.file), "<p>page</p>");
}

// A TMPDIR that another user owns (root run with a user's environment) is not used.
TEST_F(HelpTest, TmpdirOfAnotherUserIsNotUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another uid";
  const fs::path theirs = root_ / "theirs";
  fs::create_directory(theirs);
  ASSERT_EQ(chown(theirs.c_str(), 54321, 54321), 0);
  setenv("TMPDIR", theirs.c_str(), 1);
  Answer({{"xdg-open", Launch::Shown}});
  const Outcome out = ShowContext(MINI_HELP_FILE, 131176);
  EXPECT_EQ(out.kind, Outcome::Shown);
  EXPECT_TRUE(fs::is_empty(theirs));
  EXPECT_EQ(fs::path(PrivateFolder()).parent_path(), "/tmp");
  fs::remove_all(PrivateFolder());
}

// The viewers are tried in turn until one shows the help, by their exit status;
// when none does, the outcome says so and names the file to open by hand.
TEST_F(HelpTest, ViewersAreTriedUntilOneShowsIt) {
  const struct {
    const char* what;
    std::map<std::string, Launch> answers;
    Outcome::Kind kind;
    std::string viewer;
  } cases[] = {
      {"xdg-open works", {{"xdg-open", Launch::Shown}, {"gio", Launch::Shown}}, Outcome::Shown, "xdg-open"},
      {"xdg-open missing", {{"x-www-browser", Launch::Shown}}, Outcome::Shown, "x-www-browser"},
      {"xdg-open fails", {{"xdg-open", Launch::Failed}, {"sensible-browser", Launch::Shown}}, Outcome::Shown,
       "sensible-browser"},
      {"only a help viewer", {{"xdg-open", Launch::Failed}, {"kchmviewer", Launch::Shown}}, Outcome::Shown,
       "kchmviewer"},
      {"nothing works", {{"xdg-open", Launch::Failed}, {"xchm", Launch::Failed}}, Outcome::NoViewer, ""},
  };
  for (const auto& c : cases) {
    launched_.clear();
    Answer(c.answers);
    const Outcome out = ShowContext(MINI_HELP_FILE, 131174);
    EXPECT_EQ(out.kind, c.kind) << c.what;
    EXPECT_EQ(out.viewer, c.viewer) << c.what;
    EXPECT_EQ(fs::path(out.file).filename(), "metrova.html") << c.what;
    if (c.kind == Outcome::NoViewer) {
      EXPECT_EQ(launched_.size(), 8u) << c.what;
      EXPECT_NE(out.message.find(out.file), std::string::npos) << out.message;
      EXPECT_NE(out.message.find("xdg-open"), std::string::npos) << out.message;
      EXPECT_NE(Slurp(out.file).find("Metrova"), std::string::npos) << "the file named is the page";
    }
  }
}

// The real launcher: stand-in viewers on PATH, a missing and a failing xdg-open.
TEST_F(HelpTest, ExitStatusOfRealViewers) {
  SetLauncher(nullptr);
  const fs::path bin = root_ / "bin";
  fs::create_directories(bin);
  const fs::path asked = root_ / "asked";
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", bin.c_str(), 1);
  const std::string record = "#!/bin/sh\necho \"$0 $1\" >> '" + asked.string() + "'\n";

  Spit(bin / "x-www-browser", record);
  Outcome out = ShowContext(MINI_HELP_FILE, 131176);
  EXPECT_EQ(out.kind, Outcome::Shown);
  EXPECT_EQ(out.viewer, "x-www-browser") << "xdg-open missing";

  Spit(bin / "xdg-open", record + "exit 3\n");
  fs::remove(asked);
  out = ShowContext(MINI_HELP_FILE, 131176);
  EXPECT_EQ(out.viewer, "x-www-browser") << "xdg-open failing";
  const std::string lines = Slurp(asked);
  EXPECT_NE(lines.find("xdg-open file://"), std::string::npos) << lines;
  EXPECT_NE(lines.find("x-www-browser file://"), std::string::npos) << lines;

  fs::remove(bin / "x-www-browser");
  out = ShowContext(MINI_HELP_FILE, 131176);
  EXPECT_EQ(out.kind, Outcome::NoViewer);
  EXPECT_NE(out.message.find(out.file), std::string::npos);
  setenv("PATH", oldPath.c_str(), 1);
}

// As root no viewer is started at all; the message names the page to open by hand.
TEST_F(HelpTest, RootNeverStartsABrowser) {
  if (geteuid() == 0) SetPrivilegedCheck(nullptr);  // the real check
  else SetPrivilegedCheck([] { return true; });
  Answer({{"xdg-open", Launch::Shown}, {"xchm", Launch::Shown}});
  const Outcome out = ShowContext(MINI_HELP_FILE, 131176);
  EXPECT_EQ(out.kind, Outcome::NotAsRoot);
  EXPECT_TRUE(launched_.empty());
  EXPECT_EQ(fs::path(out.file).filename(), "tonaro.html");
  EXPECT_NE(out.message.find("root"), std::string::npos) << out.message;
  EXPECT_NE(out.message.find(out.file), std::string::npos) << out.message;
}

// Runs `body` in a child process; its private folder's path comes back on a pipe.
struct Child {
  pid_t pid = -1;
  std::string folder;
};
template <class Body>
Child RunChild(Body body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  Child c;
  c.pid = fork();
  if (c.pid == 0) {
    close(fds[0]);
    body();
    const std::string folder = PrivateFolder() + "\n";
    if (write(fds[1], folder.data(), folder.size()) < 0) _exit(3);
    close(fds[1]);
    pause();  // until killed
    _exit(0);
  }
  close(fds[1]);
  char buf[512];
  ssize_t n = read(fds[0], buf, sizeof buf);
  close(fds[0]);
  if (n > 0) c.folder.assign(buf, static_cast<std::size_t>(n - 1));
  return c;
}

void Kill(Child& c, int sig) {
  kill(c.pid, sig);
  int status = 0;
  waitpid(c.pid, &status, 0);
}

// Folders of processes that ended, even killed, go at the next start; a running
// instance's folder, and one a viewer still reads, stay.
TEST_F(HelpTest, StaleFoldersOfEndedProcessesAreRemovedAndOnlyThose) {
  Answer({{"xdg-open", Launch::Shown}});
  Child killed = RunChild([] { ShowContext(MINI_HELP_FILE, 131176); });
  Child running = RunChild([] { ShowContext(MINI_HELP_FILE, 131176); });
  ASSERT_TRUE(fs::exists(fs::path(killed.folder) / "tonaro.html"));
  ASSERT_TRUE(fs::exists(fs::path(running.folder) / "tonaro.html"));
  Kill(killed, SIGTERM);
  EXPECT_TRUE(fs::exists(killed.folder)) << "a viewer was started: the folder outlives the process";

  EXPECT_EQ(RemoveStaleFolders(), 1);
  EXPECT_FALSE(fs::exists(killed.folder));
  EXPECT_TRUE(fs::exists(fs::path(running.folder) / "tonaro.html")) << "another running instance's folder";
  Kill(running, SIGKILL);
  EXPECT_EQ(RemoveStaleFolders(), 1);
  EXPECT_FALSE(fs::exists(running.folder));
}

TEST_F(HelpTest, FolderLivesUntilTheViewerHasReadIt) {
  SetLauncher(nullptr);
  const fs::path bin = root_ / "bin";
  fs::create_directories(bin);
  const fs::path read = root_ / "read.html";
  // A viewer that hands the page on and returns at once; what it handed it to
  // reads the page a moment later (a browser already running does this).
  Spit(bin / "xdg-open", "#!/bin/sh\n(sleep 1; cat \"${1#file://}\" > '" + read.string() + "') &\nexit 0\n");
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  Child program = RunChild([] { ShowContext(MINI_HELP_FILE, 131176); });
  setenv("PATH", oldPath.c_str(), 1);
  Kill(program, SIGTERM);
  // The next start comes while the viewer has not read the page yet.
  EXPECT_EQ(RemoveStaleFolders(), 0);
  for (int i = 0; i < 100 && Slurp(read).empty(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_NE(Slurp(read).find("Tonaro"), std::string::npos) << "the viewer read the page";
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(RemoveStaleFolders(), 1) << "once the viewer is done, the folder goes";
}

}  // namespace
