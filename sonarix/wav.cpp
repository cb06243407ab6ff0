/*
 * Writes and parses 16-bit mono PCM WAV at kRate. Header builds the bytes that precede the
 * samples. The Reader constructor walks the chunks of an Input up to the data chunk, and
 * Reader::Read then streams that chunk's bytes, counting them in left_ and read_ across calls.
 * ReadFile and WriteFile wrap both around stdio for whole files. Every field is decoded and
 * encoded little-endian, whatever the host's byte order.
 */
#include "sonarix/wav.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace sonarix::wav {
namespace {

std::uint16_t U16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t U32(const unsigned char* p) {
  // p[3] is widened before the shift because p[3] << 24 as int overflows once p[3] is 0x80 or
  // more.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t U64(const unsigned char* p) { return U32(p) | static_cast<std::uint64_t>(U32(p + 4)) << 32; }
bool Is(const unsigned char* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

}  // namespace

std::vector<unsigned char> Header(std::uint64_t dataBytes) {
  // 0xFFFFFFFF - 36 data bytes still fit a plain header with a RIFF size of exactly 0xFFFFFFFF;
  // one byte more switches to RF64.
  const bool rf64 = dataBytes > kMaxPlainDataBytes;
  std::vector<unsigned char> h;
  h.reserve(80);
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<unsigned char>(t[i]));
  };
  auto put = [&](std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) h.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  tag(rf64 ? "RF64" : "RIFF");
  // 36 is "WAVE" (4), the fmt chunk (8 + 16) and the data chunk's header (8), so the RIFF size is
  // the 44-byte file less its first 8 bytes.
  put(rf64 ? 0xFFFFFFFFu : 36 + dataBytes, 4);
  tag("WAVE");
  if (rf64) {
    tag("ds64");
    // The body is the RIFF size (8), the data size (8), the frame count (8) and the table count
    // (4).
    put(28, 4);
    put(72 + dataBytes, 8);  // the RIFF size: the whole file but its first 8 bytes
    put(dataBytes, 8);
    put(dataBytes / 2, 8);   // sample frames
    put(0, 4);               // no table of further chunk sizes
  }
  tag("fmt ");
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(kRate, 4);
  // Byte rate, then block align and bits: one channel of 2 bytes per frame.
  put(2 * kRate, 4);
  put(2, 2);
  put(16, 2);
  tag("data");
  put(rf64 ? 0xFFFFFFFFu : dataBytes, 4);
  return h;
}

std::uint64_t Input::Skip(std::uint64_t n) {
  unsigned char scrap[65536];
  std::uint64_t done = 0;
  while (done < n) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof scrap, n - done));
    const std::size_t got = Read(scrap, want);
    done += got;
    // A short read means the input has ended, so the caller sees a count below n.
    if (got < want) break;
  }
  return done;
}

Reader::Reader(Input& in) : in_(in) {
  unsigned char riff[12];
  if (in.Read(riff, 12) != 12 || !(Is(riff, "RIFF") || Is(riff, "RF64")) || !Is(riff + 8, "WAVE"))
    throw Error("not a WAV file");
  const bool rf64 = Is(riff, "RF64");
  std::optional<std::uint64_t> ds64Data;
  bool haveFormat = false;
  std::uint64_t consumed = 12;
  for (;;) {
    unsigned char chunk[8];
    if (in.Read(chunk, 8) != 8) throw Error(haveFormat ? "no data chunk" : "no format chunk");
    consumed += 8;
    const std::uint32_t declared = U32(chunk + 4);
    std::uint64_t body = declared;  // bytes of the body not read yet
    // Measured after the chunk header, so it counts only the body and what follows.
    const std::optional<std::uint64_t> left = in.Remaining();
    if (Is(chunk, "fmt ")) {
      unsigned char f[16];
      if (body < 16 || (left && *left < 16) || in.Read(f, 16) != 16) throw Error("truncated format chunk");
      // Offset 0 is the format tag and offset 14 is the bits per sample.
      if (U16(f) != 1 || U16(f + 14) != 16) throw Error("not 16-bit PCM");
      if (U16(f + 2) != 1) throw Error("not mono (" + std::to_string(U16(f + 2)) + " channels)");
      if (U32(f + 4) != kRate)
        throw Error("sample rate " + std::to_string(U32(f + 4)) + " Hz, not " + std::to_string(kRate) + " Hz");
      haveFormat = true;
      body -= 16;
      consumed += 16;
    } else if (Is(chunk, "ds64") && rf64) {
      unsigned char d[24];
      // The ds64 body holds the RIFF size at 0 and the data size at 8; the frame count and the
      // table are skipped with the rest of the body.
      if (body < 24 || in.Read(d, 24) != 24) throw Error("truncated ds64 chunk");
      ds64Data = U64(d + 8);
      body -= 24;
      consumed += 24;
    } else if (Is(chunk, "data")) {
      if (!haveFormat) throw Error("data before the format chunk");
      std::optional<std::uint64_t> size = body;
      if (declared == 0xFFFFFFFFu) {
        if (rf64 && !ds64Data) throw Error("RF64 file without a ds64 chunk");
        // When the input's length is also unknown, size stays empty and the samples run to the end
        // of the input.
        size = rf64 ? ds64Data : left;  // a plain WAV of unknown length runs to the end
      }
      if (size && left && *size > *left)
        throw Error("truncated: the data chunk declares " + std::to_string(*size) + " bytes, " +
                    std::to_string(*left) + " present");
      declared_ = size;
      // With no declared size, left_ stays 0 and Read ignores it.
      left_ = size.value_or(0);
      return;
    }
    if (const std::optional<std::uint64_t> rest = in.Remaining(); rest && body > *rest) throw Error("truncated chunk");
    // Odd-sized chunks carry a pad byte: a declared size of 5 skips 6.
    const std::uint64_t skip = body + (declared & 1);
    // Only inputs of unknown length need this bound; for the rest, the truncation check above
    // already bounds the skip.
    if (!left && consumed + skip > kMaxHeaderBytes)
      throw Error("no data chunk in the first " + std::to_string(kMaxHeaderBytes >> 20) + " MiB");
    // Compared with body, not skip, so a missing final pad byte is accepted.
    if (in.Skip(skip) < body) throw Error("truncated chunk");
    consumed += skip;
  }
}

