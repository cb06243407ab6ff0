// The help file reader on arbitrary bytes: the context map is read for the
// programs' context numbers and every page is unpacked into a folder of the
// target's own, emptied after each input. Nothing may be written outside it.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/help/htmlhelp.h"

namespace fs = std::filesystem;

namespace {

// Never destroyed, so the clean-up at exit can still name it.
const fs::path& Work() {
  static const fs::path* dir = [] {
    char tmpl[] = "/tmp/help-fuzz.XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    auto* made = new fs::path(tmpl);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(Work(), ec);
    });
    return made;
  }();
  return *dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path file = Work() / "in.chm";
  if (FILE* f = std::fopen(file.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  miniwin::help::TopicForContext(file.string(), 131176);
  miniwin::help::TopicForContext(file.string(), 131174);
  const fs::path out = Work() / "out";
  fs::create_directory(out);
  miniwin::help::UnpackTo(file.string(), out.string());
  std::error_code ec;
  fs::remove_all(out, ec);
  // Only the input and the emptied folder may be there afterwards.
  for (const auto& e : fs::directory_iterator(Work()))
    if (e.path() != file) std::abort();
  return 0;
}
