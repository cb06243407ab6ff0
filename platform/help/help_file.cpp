// Reading a compiled help file: its directory and compressed section checked
// before the help file library sees them, the context map, and its pages unpacked
// into a folder through that folder's descriptor, never following a link.
#include <chm_lib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend/files.h"
#include "platform/help/htmlhelp.h"

namespace miniwin::help {
namespace {

using backend::FileHandle;

// Bounds on what one help file may unpack, so a damaged or hostile file cannot
// fill the disk.
constexpr std::uint64_t kMaxEntryBytes = 64u << 20;
constexpr std::uint64_t kMaxTotalBytes = 256u << 20;
constexpr std::size_t kMaxEntries = 20000;
constexpr std::size_t kMaxDepth = 32;
// The entries that describe the compressed section.
constexpr std::string_view kResetTableName =
    "::DataSpace/Storage/MSCompressed/Transform/{7FC28940-9D31-11D0-9B27-00A0C91E9C7C}/InstanceData/ResetTable";
constexpr std::string_view kControlName = "::DataSpace/Storage/MSCompressed/ControlData";
constexpr std::string_view kContentName = "::DataSpace/Storage/MSCompressed/Content";

struct ChmCloser {
  void operator()(chmFile* h) const { chm_close(h); }
};
using Chm = std::unique_ptr<chmFile, ChmCloser>;

// Reads a whole internal file; at most `limit` bytes, so a corrupt size in a
// damaged file cannot make us allocate without bound.
bool ReadObject(chmFile* h, const char* name, std::vector<unsigned char>& out, std::size_t limit = 16u << 20) {
  chmUnitInfo ui{};
  if (chm_resolve_object(h, name, &ui) != CHM_RESOLVE_SUCCESS || ui.length > limit) return false;
  out.resize(static_cast<std::size_t>(ui.length));
  if (ui.length == 0) return true;
  return chm_retrieve_object(h, &ui, out.data(), 0, static_cast<LONGINT64>(ui.length)) ==
         static_cast<LONGINT64>(ui.length);
}

std::uint32_t U32(const std::vector<unsigned char>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
std::uint64_t U64(const std::vector<unsigned char>& b, std::size_t at) {
  return U32(b, at) | (std::uint64_t(U32(b, at + 4)) << 32);
}

// One of the directory's variable-length numbers, read only inside [p, end).
bool EncInt(const unsigned char*& p, const unsigned char* end, std::uint64_t& v) {
  v = 0;
  for (int i = 0; i < 9 && p < end; ++i) {
    const unsigned char c = *p++;
    v = (v << 7) | (c & 0x7F);
    if (!(c & 0x80)) return true;
  }
  return false;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Where one of the directory's entries lies: its section (0 = stored as is) and
// its place and length inside that section.
struct EntrySpan {
  bool found = false;
  std::uint64_t section = 0, offset = 0, length = 0;
};

// chmlib divides by, allocates from and copies with the numbers of the compressed
// section's reset table and control data without checking them: a block length of
// 0 or of gigabytes, a window smaller than a block, or a reset interval that works
// out to no blocks at all crash it (a division by zero, a copy past its window) or
// exhaust memory, and chm_open already reads compressed data. When the three entries
// that switch compression on are all present, their numbers must be those of
// the format: LZX frames of 32 KiB, a window of 32 KiB to 2 MiB, and a reset
// interval of whole half-windows, at least one.
//
// chmlib also takes each compressed frame's place and length from the reset table
// unchecked, and copies the frame into a buffer of one frame plus 6 KiB: every
// frame must fit there, in order, and every compressed entry must lie in the
// frames the table lists (a frame past them would be read from whatever follows
// the table).
bool CompressionIsSound(const EntrySpan& resetTable, const EntrySpan& control, const EntrySpan& content,
                        std::uint64_t compressedEnd,
                        const std::function<bool(std::uint64_t, std::size_t, std::vector<unsigned char>&)>& read) {
  // chmlib turns compression on unless one of them is missing or marked compressed
  // (section 1); any other section number counts as stored at its offset.
  const auto stored = [](const EntrySpan& e) { return e.found && e.section != 1; };
  if (!stored(resetTable) || !stored(control) || !stored(content)) return true;
  std::vector<unsigned char> rt, cd;
  if (!read(resetTable.offset, 0x28, rt) || U32(rt, 0) != 2 || U64(rt, 0x20) != 0x8000) return false;
  constexpr std::uint64_t kFrame = 0x8000, kMaxFrameBytes = kFrame + 6144;
  const std::uint64_t frames = U32(rt, 0x04), tableOffset = U32(rt, 0x0C), packedLength = U64(rt, 0x18);
  if (frames == 0 || frames > (1u << 20) || compressedEnd > frames * kFrame) return false;
  std::vector<unsigned char> table;
  if (tableOffset > (1u << 20) || !read(resetTable.offset + tableOffset, static_cast<std::size_t>(frames * 8), table))
    return false;
  for (std::uint64_t i = 0; i < frames; ++i) {
    const std::uint64_t start = U64(table, i * 8);
    const std::uint64_t end = i + 1 < frames ? U64(table, (i + 1) * 8) : packedLength;
    if (end < start || end - start > kMaxFrameBytes) return false;
  }
  if (control.length < 0x1C || control.length > 0x100 || !read(control.offset, 0x1C, cd)) return false;
  if (std::memcmp(cd.data() + 4, "LZXC", 4) != 0) return false;
  const std::uint32_t version = U32(cd, 8);
  if (version != 1 && version != 2) return false;
  const std::uint64_t scale = version == 2 ? 0x8000 : 1;
  const std::uint64_t resetInterval = U32(cd, 0x0C) * scale, window = U32(cd, 0x10) * scale;
  const std::uint64_t windowsPerReset = U32(cd, 0x14);
  if (window < (1u << 15) || window > (1u << 21) || (window & (window - 1)) != 0) return false;
  if (resetInterval == 0 || resetInterval > 0xFFFFFFFFu || resetInterval % (window / 2) != 0) return false;
  const std::uint64_t blocks = resetInterval / (window / 2) * windowsPerReset;
  return blocks >= 1 && blocks <= 0xFFFFFFFFu;
}

// chmlib trusts a help file's directory: a chain of listing chunks that loops, or
// index chunks that lead back to themselves, make it loop for ever (chm_open
// itself looks names up), and a name longer than its buffer or an entry that runs
// past its chunk make it read or write out of bounds. The directory is checked
// here first, and a file whose directory is not sound is not handed to chmlib.
bool DirectoryIsSound(const std::string& path) {
  const FileHandle fd = backend::OpenForReading(path);
  const std::optional<backend::FileInfo> st = backend::Inspect(fd);
  if (!st || !st->regular) return false;
  const std::uint64_t size = st->size;
  std::vector<unsigned char> b;
  auto readAt = [&](std::uint64_t at, std::size_t n, std::vector<unsigned char>& out) {
    if (at > size || n > size - at) return false;
    out.resize(n);
    return backend::ReadAt(fd, at, n, out.data());
  };
  if (!readAt(0, 0x58, b) || std::memcmp(b.data(), "ITSF", 4) != 0) return false;
  const std::uint64_t dirOffset = U64(b, 0x48), dirLength = U64(b, 0x50);
  // Section 0 follows the directory, unless a version 3 header says where it is.
  std::uint64_t dataOffset = dirOffset + dirLength;
  if (U32(b, 4) >= 3 && U32(b, 8) >= 0x60) {
    std::vector<unsigned char> v3;
    if (!readAt(0, 0x60, v3)) return false;
    dataOffset = U64(v3, 0x58);
  }
  EntrySpan resetTable, control, content;
  std::uint64_t compressedEnd = 0;  // the end of the furthest entry in the compressed section
  if (!readAt(dirOffset, 0x54, b) || std::memcmp(b.data(), "ITSP", 4) != 0 || U32(b, 8) != 0x54) return false;
  const std::uint32_t blockLen = U32(b, 0x10);
  const auto root = static_cast<std::int32_t>(U32(b, 0x1C));
  const auto head = static_cast<std::int32_t>(U32(b, 0x20));
  if (blockLen < 0x20 || blockLen > 65536 || dirLength < 0x54 || dirOffset > size - 0x54) return false;
  const std::uint64_t first = dirOffset + 0x54;
  const std::uint64_t chunks = std::min((dirLength - 0x54) / blockLen, (size - first) / blockLen);
  if (chunks == 0 || chunks > (1u << 20)) return false;
  std::vector<unsigned char> c;
  auto chunk = [&](std::int64_t i) {
    return i >= 0 && static_cast<std::uint64_t>(i) < chunks && readAt(first + i * blockLen, blockLen, c);
  };
  // Every entry of a chunk lies inside it: (name length, name, numbers...).
  // The listing's entries are noted by name for the compression check.
  auto entriesFit = [&](std::size_t headerLen, int numbers) {
    const std::uint32_t freeSpace = U32(c, 4);
    if (freeSpace > blockLen - headerLen) return false;
    const unsigned char* p = c.data() + headerLen;
    const unsigned char* end = c.data() + blockLen - freeSpace;
    while (p < end) {
      std::uint64_t len = 0, v[3] = {};
      if (!EncInt(p, end, len) || len > 512 || len > static_cast<std::uint64_t>(end - p)) return false;
      const std::string_view name(reinterpret_cast<const char*>(p), static_cast<std::size_t>(len));
      p += len;
      for (int k = 0; k < numbers; ++k)
        if (!EncInt(p, end, v[k])) return false;
      if (numbers != 3) continue;
      if (v[0] == 1) {
        if (v[1] > UINT64_MAX - v[2]) return false;
        compressedEnd = std::max(compressedEnd, v[1] + v[2]);
      }
      // chmlib looks names up without regard to case; a second entry of the same
      // name could be the one it finds, so one is all a sound file has.
      EntrySpan* span = SameName(name, kResetTableName) ? &resetTable
                        : SameName(name, kControlName)  ? &control
                        : SameName(name, kContentName)  ? &content
                                                        : nullptr;
      if (span && span->found) return false;
      if (span) *span = {true, v[0], v[1], v[2]};
    }
    return true;
  };
  std::vector<char> seen(chunks, 0);
  for (std::int64_t i = head; i != -1;) {
    if (!chunk(i) || seen[i] || std::memcmp(c.data(), "PMGL", 4) != 0 || !entriesFit(0x14, 3)) return false;
    seen[i] = 1;
    i = static_cast<std::int32_t>(U32(c, 0x10));
  }
  // The index: every way down from the root ends at a listing chunk within a few
  // steps (real files have one or two levels).
  std::vector<std::pair<std::int64_t, int>> todo{{root <= -1 ? head : root, 0}};
  std::vector<char> indexSeen(chunks, 0);
  while (!todo.empty()) {
    const auto [i, depth] = todo.back();
    todo.pop_back();
    if (!chunk(i) || std::memcmp(c.data(), "PMGI", 4) != 0) continue;  // a leaf, or chmlib gives up there
    if (depth > 16 || !entriesFit(0x08, 1)) return false;
    if (indexSeen[i]) continue;
    indexSeen[i] = 1;
    const unsigned char* p = c.data() + 8;
    const unsigned char* end = c.data() + blockLen - U32(c, 4);
    while (p < end) {
      std::uint64_t len = 0, page = 0;
      EncInt(p, end, len);
      p += len;
      EncInt(p, end, page);
      todo.emplace_back(static_cast<std::int64_t>(page), depth + 1);
    }
  }
  auto readStored = [&](std::uint64_t offset, std::size_t n, std::vector<unsigned char>& out) {
    return dataOffset <= size && offset <= size - dataOffset && readAt(dataOffset + offset, n, out);
  };
  return CompressionIsSound(resetTable, control, content, compressedEnd, readStored);
}

// Opens a help file whose directory is sound.
chmFile* OpenChm(const std::string& path) { return DirectoryIsSound(path) ? chm_open(path.c_str()) : nullptr; }

DWORD ReadLE32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (DWORD(p[3]) << 24); }

// The help compiler may store a page by the absolute path it compiled from; the
// page inside the file is the part after the last slash or backslash.
std::string PageName(std::string stored) {
  auto cut = stored.find_last_of("/\\");
  if (cut != std::string::npos) stored.erase(0, cut + 1);
  if (stored == "." || stored == "..") return {};
  return stored;
}

// Writes one entry below `folder`; a reason when it is left out.
const char* WriteEntry(chmFile* file, chmUnitInfo* ui, const FileHandle& folder, const std::vector<std::string>& parts) {
  std::vector<FileHandle> opened;
  const FileHandle* at = &folder;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (!backend::MakeFolderIn(*at, parts[i], 0700)) return "its folder cannot be made";
    FileHandle sub = backend::OpenFolderIn(*at, parts[i]);
    if (!sub) return "its folder is not a folder";
    opened.push_back(std::move(sub));
    at = &opened.back();
  }
  const std::string& leaf = parts.back();
  const FileHandle out = backend::CreateFileIn(*at, leaf, 0600);
  if (!out) return errno == EEXIST ? "a file of that name is already there" : "it cannot be written";
  std::vector<unsigned char> chunk(64 * 1024);
  std::uint64_t done = 0;
  while (done < ui->length) {
    const auto want = static_cast<LONGINT64>(std::min<std::uint64_t>(chunk.size(), ui->length - done));
    const LONGINT64 got = chm_retrieve_object(file, ui, chunk.data(), done, want);
    const bool ok = got > 0 && backend::WriteAll(out, chunk.data(), static_cast<std::size_t>(got));
    if (!ok) {
      backend::RemoveFileIn(*at, leaf);
      return got > 0 ? "it cannot be written" : "its data is damaged";
    }
    done += static_cast<std::uint64_t>(got);
  }
  return nullptr;
}

}  // namespace

std::string TopicForContext(const std::string& chmPath, DWORD context) {
  Chm h(OpenChm(chmPath));
  if (!h) return {};
  std::vector<unsigned char> ivb, strings;
  if (!ReadObject(h.get(), "/#IVB", ivb) || !ReadObject(h.get(), "/#STRINGS", strings) || ivb.size() < 4) return {};
  // #IVB: a 32-bit byte count, then pairs of (context number, offset in #STRINGS).
  const std::size_t count = std::min<std::size_t>(ReadLE32(ivb.data()), ivb.size() - 4) / 8;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* entry = ivb.data() + 4 + i * 8;
    if (ReadLE32(entry) != context) continue;
    const DWORD offset = ReadLE32(entry + 4);
    if (offset >= strings.size()) return {};
    const auto* begin = reinterpret_cast<const char*>(strings.data()) + offset;
    const std::size_t len = strnlen(begin, strings.size() - offset);
    return PageName(std::string(begin, len));
  }
  return {};
}

