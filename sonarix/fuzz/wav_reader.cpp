// The WAV reader of sonarix-cli on arbitrary bytes. The first byte chooses how the
// input looks to the reader (a file of known length, or a stream whose end nobody
// knows) and how many samples each read asks for; the rest is the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "sonarix/wav.h"

namespace {

class Bytes : public sonarix::wav::Input {
 public:
  Bytes(const std::uint8_t* data, std::size_t size, bool known) : data_(data), size_(size), known_(known) {}
  std::size_t Read(unsigned char* to, std::size_t n) override {
    n = std::min(n, size_ - at_);
    if (n) std::memcpy(to, data_ + at_, n);
    at_ += n;
    return n;
  }
  std::uint64_t Skip(std::uint64_t n) override {
    if (!known_) return Input::Skip(n);
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - at_));
    at_ += step;
    return step;
  }
  std::optional<std::uint64_t> Remaining() const override {
    if (!known_) return std::nullopt;
    return size_ - at_;
  }
  std::size_t left() const { return size_ - at_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_, at_ = 0;
  bool known_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool known = data[0] & 1;
  const std::size_t perRead = 1 + (data[0] >> 1) * 37;  // 1 to 4700 samples
  Bytes in(data + 1, size - 1, known);
  try {
    sonarix::wav::Reader reader(in);
    const std::optional<std::uint64_t> declared = reader.DataBytes();
    // A file of known length never declares more than it holds.
    if (known && (!declared || *declared > in.left())) std::abort();
    std::vector<unsigned char> buffer(2 * perRead);
    std::uint64_t samples = 0;
    for (std::size_t n; (n = reader.Read(buffer.data(), perRead)) > 0;) {
      if (n > perRead) std::abort();
      samples += n;
    }
    if (declared && samples != *declared / 2) std::abort();
  } catch (const sonarix::wav::Error&) {
  }
  return 0;
}
