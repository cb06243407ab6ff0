// sonarix-cli: drives the component through the registry and late-bound dispatch,
// as the programs do.
//   sonarix-cli analyze FILE.wav [--reference HZ] [--key N]
//   sonarix-cli click --bpm N --measure N --volume N --seconds S OUT.wav
// Exit status 2 with one line on standard error for a bad file or option; 1 when
// the component cannot be created or fails.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend/files.h"
#include "platform/backend/output_file.h"
#include "platform/base/text.h"
#include "platform/com/com.h"
#include "sonarix/clsids.h"
#include "sonarix/wav.h"

namespace {

struct Failure {
  int status;
  std::string message;
};

[[noreturn]] void Fail(int status, const std::string& message) { throw Failure{status, message}; }

long ParseInt(const std::string& option, const char* text, long lo, long hi) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (!*text || *end || errno || v < lo || v > hi)
    Fail(2, option + " needs a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not '" +
                text + "'");
  return v;
}

double ParseSeconds(const char* text) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (!*text || *end || !(v > 0) || v > 24 * 3600.0)
    Fail(2, std::string("--seconds needs a positive number of seconds up to a day, not '") + text + "'");
  return v;
}

// The input of analyze: a file, a FIFO or a device, read in large pieces. Only a
// regular file has a length known in advance, and only there do we seek.
class FdInput : public sonarix::wav::Input {
 public:
  explicit FdInput(const std::string& path) {
    fd_ = miniwin::backend::OpenForReading(path);
    if (!fd_) Fail(2, path + ": cannot open: " + std::strerror(errno));
    size_ = miniwin::backend::BytesLeft(fd_);
  }
  FdInput(const FdInput&) = delete;
  FdInput& operator=(const FdInput&) = delete;

  std::size_t Read(unsigned char* to, std::size_t n) override {
    std::size_t done = 0;
    while (done < n) {
      const long got = miniwin::backend::ReadSome(fd_, to + done, std::min<std::size_t>(n - done, 1 << 30));
      if (got < 0) throw sonarix::wav::Error(std::string("read error: ") + std::strerror(errno));
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    pos_ += done;
    return done;
  }
  std::uint64_t Skip(std::uint64_t n) override {
    if (!size_) return Input::Skip(n);
    const std::uint64_t step = std::min(n, *size_ - std::min(pos_, *size_));
    if (!miniwin::backend::SkipAhead(fd_, step))
      throw sonarix::wav::Error(std::string("read error: ") + std::strerror(errno));
    pos_ += step;
    return step;
  }
  std::optional<std::uint64_t> Remaining() const override {
    if (!size_) return std::nullopt;
    return *size_ - std::min(pos_, *size_);
  }

 private:
  miniwin::backend::FileHandle fd_;
  std::optional<std::uint64_t> size_;
  std::uint64_t pos_ = 0;
};

// An owned dispatch object created by ProgID.
class Object {
 public:
  explicit Object(const char16_t* progId) {
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(progId, &clsid);
    if (SUCCEEDED(hr)) hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&d_));
    if (FAILED(hr) || !d_) Fail(1, miniwin::ToUtf8(progId) + " is not available (is the component registered?)");
  }
  ~Object() { d_->Release(); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Arguments in natural order; a failure becomes a Failure with the component's text.
  VARIANT Invoke(DISPID id, WORD flags, std::vector<VARIANT> args, int failStatus = 1) {
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS p;
    p.rgvarg = reversed.data();
    p.cArgs = static_cast<UINT>(reversed.size());
    if (flags == DISPATCH_PROPERTYPUT) {
      p.rgdispidNamedArgs = &named;
      p.cNamedArgs = 1;
    }
    VARIANT result;
    EXCEPINFO ei;
    UINT argErr = 0;
    const HRESULT hr = d_->Invoke(id, GUID_NULL, 0, flags, &p, &result, &ei, &argErr);
    std::string text = ei.bstrDescription ? miniwin::ToUtf8(ei.bstrDescription) : std::string();
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrSource);
    if (FAILED(hr)) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
      Fail(hr == DISP_E_EXCEPTION ? failStatus : 1, text.empty() ? std::string("component call failed: ") + code : text);
    }
    return result;
  }

 private:
  IDispatch* d_ = nullptr;
};

VARIANT Value(VARTYPE vt, long v) {
  VARIANT x;
  x.vt = vt;
  x.llVal = v;
  return x;
}
VARIANT Ref(VARTYPE vt, void* p) {
  VARIANT x;
  x.vt = static_cast<VARTYPE>(VT_BYREF | vt);
  x.byref = p;
  return x;
}

// More threads than this gain nothing on a read of 64 blocks.
constexpr std::size_t kMaxAnalyzeThreads = 8;

