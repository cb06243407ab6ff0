// Capture buffers over the backend's audio streams: the device's recording is
// copied into a circular buffer that the program reads by position.
//
// Locking: each capture buffer has its own mutex. The backend calls the capture
// copy on its own thread while holding its stream lock, so the mutex is taken inside
// the stream lock, and the buffer never opens, pauses or closes its stream while it
// holds it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dsound/dsound_common.h"

namespace {

using namespace dsound_detail;
using miniwin::backend::AudioStream;

class CaptureBuffer final : public RefCounted<IDirectSoundCaptureBuffer> {
 public:
  CaptureBuffer(DWORD bytes, const AudioFormat& format) : m_format(format), m_memory(bytes, 0) {}
  ~CaptureBuffer() override { m_stream.reset(); }

  // The callbacks reach the buffer through a plain pointer: its destructor closes
  // the stream first, and no callback runs after that.
  bool Open() {
    m_stream = miniwin::backend::Audio().Open(
        true, m_format, [this](BYTE* data, DWORD bytes) { Captured(data, bytes); },
        [this] {
          std::lock_guard lk(m_lock);
          m_lost = true;
          m_capturing = false;
        });
    return m_stream != nullptr;
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDirectSoundCaptureBuffer) {
      AddRef();
      *ppv = static_cast<IDirectSoundCaptureBuffer*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  HRESULT GetCaps(DSCBCAPS* caps) override {
    if (!caps || caps->dwSize < sizeof(DSCBCAPS)) return DSERR_INVALIDPARAM;
    caps->dwFlags = 0;
    caps->dwBufferBytes = Size();
    caps->dwReserved = 0;
    return DS_OK;
  }
  HRESULT GetCurrentPosition(DWORD* capture, DWORD* read) override {
    std::lock_guard lk(m_lock);
    if (LostLocked()) return DSERR_BUFFERLOST;
    if (capture) *capture = m_position;
    if (read) *read = m_position;
    return DS_OK;
  }
  HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) override {
    return GetFormatInto(m_format, format, size, written);
  }
  HRESULT GetStatus(DWORD* status) override {
    if (!status) return DSERR_INVALIDPARAM;
    std::lock_guard lk(m_lock);
    *status = m_capturing ? DSCBSTATUS_CAPTURING | (m_looping ? DSCBSTATUS_LOOPING : 0) : 0;
    return DS_OK;
  }
  HRESULT Initialize(IDirectSoundCapture*, const DSCBUFFERDESC*) override { return DSERR_ALREADYINITIALIZED; }
  HRESULT Lock(DWORD offset, DWORD bytes, void** p1, DWORD* n1, void** p2, DWORD* n2, DWORD flags) override {
    std::lock_guard lk(m_lock);  // makes what the device wrote visible here
    if (LostLocked()) return DSERR_BUFFERLOST;
    return LockRange(m_memory.data(), Size(), offset, bytes, (flags & DSCBLOCK_ENTIREBUFFER) != 0, p1, n1, p2, n2);
  }
  HRESULT Start(DWORD flags) override {
    {
      std::lock_guard lk(m_lock);
      if (LostLocked()) return DSERR_BUFFERLOST;
      m_capturing = true;
      m_looping = (flags & DSCBSTART_LOOPING) != 0;
    }
    m_stream->Pause(false);
    return DS_OK;
  }
  HRESULT Stop() override {
    m_stream->Pause(true);
    std::lock_guard lk(m_lock);
    m_capturing = false;
    return DS_OK;
  }
  HRESULT Unlock(void* p1, DWORD n1, void* p2, DWORD n2) override {
    std::lock_guard lk(m_lock);
    HRESULT hr = CheckUnlock(m_memory.data(), Size(), p1, n1);
    return FAILED(hr) ? hr : CheckUnlock(m_memory.data(), Size(), p2, n2);
  }

 private:
  DWORD Size() const { return static_cast<DWORD>(m_memory.size()); }

  // Also notices a loss the backend did not report.
  bool LostLocked() {
    if (!m_lost && m_stream && m_stream->IsLost()) {
      m_lost = true;
      m_capturing = false;
    }
    return m_lost;
  }

  // Copies what the device recorded in after the read position, wrapping when
  // looping and stopping at the end otherwise.
  void Captured(const BYTE* data, DWORD bytes) {
    std::lock_guard lk(m_lock);
    const DWORD size = Size();
    while (bytes > 0 && m_capturing) {
      const DWORD n = std::min(bytes, size - m_position);
      std::memcpy(m_memory.data() + m_position, data, n);
      data += n;
      bytes -= n;
      m_position += n;
      if (m_position == size) {
        m_position = 0;
        if (!m_looping) m_capturing = false;
      }
    }
  }

  AudioFormat m_format;
  std::vector<BYTE> m_memory;
  std::unique_ptr<AudioStream> m_stream;
  std::mutex m_lock;
  DWORD m_position = 0;
  bool m_capturing = false;
  bool m_looping = false;
  bool m_lost = false;
};

class Capture final : public RefCounted<IDirectSoundCapture> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDirectSoundCapture) {
      AddRef();
      *ppv = static_cast<IDirectSoundCapture*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  HRESULT CreateCaptureBuffer(const DSCBUFFERDESC* desc, IDirectSoundCaptureBuffer** out, IUnknown* outer) override {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (outer) return DSERR_NOAGGREGATION;
    if (!desc || (desc->dwSize != sizeof(DSCBUFFERDESC) && desc->dwSize != sizeof(DSCBUFFERDESC1)))
      return DSERR_INVALIDPARAM;
    if (desc->dwSize == sizeof(DSCBUFFERDESC) && desc->dwFXCount != 0) return DSERR_INVALIDPARAM;
    AudioFormat format;
    if (!ToAudioFormat(desc->lpwfxFormat, &format)) return DSERR_BADFORMAT;
    if (desc->dwBufferBytes == 0 || desc->dwBufferBytes > DSBSIZE_MAX) return DSERR_INVALIDPARAM;
    auto* buffer = new CaptureBuffer(WholeFrames(desc->dwBufferBytes, format.FrameBytes()), format);
    if (!buffer->Open()) {
      buffer->Release();
      return DSERR_NODRIVER;
    }
    *out = buffer;
    return DS_OK;
  }
  HRESULT Initialize(const GUID*) override { return DSERR_ALREADYINITIALIZED; }
};

}  // namespace

HRESULT DirectSoundCaptureCreate(const GUID* device, IDirectSoundCapture** out, IUnknown* outer) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (outer) return DSERR_NOAGGREGATION;
  if (!IsDefaultDevice(device) || !miniwin::backend::Audio().HasDevice(true)) return DSERR_NODRIVER;
  *out = new Capture();
  return DS_OK;
}
