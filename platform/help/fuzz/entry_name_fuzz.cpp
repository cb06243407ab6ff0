// Entry names of the help file: whatever the name, an entry that is placed at all
// lies inside the private folder, as plain parts that are never "", "." or "..",
// hold no "/" or NUL, and are bounded in length and number.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/help/htmlhelp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const miniwin::help::EntryPlace place = miniwin::help::PlaceOfEntry(name);
  if ((place.refused == nullptr) == place.parts.empty()) std::abort();
  if (place.parts.size() > 32) std::abort();
  for (const auto& part : place.parts) {
    if (part.empty() || part == "." || part == ".." || part.size() > 255) std::abort();
    if (part.find('/') != std::string::npos || part.find('\0') != std::string::npos) std::abort();
    if (name.find(part) == std::string_view::npos) std::abort();
  }
  return 0;
}