// The dominant frequency of each of `blocks` blocks at `data` into hz[], the blocks
// taken in turn by one thread per tuner. A component failure in any thread is
// raised here, after all have stopped.
void ReadBlocks(const std::vector<std::unique_ptr<Object>>& tuners, BYTE* data, std::size_t blockBytes,
                std::size_t blocks, float* hz) {
  std::atomic<std::size_t> next{0};
  std::optional<Failure> failure;
  std::mutex failureLock;
  auto work = [&](Object& tuner) {
    try {
      for (std::size_t b; (b = next++) < blocks;) {
        hz[b] = 0;
        tuner.Invoke(sonarix::dispid::kAnalyze, DISPATCH_METHOD, {Ref(VT_UI1, data + b * blockBytes), Ref(VT_R4, &hz[b])});
      }
    } catch (const Failure& f) {
      next = blocks;
      std::lock_guard lock(failureLock);
      if (!failure) failure = f;
    }
  };
  const std::size_t used = std::min(tuners.size(), blocks);
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < used; ++t) helpers.emplace_back(work, std::ref(*tuners[t]));
  if (used > 0) work(*tuners[0]);
  for (std::thread& h : helpers) h.join();
  if (failure) throw *failure;
}

int Analyze(const std::vector<std::string>& args) {
  std::string file;
  long reference = -1, key = -1;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--reference" || args[i] == "--key") {
      if (i + 1 >= args.size()) Fail(2, args[i] + " needs a value");
      if (args[i] == "--reference") reference = ParseInt("--reference", args[++i].c_str(), 430, 450);
      else key = ParseInt("--key", args[++i].c_str(), 1, 12);
    } else if (args[i].rfind("--", 0) == 0 || !file.empty()) {
      Fail(2, "unexpected argument '" + args[i] + "'");
    } else {
      file = args[i];
    }
  }
  if (file.empty()) Fail(2, "analyze needs a WAV file");
  FdInput input(file);
  // The header is checked before anything else, so that a stream that is not a WAV is
  // refused after its first bytes.
  std::optional<sonarix::wav::Reader> wav;
  try {
    wav.emplace(input);
  } catch (const sonarix::wav::Error& e) {
    Fail(2, file + ": " + e.what());
  }

  Object mapper(sonarix::kProgIdMapFrequencyTo);
  if (reference >= 0) mapper.Invoke(sonarix::dispid::kReferenceFrequency, DISPATCH_PROPERTYPUT, {Value(VT_I4, reference)}, 2);
  if (key >= 0) mapper.Invoke(sonarix::dispid::kInstrumentKey, DISPATCH_PROPERTYPUT, {Value(VT_UI4, key)}, 2);
  // Each block is read on its own, with nothing carried from one to the next, so the
  // blocks of one read are shared out among one tuner per core and the readings
  // printed in order: the same output as one tuner gives, in a fraction of the time.
  std::vector<std::unique_ptr<Object>> tuners;
  tuners.push_back(std::make_unique<Object>(sonarix::kProgIdDominantFrequency));
  const std::size_t blockBytes = tuners[0]->Invoke(sonarix::dispid::kBlockSize, DISPATCH_PROPERTYGET, {}).ulVal;
  const std::size_t blockSamples = blockBytes / 2;
  if (blockSamples == 0 || blockSamples > (std::size_t{1} << 24)) Fail(1, "the component reports an unusable block size");

  // One buffer of whole blocks, filled by one large read at a time from a file: memory
  // stays the same however long the input is. A stream (a FIFO, a recorder's pipe) is
  // read a block at a time, so that each reading is printed as soon as its block is in.
  const std::size_t blocksPerRead =
      input.Remaining() ? std::max<std::size_t>(1, (std::size_t{1} << 19) / blockBytes) : 1;
  const std::size_t cores = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxAnalyzeThreads);
  while (tuners.size() < std::min(cores, blocksPerRead))
    tuners.push_back(std::make_unique<Object>(sonarix::kProgIdDominantFrequency));
  std::vector<BYTE> buffer(blocksPerRead * blockBytes);
  std::vector<float> found(blocksPerRead);
  // Readings of a stream go out line by line, as they are made.
  if (!input.Remaining()) std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("time\tfrequency\tnote\tcents\n");
  std::uint64_t start = 0;  // samples analysed so far
  for (;;) {
    std::size_t got = 0;
    try {
      while (got < blocksPerRead * blockSamples) {
        const std::size_t n = wav->Read(buffer.data() + 2 * got, blocksPerRead * blockSamples - got);
        if (n == 0) break;
        got += n;
      }
    } catch (const sonarix::wav::Error& e) {
      std::fflush(stdout);
      Fail(2, file + ": " + e.what());
    }
    const std::size_t blocks = got / blockSamples;
    ReadBlocks(tuners, buffer.data(), blockBytes, blocks, found.data());
    for (std::size_t b = 0; b < blocks; ++b, start += blockSamples) {
      const float hz = found[b];
      float cents = 0;
      std::string note = "-";
      if (hz >= 13.5) {
        BSTR text = SysAllocString(u"");
        mapper.Invoke(sonarix::dispid::kMap, DISPATCH_METHOD,
                      {[&] { VARIANT f; f.vt = VT_R4; f.fltVal = hz; return f; }(), Ref(VT_BSTR, &text), Ref(VT_R4, &cents)});
        note = text ? miniwin::ToUtf8(text) : "";
        SysFreeString(text);
      }
      std::printf("%.3f\t%.3f\t%s\t%.2f\n", static_cast<double>(start) / 44100.0, static_cast<double>(hz), note.c_str(),
                  static_cast<double>(cents));
    }
    if (got < blocksPerRead * blockSamples) break;
  }
  return 0;
}

