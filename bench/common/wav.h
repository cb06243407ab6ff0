// Minimal 16-bit mono PCM WAV reading and writing for the benchmarks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

// Writes a 44-byte header before the samples: the RIFF size 36 + bytes covers "WAVE", the 24-byte
// fmt chunk and the 8-byte data header. Integers are written in host byte order.
inline bool WriteWav(const std::string& path, const std::vector<std::int16_t>& s, int rate = 44100) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  auto u32 = [&](std::uint32_t v) { std::fwrite(&v, 4, 1, f); };
  auto u16 = [&](std::uint16_t v) { std::fwrite(&v, 2, 1, f); };
  const std::uint32_t bytes = static_cast<std::uint32_t>(s.size() * 2);
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  // The fmt chunk holds size 16, format 1 (PCM), 1 channel, the rate, bytes per second rate * 2
  // (88200 at 44100), block align 2 and 16 bits.
  u32(16); u16(1); u16(1); u32(static_cast<std::uint32_t>(rate)); u32(static_cast<std::uint32_t>(rate * 2)); u16(2); u16(16);
  std::fwrite("data", 1, 4, f);
  u32(bytes);
  std::fwrite(s.data(), 2, s.size(), f);
  return std::fclose(f) == 0;
}

// Reads the data chunk of a 16-bit mono file; empty on any problem.
inline std::vector<std::int16_t> ReadWav(const std::string& path) {
  std::vector<std::int16_t> out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char id[4];
  std::uint32_t size = 0;
  // Skips the RIFF id, its size and the form type without checking them.
  if (std::fread(id, 1, 4, f) != 4 || std::fread(&size, 4, 1, f) != 1 || std::fread(id, 1, 4, f) != 4) {
    std::fclose(f);
    return out;
  }
  // Walks the chunks until "data". Any other chunk is skipped with its pad byte to an even size,
  // so a 5-byte chunk skips 6.
  while (std::fread(id, 1, 4, f) == 4 && std::fread(&size, 4, 1, f) == 1) {
    if (std::memcmp(id, "data", 4) == 0) {
      out.resize(size / 2);
      // Shrinks to the samples actually read if the file ends early; an odd last byte is dropped
      // by size / 2.
      out.resize(std::fread(out.data(), 2, out.size(), f));
      break;
    }
    std::fseek(f, size + (size & 1), SEEK_CUR);
  }
  std::fclose(f);
  return out;
}

}  // namespace bench
