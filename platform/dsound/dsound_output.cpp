// Output buffers over the backend's audio streams: one device per process mixes
// every playing buffer into one stream.
//
// Locking: each output device has one mutex for its mixer and for the state of all
// its buffers. The backend calls the mixer on its own thread while holding its
// stream lock, so this mutex is taken inside the stream lock: the layer never
// opens, pauses or closes a stream while it holds it. Buffer memory handed out by
// Lock is written and read outside the mutex; Unlock and GetCurrentPosition take
// it, so what one side wrote is seen by the other.
//
// The device, its mixer and its buffers stay in this one file, a little over 500
// lines, because all three live under the lock rules above: apart, each file would
// need them repeated and a reader would check them in three places.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/winbase.h"
#include "platform/dsound/dsound_common.h"
#include "platform/dsound/dsound_testing.h"

namespace {

using namespace dsound_detail;
using miniwin::backend::AudioStream;

std::function<void()> g_lossHook;  // tests only; set while no device is open

struct Notification {
  DWORD offset;
  HANDLE event;
};

// What the mixer needs of one secondary buffer. Guarded by the device's mutex,
// except the memory's contents.
struct Voice {
  std::vector<BYTE> memory;
  AudioFormat format;
  DWORD flags = 0;
  DWORD position = 0;  // bytes, a whole frame
  DWORD phase = 0;     // rate-conversion remainder, in output-rate units
  bool playing = false;
  bool looping = false;
  bool lost = false;
  LONG volume = DSBVOLUME_MAX;
  LONG pan = DSBPAN_CENTER;
  DWORD frequency = 0;  // 0: the format's own rate
  ULONGLONG streamPosition = 0;  // position plus the bytes played since it was set
  ULONGLONG writtenBegin = 0;    // outside [writtenBegin, writtenEnd) of the
  ULONGLONG writtenEnd = ~0ULL;  // stream position: silence
  std::vector<Notification> notifications;  // sorted by offset; DSBPN_OFFSETSTOP last

  void SignalStop() {
    for (auto& n : notifications)
      if (n.offset == DSBPN_OFFSETSTOP) SetEvent(n.event);
  }
  // Signals each distinct event once.
  void SignalAll() {
    std::vector<HANDLE> done;
    for (auto& n : notifications) {
      if (std::find(done.begin(), done.end(), n.event) != done.end()) continue;
      done.push_back(n.event);
      SetEvent(n.event);
    }
  }
};

constexpr AudioFormat kOutputFormat{44100, 2, 16};

class OutputDevice : public std::enable_shared_from_this<OutputDevice> {
 public:
  ~OutputDevice() { m_stream.reset(); }

  // Opens the default output device; false when there is none.
  bool Open() {
    auto stream = OpenStream(0);
    if (!stream) return false;
    // Start it before taking our lock: the backend's pause takes the device's own
    // lock, under which the mixing callback takes ours.
    stream->Pause(false);
    std::lock_guard lk(m_lock);
    m_stream = std::move(stream);
    return true;
  }

  std::mutex& Lock() { return m_lock; }

  void Add(Voice* v) {
    std::lock_guard lk(m_lock);
    v->lost = m_lost;
    m_voices.push_back(v);
  }
  void Remove(Voice* v) {
    std::lock_guard lk(m_lock);
    std::erase(m_voices, v);
  }

  // Notices a loss that the backend did not report (called with the lock held).
  void PollLostLocked() {
    if (!m_lost && m_stream && m_stream->IsLost()) MarkLostLocked();
  }

  // Reopens the device if it is lost. False while it cannot be opened.
  bool Reopen() {
    DWORD generation;
    {
      std::lock_guard lk(m_lock);
      PollLostLocked();
      if (!m_lost) return true;
      generation = m_generation + 1;
    }
    auto fresh = OpenStream(generation);
    if (!fresh) return false;
    fresh->Pause(false);  // outside our lock, as in Open
    std::unique_ptr<AudioStream> old;
    {
      std::lock_guard lk(m_lock);
      if (!m_lost) {
        old = std::move(fresh);  // another buffer's Restore got there first
      } else {
        old = std::move(m_stream);
        m_stream = std::move(fresh);
        m_generation = generation;
        m_lost = false;
      }
    }
    return true;  // `old` closes here, outside the lock
  }