int Click(const std::vector<std::string>& args) {
  long bpm = -1, measure = -1, volume = -1;
  double seconds = -1;
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--bpm" || a == "--measure" || a == "--volume" || a == "--seconds") {
      if (i + 1 >= args.size()) Fail(2, a + " needs a value");
      const char* v = args[++i].c_str();
      if (a == "--bpm") bpm = ParseInt(a, v, 30, 320);
      else if (a == "--measure") measure = ParseInt(a, v, 2, 7);
      else if (a == "--volume") volume = ParseInt(a, v, 0, 32767);
      else seconds = ParseSeconds(v);
    } else if (a.rfind("--", 0) == 0 || !out.empty()) {
      Fail(2, "unexpected argument '" + a + "'");
    } else {
      out = a;
    }
  }
  if (bpm < 0 || measure < 0 || volume < 0 || seconds < 0 || out.empty())
    Fail(2, "click needs --bpm, --measure, --volume, --seconds and an output file");

  Object metronome(sonarix::kProgIdMetronome);
  metronome.Invoke(sonarix::dispid::kBeatsPerMinute, DISPATCH_PROPERTYPUT, {Value(VT_I4, bpm)}, 2);
  metronome.Invoke(sonarix::dispid::kBeatsPerMeasure, DISPATCH_PROPERTYPUT, {Value(VT_I4, measure)}, 2);
  metronome.Invoke(sonarix::dispid::kVolume, DISPATCH_PROPERTYPUT, {Value(VT_UI4, volume)}, 2);
  metronome.Invoke(sonarix::dispid::kRestart, DISPATCH_METHOD, {});
  // Every size in 64 bits: a day of samples is 7.6 GB, past what a plain WAV header
  // holds, so Header() switches to RF64 there. The samples go to the file as they are
  // rendered, never all held at once.
  const auto total = static_cast<std::uint64_t>(std::llround(seconds * sonarix::wav::kRate));
  try {
    miniwin::backend::OutputFile file(out);
    const std::vector<unsigned char> header = sonarix::wav::Header(2 * total);
    file.Write(header.data(), header.size());
    constexpr std::size_t kBlock = 2205;
    std::vector<SHORT> block(kBlock);
    std::vector<unsigned char> bytes(2 * kBlock);
    for (std::uint64_t done = 0; done < total; done += kBlock) {
      metronome.Invoke(sonarix::dispid::kRender, DISPATCH_METHOD, {Ref(VT_I2, block.data()), Value(VT_UI4, kBlock)});
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, total - done));
      for (std::size_t i = 0; i < n; ++i) {
        const auto v = static_cast<std::uint16_t>(block[i]);
        bytes[2 * i] = static_cast<unsigned char>(v & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>(v >> 8);
      }
      file.Write(bytes.data(), 2 * n);
    }
    file.Commit();
  } catch (const miniwin::backend::OutputError& e) {
    Fail(2, e.what());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 1 ? 2 : argc), argv + argc);
  const std::string command = argc > 1 ? argv[1] : "";
  try {
    if (command != "analyze" && command != "click")
      Fail(2, "usage: sonarix-cli analyze FILE.wav [--reference HZ] [--key N] | "
              "click --bpm N --measure N --volume N --seconds S OUT.wav");
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) Fail(1, "cannot enter an apartment");
    int status = 0;
    try {
      status = command == "analyze" ? Analyze(args) : Click(args);
    } catch (...) {
      CoUninitialize();
      throw;
    }
    CoUninitialize();
    return status;
  } catch (const Failure& f) {
    std::fprintf(stderr, "sonarix-cli: %s\n", f.message.c_str());
    return f.status;
  }
}
