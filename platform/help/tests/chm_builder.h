// Writes small compiled help files for tests: entries stored uncompressed in
// one directory chunk, with an optional context map (#IVB and #STRINGS). Entry names
// are stored as given, so a test can make the hostile ones a real help compiler
// never would.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace chmtest {

struct Entry {
  std::string name;  // "/page.html"
  std::string data;
  // Section 1, the compressed one, records only the entry's length; the data of any
  // other section number is stored as is, for tests of what a reader makes of it.
  std::uint64_t section = 0;
};

inline void Put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void Put64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// The directory's variable-length numbers: 7 bits a byte, most significant first.
inline void PutEncInt(std::string& out, std::uint64_t v) {
  std::string bytes(1, static_cast<char>(v & 0x7F));
  while (v >>= 7) bytes.insert(bytes.begin(), static_cast<char>(0x80 | (v & 0x7F)));
  out += bytes;
}

// The context map for (context number, page) pairs, as two more entries.
inline std::vector<Entry> ContextMap(const std::vector<std::pair<std::uint32_t, std::string>>& topics) {
  std::string strings(1, '\0'), ivb;
  std::string pairs;
  for (const auto& [context, page] : topics) {
    Put32(pairs, context);
    Put32(pairs, static_cast<std::uint32_t>(strings.size()));
    strings += page + '\0';
  }
  Put32(ivb, static_cast<std::uint32_t>(pairs.size()));
  ivb += pairs;
  return {{"/#IVB", ivb}, {"/#STRINGS", strings}};
}

inline std::string Build(const std::vector<Entry>& entries) {
  constexpr std::uint32_t kBlock = 4096;
  std::string content, listing;
  for (const auto& e : entries) {
    PutEncInt(listing, e.name.size());
    listing += e.name;
    PutEncInt(listing, e.section);
    PutEncInt(listing, e.section == 1 ? 0 : content.size());
    PutEncInt(listing, e.data.size());
    if (e.section != 1) content += e.data;
  }
  if (listing.size() > kBlock - 0x14) return {};  // one chunk is all this writer makes
  std::string chunk = "PMGL";  // one listing chunk
  Put32(chunk, static_cast<std::uint32_t>(kBlock - 0x14 - listing.size()));
  Put32(chunk, 0);
  Put32(chunk, 0xFFFFFFFFu);
  Put32(chunk, 0xFFFFFFFFu);
  chunk += listing;
  chunk.resize(kBlock, '\0');

  std::string itsp = "ITSP";
  Put32(itsp, 1);     // version
  Put32(itsp, 0x54);  // header length
  Put32(itsp, 0x0A);
  Put32(itsp, kBlock);
  Put32(itsp, 2);            // index interval
  Put32(itsp, 1);            // index depth
  Put32(itsp, 0xFFFFFFFFu);  // no index chunk
  Put32(itsp, 0);            // first listing chunk
  Put32(itsp, 0xFFFFFFFFu);
  Put32(itsp, 1);  // chunks
  Put32(itsp, 0xFFFFFFFFu);
  Put32(itsp, 0x409);
  itsp.append(16, '\x11');
  Put32(itsp, 0x54);
  itsp.append(12, '\xFF');

  const std::uint64_t section0 = 0x60, dirOffset = 0x78;
  const std::uint64_t dirLength = itsp.size() + chunk.size();
  std::string file = "ITSF";
  Put32(file, 3);
  Put32(file, 0x60);
  Put32(file, 1);
  Put32(file, 0);
  Put32(file, 0x409);
  file.append(32, '\x22');
  Put64(file, section0);
  Put64(file, 0x18);
  Put64(file, dirOffset);
  Put64(file, dirLength);
  Put64(file, dirOffset + dirLength);  // content
  std::string header0(0x18, '\0');
  header0[0] = '\xFE';
  header0[1] = '\x01';
  return file + header0 + itsp + chunk + content;
}

inline void Write(const std::string& path, const std::vector<Entry>& entries) {
  std::ofstream(path, std::ios::binary) << Build(entries);
}

}  // namespace chmtest