 private:
  // Both callbacks reach the device through a plain pointer: the stream is closed
  // by the device's destructor, and no callback runs once the stream is closed, so
  // the device outlives every callback. The loss callback must not hold an owning
  // reference: if the program let go of the device meanwhile, the callback's
  // reference would be the last, the device would be destroyed on the backend's
  // thread inside its own callback, and closing its stream there would wait for
  // that very callback to return.
  std::unique_ptr<AudioStream> OpenStream(DWORD generation) {
    return miniwin::backend::Audio().Open(
        false, kOutputFormat, [this](BYTE* data, DWORD bytes) { Mix(data, bytes); },
        [this, generation] { OnLost(generation); });
  }

  void OnLost(DWORD generation) {
    {
      std::lock_guard lk(m_lock);
      if (generation == m_generation && !m_lost) MarkLostLocked();
    }
    if (g_lossHook) g_lossHook();
  }

  void MarkLostLocked() {
    m_lost = true;
    for (Voice* v : m_voices) {
      v->lost = true;
      v->SignalAll();
    }
  }

  // Fills `bytes` bytes of 16-bit stereo with the sum of the playing voices.
  void Mix(BYTE* data, DWORD bytes) {
    const DWORD frames = bytes / kOutputFormat.FrameBytes();
    std::lock_guard lk(m_lock);
    m_mix.assign(static_cast<size_t>(frames) * 2, 0);
    for (Voice* v : m_voices)
      if (v->playing && !v->lost) MixVoice(*v, frames);
    auto* out = reinterpret_cast<SHORT*>(data);
    for (size_t i = 0; i < m_mix.size(); ++i) {
      const int s = std::clamp(m_mix[i], -32768, 32767);
      out[i] = static_cast<SHORT>(s);
    }
  }

  static int SampleAt(const Voice& v, DWORD byteOffset) {
    if (v.format.bitsPerSample == 8) return (static_cast<int>(v.memory[byteOffset]) - 128) << 8;
    SHORT s;
    std::memcpy(&s, &v.memory[byteOffset], sizeof s);
    return s;
  }

  void MixVoice(Voice& v, DWORD frames) {
    const DWORD frameBytes = v.format.FrameBytes();
    const DWORD size = static_cast<DWORD>(v.memory.size());
    const DWORD rate = v.frequency ? v.frequency : v.format.sampleRate;
    // Gains only when a control asked for them, so plain buffers mix bit-exactly.
    const bool scaled = v.volume != DSBVOLUME_MAX || v.pan != DSBPAN_CENTER;
    const double vol = std::pow(10.0, v.volume / 2000.0);
    const double gl = vol * (v.pan > 0 ? std::pow(10.0, -v.pan / 2000.0) : 1.0);
    const double gr = vol * (v.pan < 0 ? std::pow(10.0, v.pan / 2000.0) : 1.0);
    for (DWORD f = 0; f < frames && v.playing; ++f) {
      // Past the writer's end the buffer holds what was played a round ago.
      const bool written = v.streamPosition >= v.writtenBegin && v.streamPosition < v.writtenEnd;
      int l = written ? SampleAt(v, v.position) : 0;
      int r = !written ? 0 : v.format.channels > 1 ? SampleAt(v, v.position + v.format.bitsPerSample / 8) : l;
      if (scaled) {
        l = static_cast<int>(l * gl);
        r = static_cast<int>(r * gr);
      }
      m_mix[2 * f] += l;
      m_mix[2 * f + 1] += r;
      v.phase += rate;
      while (v.phase >= kOutputFormat.sampleRate && v.playing) {
        v.phase -= kOutputFormat.sampleRate;
        Step(v, frameBytes, size);
      }
    }
  }

  // Moves the play position one frame on, signalling the offsets it passes.
  static void Step(Voice& v, DWORD frameBytes, DWORD size) {
    const DWORD from = v.position;
    const DWORD to = from + frameBytes;
    for (auto& n : v.notifications)
      if (n.offset != DSBPN_OFFSETSTOP && n.offset >= from && n.offset < to) SetEvent(n.event);
    v.streamPosition += frameBytes;
    if (to < size) {
      v.position = to;
    } else if (v.looping) {
      v.position = to - size;
    } else {
      v.position = 0;
      v.streamPosition = 0;
      v.writtenBegin = 0;
      v.writtenEnd = ~0ULL;
      v.playing = false;
      v.phase = 0;
      v.SignalStop();
    }
  }

