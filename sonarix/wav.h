// 16-bit mono PCM WAV at 44 100 Hz, the component's sample format: the header for a
// recording of a given length (RF64 once the sizes pass 32 bits), and a reader that
// checks a header before use and then streams the samples through a caller's buffer.
// Every size is 64-bit; the reader never holds more than the caller asks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sonarix::wav {

constexpr std::uint32_t kRate = 44100;

// A file that is not a WAV the component can take, with the reason.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The largest data chunk a plain WAV header can describe: its RIFF size, 36 bytes more,
// must fit 32 bits.
constexpr std::uint64_t kMaxPlainDataBytes = 0xFFFFFFFFull - 36;

// The header for `dataBytes` bytes of samples that follow it: 44 bytes of WAV up to
// kMaxPlainDataBytes, past that 80 bytes of RF64, whose ds64 chunk holds the 64-bit
// sizes while the 32-bit fields read 0xFFFFFFFF.
std::vector<unsigned char> Header(std::uint64_t dataBytes);

// Where the reader takes its bytes from.
class Input {
 public:
  virtual ~Input() = default;
  // Up to n bytes into `to`, fewer only at the end of the input. Throws Error when the
  // input cannot be read.
  virtual std::size_t Read(unsigned char* to, std::size_t n) = 0;
  // Moves n bytes on; returns how many it passed, fewer only at the end. The default
  // reads them and throws them away.
  virtual std::uint64_t Skip(std::uint64_t n);
  // Bytes from here to the end when they are known (a regular file); nothing for a
  // pipe, a device or a socket, whose end nobody knows in advance.
  virtual std::optional<std::uint64_t> Remaining() const { return std::nullopt; }
};

// The header must bring the samples within this many bytes of a stream's start: a
// stream of endless chunks before them is refused, never read for ever.
constexpr std::uint64_t kMaxHeaderBytes = 64ull << 20;

class Reader {
 public:
  // Reads and checks the header, up to the first sample. Throws Error for anything but
  // 16-bit mono PCM at 44 100 Hz, for a header that is cut short, and for a data chunk
  // that declares more than a file of known length holds. A data chunk of unknown
  // length (a recorder's stream, size 0xFFFFFFFF) runs to the end of the input.
  explicit Reader(Input& in);

  // Bytes of samples the data chunk holds; nothing when it runs to the end of the input.
  std::optional<std::uint64_t> DataBytes() const { return declared_; }

  // Up to `samples` samples into `to` as 16-bit little-endian bytes, as they are in the
  // file and as the component takes them; returns how many. Fewer only at the end of
  // the data, 0 after it. Throws Error when the input ends before the declared data does.
  std::size_t Read(unsigned char* to, std::size_t samples);

 private:
  Input& in_;
  std::optional<std::uint64_t> declared_;
  std::uint64_t left_ = 0;  // bytes still to come when declared_ is set
  std::uint64_t read_ = 0;  // bytes of samples delivered
};

// Whole files, for tools that hold a recording in memory (the benchmarks): the
// samples of a file the reader takes, and a file of samples behind Header. Both
// throw Error when the file cannot be read or written.
std::vector<std::int16_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<std::int16_t>& samples);

}  // namespace sonarix::wav