EntryPlace PlaceOfEntry(std::string_view name) {
  EntryPlace place;
  auto refuse = [&](const char* why) {
    place.parts.clear();
    place.refused = why;
    return place;
  };
  if (name.empty() || name[0] != '/') return refuse("not a page of the help file");
  name.remove_prefix(1);
  if (!name.empty() && name[0] == '/') return refuse("its name is an absolute path");
  if (name.find('\0') != std::string_view::npos) return refuse("its name holds a NUL");
  while (!name.empty()) {
    const std::size_t cut = name.find('/');
    const std::string_view part = name.substr(0, cut);
    name = cut == std::string_view::npos ? std::string_view() : name.substr(cut + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return refuse("its name leads out of the folder (\"..\")");
    if (part.size() > 255) return refuse("a part of its name is too long");
    place.parts.emplace_back(part);
    if (place.parts.size() > kMaxDepth) return refuse("its name is nested too deep");
  }
  if (place.parts.empty()) return refuse("its name names no file");
  return place;
}

UnpackReport UnpackInto(const std::string& chmPath, const FileHandle& folder) {
  UnpackReport report;
  Chm h(OpenChm(chmPath));
  if (!h) return report;
  report.opened = true;
  struct Context {
    const FileHandle& folder;
    UnpackReport* report;
    std::uint64_t total = 0;
    std::size_t seen = 0;
  } ctx{folder, &report};
  auto each = [](chmFile* file, chmUnitInfo* ui, void* p) -> int {
    auto* c = static_cast<Context*>(p);
    if (++c->seen > kMaxEntries) {
      c->report->skipped.push_back("the remaining entries: too many entries");
      return CHM_ENUMERATOR_SUCCESS;
    }
    const std::string name(ui->path, strnlen(ui->path, sizeof ui->path));
    // Pages only: no folders, and none of the file's own tables ("/#...", "/$...",
    // "::DataSpace/...").
    if ((ui->flags & (CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES)) != (CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES))
      return CHM_ENUMERATOR_CONTINUE;
    auto skip = [&](const char* why) {
      c->report->skipped.push_back(name + ": " + why);
      return CHM_ENUMERATOR_CONTINUE;
    };
    const EntryPlace place = PlaceOfEntry(name);
    if (place.refused) return skip(place.refused);
    if (ui->length > kMaxEntryBytes || c->total + ui->length > kMaxTotalBytes) return skip("it is too large");
    if (const char* why = WriteEntry(file, ui, c->folder, place.parts)) return skip(why);
    c->total += ui->length;
    ++c->report->written;
    return CHM_ENUMERATOR_CONTINUE;
  };
  chm_enumerate(h.get(), CHM_ENUMERATE_ALL, each, &ctx);
  return report;
}

UnpackReport UnpackTo(const std::string& chmPath, const std::string& folder) {
  const FileHandle fd = backend::OpenFolder(folder);
  if (!fd) return {};
  return UnpackInto(chmPath, fd);
}

}  // namespace miniwin::help