  std::mutex m_lock;
  std::unique_ptr<AudioStream> m_stream;
  DWORD m_generation = 0;
  bool m_lost = false;
  std::vector<Voice*> m_voices;
  std::vector<int> m_mix;
};

class SoundBuffer;

class SoundStream final : public RefCounted<IDirectSoundStream> {
 public:
  explicit SoundStream(SoundBuffer* buffer);
  ~SoundStream() override;
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  HRESULT GetStreamPosition(ULONGLONG* played) override;
  HRESULT SetWrittenRange(ULONGLONG begin, ULONGLONG end) override;

 private:
  SoundBuffer* m_buffer;
};

class SoundNotify final : public RefCounted<IDirectSoundNotify> {
 public:
  explicit SoundNotify(SoundBuffer* buffer);
  ~SoundNotify() override;
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) override;

 private:
  SoundBuffer* m_buffer;
};

class SoundBuffer final : public RefCounted<IDirectSoundBuffer> {
 public:
  SoundBuffer(std::shared_ptr<OutputDevice> dev, DWORD bytes, const AudioFormat& format, DWORD flags)
      : m_dev(std::move(dev)) {
    m_voice.memory.assign(bytes, format.bitsPerSample == 8 ? 0x80 : 0);
    m_voice.format = format;
    m_voice.flags = flags;
    m_dev->Add(&m_voice);
  }
  ~SoundBuffer() override { m_dev->Remove(&m_voice); }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer) {
      AddRef();
      *ppv = static_cast<IDirectSoundBuffer*>(this);
      return S_OK;
    }
    if (riid == IID_IDirectSoundNotify && (m_voice.flags & DSBCAPS_CTRLPOSITIONNOTIFY)) {
      *ppv = static_cast<IDirectSoundNotify*>(new SoundNotify(this));
      return S_OK;
    }
    if (riid == IID_IDirectSoundStream) {
      *ppv = static_cast<IDirectSoundStream*>(new SoundStream(this));
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  HRESULT GetCaps(DSBCAPS* caps) override {
    if (!caps || caps->dwSize < sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
    caps->dwFlags = m_voice.flags | DSBCAPS_LOCSOFTWARE;
    caps->dwBufferBytes = Size();
    caps->dwUnlockTransferRate = 0;
    caps->dwPlayCpuOverhead = 0;
    return DS_OK;
  }
  HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
    std::lock_guard lk(m_dev->Lock());
    // Everything before the play position has been handed to the device; nothing
    // after it has, so the write cursor coincides with it.
    if (play) *play = m_voice.position;
    if (write) *write = m_voice.position;
    return DS_OK;
  }
  HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) override {
    return GetFormatInto(m_voice.format, format, size, written);
  }
  HRESULT GetVolume(LONG* volume) override {
    if (!volume) return DSERR_INVALIDPARAM;
    if (!(m_voice.flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard lk(m_dev->Lock());
    *volume = m_voice.volume;
    return DS_OK;
  }
  HRESULT GetPan(LONG* pan) override {
    if (!pan) return DSERR_INVALIDPARAM;
    if (!(m_voice.flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard lk(m_dev->Lock());
    *pan = m_voice.pan;
    return DS_OK;
  }
  HRESULT GetFrequency(DWORD* frequency) override {
    if (!frequency) return DSERR_INVALIDPARAM;
    if (!(m_voice.flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard lk(m_dev->Lock());
    *frequency = m_voice.frequency ? m_voice.frequency : m_voice.format.sampleRate;
    return DS_OK;
  }
  HRESULT GetStatus(DWORD* status) override {
    if (!status) return DSERR_INVALIDPARAM;
    std::lock_guard lk(m_dev->Lock());
    m_dev->PollLostLocked();
    DWORD s = 0;
    if (m_voice.playing) s |= DSBSTATUS_PLAYING | (m_voice.looping ? DSBSTATUS_LOOPING : 0);
    if (m_voice.lost) s |= DSBSTATUS_BUFFERLOST;
    *status = s;
    return DS_OK;
  }
  HRESULT Initialize(IDirectSound*, const DSBUFFERDESC*) override { return DSERR_ALREADYINITIALIZED; }
  HRESULT Lock(DWORD offset, DWORD bytes, void** p1, DWORD* n1, void** p2, DWORD* n2, DWORD flags) override {
    std::lock_guard lk(m_dev->Lock());
    m_dev->PollLostLocked();
    if (m_voice.lost) return DSERR_BUFFERLOST;
    if (flags & DSBLOCK_FROMWRITECURSOR) offset = m_voice.position;
    return LockRange(m_voice.memory.data(), Size(), offset, bytes, (flags & DSBLOCK_ENTIREBUFFER) != 0, p1, n1,
                     p2, n2);
  }
  HRESULT Play(DWORD, DWORD priority, DWORD flags) override {
    std::lock_guard lk(m_dev->Lock());
    m_dev->PollLostLocked();
    if (m_voice.lost) return DSERR_BUFFERLOST;
    (void)priority;  // voices are never deferred, so there is nothing to prioritise
    m_voice.playing = true;
    m_voice.looping = (flags & DSBPLAY_LOOPING) != 0;
    return DS_OK;
  }
  HRESULT SetCurrentPosition(DWORD position) override {
    if (position >= Size()) return DSERR_INVALIDPARAM;
    std::lock_guard lk(m_dev->Lock());
    m_voice.position = position / m_voice.format.FrameBytes() * m_voice.format.FrameBytes();
    m_voice.phase = 0;
    m_voice.streamPosition = m_voice.position;
    m_voice.writtenBegin = 0;
    m_voice.writtenEnd = ~0ULL;
    return DS_OK;
  }
  HRESULT SetFormat(const WAVEFORMATEX*) override { return DSERR_INVALIDCALL; }  // secondary buffers only
  HRESULT SetVolume(LONG volume) override {
    if (!(m_voice.flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard lk(m_dev->Lock());
    m_voice.volume = volume;
    return DS_OK;
  }
  HRESULT SetPan(LONG pan) override {
    if (!(m_voice.flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
    std::lock_guard lk(m_dev->Lock());
    m_voice.pan = pan;
    return DS_OK;
  }
  HRESULT SetFrequency(DWORD frequency) override {
    if (!(m_voice.flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    if (frequency != DSBFREQUENCY_ORIGINAL && (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX))
      return DSERR_INVALIDPARAM;
    std::lock_guard lk(m_dev->Lock());
    m_voice.frequency = frequency;
    return DS_OK;
  }
  HRESULT Stop() override {
    std::lock_guard lk(m_dev->Lock());
    if (m_voice.playing) {
      m_voice.playing = false;
      m_voice.SignalStop();
    }
    return DS_OK;
  }
  HRESULT Unlock(void* p1, DWORD n1, void* p2, DWORD n2) override {
    std::lock_guard lk(m_dev->Lock());  // publishes the written bytes to the mixer
    HRESULT hr = CheckUnlock(m_voice.memory.data(), Size(), p1, n1);
    return FAILED(hr) ? hr : CheckUnlock(m_voice.memory.data(), Size(), p2, n2);
  }
  HRESULT Restore() override {
    if (!m_dev->Reopen()) return DSERR_BUFFERLOST;
    std::lock_guard lk(m_dev->Lock());
    m_voice.lost = false;
    return DS_OK;
  }

  HRESULT GetStreamPosition(ULONGLONG* played) {
    if (!played) return DSERR_INVALIDPARAM;
    std::lock_guard lk(m_dev->Lock());
    *played = m_voice.streamPosition;
    return DS_OK;
  }
  HRESULT SetWrittenRange(ULONGLONG begin, ULONGLONG end) {
    std::lock_guard lk(m_dev->Lock());
    m_voice.writtenBegin = begin;
    m_voice.writtenEnd = end;
    return DS_OK;
  }

  HRESULT SetPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) {
    if (count && !positions) return DSERR_INVALIDPARAM;
    std::vector<Notification> list;
    for (DWORD i = 0; i < count; ++i) {
      const auto& p = positions[i];
      if (!p.hEventNotify || (p.dwOffset != DSBPN_OFFSETSTOP && p.dwOffset >= Size())) return DSERR_INVALIDPARAM;
      list.push_back({p.dwOffset, p.hEventNotify});
    }
    std::stable_sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.offset < b.offset; });
    std::lock_guard lk(m_dev->Lock());
    if (m_voice.playing) return DSERR_INVALIDCALL;
    m_voice.notifications = std::move(list);
    return DS_OK;
  }

 private:
  DWORD Size() const { return static_cast<DWORD>(m_voice.memory.size()); }

  std::shared_ptr<OutputDevice> m_dev;
  Voice m_voice;
};

SoundNotify::SoundNotify(SoundBuffer* buffer) : m_buffer(buffer) { m_buffer->AddRef(); }
SoundNotify::~SoundNotify() { m_buffer->Release(); }
HRESULT SoundNotify::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirectSoundNotify) {
    AddRef();
    *ppv = static_cast<IDirectSoundNotify*>(this);
    return S_OK;
  }
  return m_buffer->QueryInterface(riid, ppv);
}
HRESULT SoundNotify::SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) {
  return m_buffer->SetPositions(count, positions);
}

SoundStream::SoundStream(SoundBuffer* buffer) : m_buffer(buffer) { m_buffer->AddRef(); }
SoundStream::~SoundStream() { m_buffer->Release(); }
HRESULT SoundStream::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirectSoundStream) {
    AddRef();
    *ppv = static_cast<IDirectSoundStream*>(this);
    return S_OK;
  }
  return m_buffer->QueryInterface(riid, ppv);
}
HRESULT SoundStream::GetStreamPosition(ULONGLONG* played) { return m_buffer->GetStreamPosition(played); }
HRESULT SoundStream::SetWrittenRange(ULONGLONG begin, ULONGLONG end) {
  return m_buffer->SetWrittenRange(begin, end);
}

class Sound final : public RefCounted<IDirectSound> {
 public:
  explicit Sound(std::shared_ptr<OutputDevice> dev) : m_dev(std::move(dev)) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDirectSound) {
      AddRef();
      *ppv = static_cast<IDirectSound*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out, IUnknown* outer) override {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (outer) return DSERR_NOAGGREGATION;
    if (!desc || (desc->dwSize != sizeof(DSBUFFERDESC) && desc->dwSize != sizeof(DSBUFFERDESC1)))
      return DSERR_INVALIDPARAM;
    if (desc->dwFlags & (DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLFX)) return DSERR_UNSUPPORTED;
    AudioFormat format;
    if (!ToAudioFormat(desc->lpwfxFormat, &format)) return DSERR_BADFORMAT;
    if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX) return DSERR_INVALIDPARAM;
    const DWORD bytes = WholeFrames(desc->dwBufferBytes, format.FrameBytes());
    *out = new SoundBuffer(m_dev, bytes, format, desc->dwFlags);
    return DS_OK;
  }

  // Sound here is shared with every other program by the OS's mixer, so the level
  // only has to be a valid one; any window, even none, is accepted.
  HRESULT SetCooperativeLevel(HWND, DWORD level) override {
    return level >= DSSCL_NORMAL && level <= DSSCL_WRITEPRIMARY ? DS_OK : DSERR_INVALIDPARAM;
  }
  HRESULT Compact() override { return DS_OK; }
  HRESULT Initialize(const GUID*) override { return DSERR_ALREADYINITIALIZED; }

 private:
  std::shared_ptr<OutputDevice> m_dev;
};
}  // namespace

HRESULT DirectSoundCreate(const GUID* device, IDirectSound** out, IUnknown* outer) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (outer) return DSERR_NOAGGREGATION;
  if (!IsDefaultDevice(device)) return DSERR_NODRIVER;
  auto dev = std::make_shared<OutputDevice>();
  if (!dev->Open()) return DSERR_NODRIVER;
  *out = new Sound(std::move(dev));
  return DS_OK;
}

namespace dsound_testing {
void SetLossHook(std::function<void()> hook) { g_lossHook = std::move(hook); }
}  // namespace dsound_testing
