#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/help/htmlhelp.h"

namespace fs = std::filesystem;
using namespace miniwin::help;

namespace {

std::u16string HelpPath() {
  std::string narrow = MINI_HELP_FILE;
  return std::u16string(narrow.begin(), narrow.end());
}

TEST(HtmlHelp, ContextNumbersLeadToTheProgramsTopics) {
  EXPECT_EQ(TopicForContext(MINI_HELP_FILE, 131176), "tonaro.html");
  EXPECT_EQ(TopicForContext(MINI_HELP_FILE, 131174), "metrova.html");
  EXPECT_EQ(TopicForContext(MINI_HELP_FILE, 42), "");
  EXPECT_EQ(TopicForContext("/nonexistent/minihelp.chm", 131176), "");
}

TEST(HtmlHelp, ShowsTheUnpackedPageInTheBrowser) {
  std::vector<std::string> launched;
  SetLauncher([&](const std::vector<std::string>& argv) {
    launched = argv;
    return argv[0] == "xdg-open";
  });
  ASSERT_NE(HtmlHelp(nullptr, HelpPath().c_str(), HH_HELP_CONTEXT, 131176), nullptr);
  ASSERT_EQ(launched.size(), 2u);
  const std::string url = launched[1];
  ASSERT_EQ(url.rfind("file://", 0), 0u) << url;
  const fs::path page = url.substr(7);
  EXPECT_EQ(page.filename(), "tonaro.html");
  std::ifstream in(page);
  const std::string html((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(html.find("Tonaro"), std::string::npos) << "the unpacked page is not the tuner's";
  SetLauncher(nullptr);
}

TEST(HtmlHelp, FallsBackToAViewerAndSaysSoWhenNothingCanShowIt) {
  std::vector<std::string> tried;
  SetLauncher([&](const std::vector<std::string>& argv) {
    tried.push_back(argv[0]);
    return false;
  });
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ShowContext(MINI_HELP_FILE, 131174));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(tried, (std::vector<std::string>{"xdg-open", "xchm", "kchmviewer"}));
  EXPECT_NE(err.find("nothing can show"), std::string::npos) << err;
  SetLauncher(nullptr);
}

}  // namespace
