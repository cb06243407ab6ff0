// sonarix-cli: drives the component through the registry and late-bound dispatch,
// as the programs do.
//   sonarix-cli analyze FILE.wav [--reference HZ] [--key N]
//   sonarix-cli click --bpm N --measure N --volume N --seconds S OUT.wav
// Exit status 2 with one line on standard error for a bad file or option; 1 when
// the component cannot be created or fails.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/com/com.h"
#include "sonarix/clsids.h"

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

std::uint32_t U32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }
std::uint16_t U16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Reads a 16-bit mono PCM WAV at 44 100 Hz; anything else is refused with the reason.
std::vector<std::int16_t> ReadWav(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) Fail(2, path + ": cannot open: " + std::strerror(errno));
  std::vector<unsigned char> bytes;
  unsigned char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
  const bool readError = std::ferror(f);
  std::fclose(f);
  if (readError) Fail(2, path + ": read error");
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(bytes.data() + 8, "WAVE", 4))
    Fail(2, path + ": not a WAV file");
  bool haveFormat = false;
  std::size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    const std::uint32_t size = U32(bytes.data() + pos + 4);
    const unsigned char* body = bytes.data() + pos + 8;
    const std::size_t left = bytes.size() - pos - 8;
    if (!std::memcmp(bytes.data() + pos, "fmt ", 4)) {
      if (size < 16 || left < 16) Fail(2, path + ": truncated format chunk");
      if (U16(body) != 1 || U16(body + 14) != 16) Fail(2, path + ": not 16-bit PCM");
      if (U16(body + 2) != 1) Fail(2, path + ": not mono (" + std::to_string(U16(body + 2)) + " channels)");
      if (U32(body + 4) != 44100) Fail(2, path + ": sample rate " + std::to_string(U32(body + 4)) + " Hz, not 44100 Hz");
      haveFormat = true;
    } else if (!std::memcmp(bytes.data() + pos, "data", 4)) {
      if (!haveFormat) Fail(2, path + ": data before the format chunk");
      if (size > left) Fail(2, path + ": truncated: the data chunk declares " + std::to_string(size) + " bytes, " +
                                 std::to_string(left) + " present");
      std::vector<std::int16_t> samples(size / 2);
      for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(U16(body + 2 * i));
      return samples;
    }
    if (size > left) Fail(2, path + ": truncated chunk");
    pos += 8 + size + (size & 1);
  }
  Fail(2, path + (haveFormat ? ": no data chunk" : ": no format chunk"));
}

void WriteWav(const std::string& path, const std::vector<std::int16_t>& s) {
  const std::string temp = path + ".partial";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) Fail(2, path + ": cannot create: " + std::strerror(errno));
  unsigned char h[44];
  const std::uint32_t bytes = static_cast<std::uint32_t>(s.size() * 2);
  auto put32 = [&](int at, std::uint32_t v) { for (int i = 0; i < 4; ++i) h[at + i] = static_cast<unsigned char>(v >> (8 * i)); };
  auto put16 = [&](int at, std::uint16_t v) { h[at] = v & 0xFF; h[at + 1] = static_cast<unsigned char>(v >> 8); };
  std::memcpy(h, "RIFF", 4); put32(4, 36 + bytes); std::memcpy(h + 8, "WAVEfmt ", 8); put32(16, 16); put16(20, 1);
  put16(22, 1); put32(24, 44100); put32(28, 88200); put16(32, 2); put16(34, 16); std::memcpy(h + 36, "data", 4);
  put32(40, bytes);
  std::vector<unsigned char> data(bytes);
  for (std::size_t i = 0; i < s.size(); ++i) {
    data[2 * i] = static_cast<unsigned char>(s[i] & 0xFF);
    data[2 * i + 1] = static_cast<unsigned char>((static_cast<std::uint16_t>(s[i]) >> 8) & 0xFF);
  }
  const bool ok = std::fwrite(h, 1, 44, f) == 44 && std::fwrite(data.data(), 1, data.size(), f) == data.size();
  if (std::fclose(f) != 0 || !ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    Fail(2, path + ": cannot write");
  }
}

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
  const std::vector<std::int16_t> samples = ReadWav(file);

  Object tuner(sonarix::kProgIdDominantFrequency);
  Object mapper(sonarix::kProgIdMapFrequencyTo);
  if (reference >= 0) mapper.Invoke(sonarix::dispid::kReferenceFrequency, DISPATCH_PROPERTYPUT, {Value(VT_I4, reference)}, 2);
  if (key >= 0) mapper.Invoke(sonarix::dispid::kInstrumentKey, DISPATCH_PROPERTYPUT, {Value(VT_UI4, key)}, 2);
  const std::size_t blockBytes = tuner.Invoke(sonarix::dispid::kBlockSize, DISPATCH_PROPERTYGET, {}).ulVal;
  const std::size_t blockSamples = blockBytes / 2;
  if (blockSamples == 0) Fail(1, "the component reports an empty block");

  std::vector<BYTE> block(blockBytes);
  std::printf("time\tfrequency\tnote\tcents\n");
  for (std::size_t start = 0; start + blockSamples <= samples.size(); start += blockSamples) {
    for (std::size_t i = 0; i < blockSamples; ++i) {
      const auto v = static_cast<std::uint16_t>(samples[start + i]);
      block[2 * i] = static_cast<BYTE>(v & 0xFF);
      block[2 * i + 1] = static_cast<BYTE>(v >> 8);
    }
    float hz = 0, cents = 0;
    tuner.Invoke(sonarix::dispid::kAnalyze, DISPATCH_METHOD, {Ref(VT_UI1, block.data()), Ref(VT_R4, &hz)});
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
  const auto total = static_cast<std::size_t>(std::llround(seconds * 44100.0));
  std::vector<std::int16_t> samples(total);
  constexpr std::size_t kBlock = 2205;
  std::vector<SHORT> block(kBlock);
  for (std::size_t done = 0; done < total; done += kBlock) {
    metronome.Invoke(sonarix::dispid::kRender, DISPATCH_METHOD, {Ref(VT_I2, block.data()), Value(VT_UI4, kBlock)});
    std::memcpy(samples.data() + done, block.data(), std::min(kBlock, total - done) * sizeof(SHORT));
  }
  WriteWav(out, samples);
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