std::size_t Reader::Read(unsigned char* to, std::size_t samples) {
  // Clamping to SIZE_MAX / 2 keeps the doubled count within size_t when it is cast back below.
  std::uint64_t want = static_cast<std::uint64_t>(std::min<std::size_t>(samples, SIZE_MAX / 2)) * 2;
  // Masking the low bit leaves an odd trailing byte of a declared chunk undelivered: 7 bytes left
  // allow 6.
  if (declared_) want = std::min(want, left_ & ~std::uint64_t{1});
  if (want == 0) return 0;
  const std::size_t got = in_.Read(to, static_cast<std::size_t>(want));
  read_ += got;
  if (declared_) {
    left_ -= got;
    if (got < want)
      throw Error("truncated: the data chunk declares " + std::to_string(*declared_) + " bytes, " +
                  std::to_string(read_) + " present");
  }
  // With no declared size, an odd final byte read from the input is dropped here.
  return got / 2;
}

namespace {

// A whole file through stdio, its length known.
class StdioInput final : public Input {
 public:
  explicit StdioInput(const std::string& path) : f_(std::fopen(path.c_str(), "rb")) {
    if (!f_) throw Error(path + ": cannot open: " + std::strerror(errno));
    // If seeking or ftell fails, size_ stays empty and Remaining reports an unknown length.
    if (std::fseek(f_, 0, SEEK_END) == 0) {
      const long end = std::ftell(f_);
      if (end >= 0) size_ = static_cast<std::uint64_t>(end);
    }
    std::rewind(f_);
  }
  ~StdioInput() override { std::fclose(f_); }
  StdioInput(const StdioInput&) = delete;
  StdioInput& operator=(const StdioInput&) = delete;

  std::size_t Read(unsigned char* to, std::size_t n) override {
    const std::size_t got = std::fread(to, 1, n, f_);
    if (got < n && std::ferror(f_)) throw Error("read error");
    pos_ += got;
    return got;
  }
  std::optional<std::uint64_t> Remaining() const override {
    if (!size_) return std::nullopt;
    // The min keeps the result at 0, not a wrapped value, if more was read than the size measured
    // at open.
    return *size_ - std::min(pos_, *size_);
  }

 private:
  FILE* f_;
  std::optional<std::uint64_t> size_;
  std::uint64_t pos_ = 0;
};

}  // namespace

std::vector<std::int16_t> ReadFile(const std::string& path) {
  StdioInput in(path);
  Reader reader(in);
  std::vector<std::int16_t> samples;
  std::vector<unsigned char> bytes(1 << 16);
  // Each call fills at most 65536 bytes, 32768 samples, and the loop ends when Read returns 0.
  for (std::size_t got; (got = reader.Read(bytes.data(), bytes.size() / 2)) > 0;)
    for (std::size_t i = 0; i < got; ++i)
      samples.push_back(static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
  return samples;
}

void WriteFile(const std::string& path, const std::vector<std::int16_t>& samples) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw Error(path + ": cannot write: " + std::strerror(errno));
  const std::vector<unsigned char> header = Header(2 * static_cast<std::uint64_t>(samples.size()));
  std::vector<unsigned char> bytes(2 * samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    bytes[2 * i] = static_cast<unsigned char>(samples[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<unsigned char>((samples[i] >> 8) & 0xFF);
  }
  const bool written = std::fwrite(header.data(), 1, header.size(), f) == header.size() &&
                       std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose runs before written is tested, so the file is always closed.
  if (std::fclose(f) != 0 || !written) throw Error(path + ": cannot write");
}

}  // namespace sonarix::wav
