// What the output and the capture side of the sound layer share: format checks and
// conversions to the backend's terms, locking of circular buffer ranges, and the
// reference counting of the objects handed out.
#pragma once

#include <algorithm>
#include <atomic>

#include "platform/backend/audio_backend.h"
#include "platform/dsound/dsound.h"

namespace dsound_detail {

using miniwin::backend::AudioFormat;

inline bool IsDefaultDevice(const GUID* device) { return !device || *device == GUID_NULL; }

// Checks a PCM format and gives it in the backend's terms.
inline bool ToAudioFormat(const WAVEFORMATEX* wfx, AudioFormat* out) {
  if (!wfx || wfx->wFormatTag != WAVE_FORMAT_PCM) return false;
  if (wfx->nChannels < 1 || wfx->nChannels > 2) return false;
  if (wfx->wBitsPerSample != 8 && wfx->wBitsPerSample != 16) return false;
  if (wfx->nSamplesPerSec < DSBFREQUENCY_MIN || wfx->nSamplesPerSec > DSBFREQUENCY_MAX) return false;
  if (wfx->nBlockAlign != wfx->nChannels * wfx->wBitsPerSample / 8) return false;
  if (wfx->nAvgBytesPerSec != wfx->nSamplesPerSec * wfx->nBlockAlign) return false;
  *out = AudioFormat{wfx->nSamplesPerSec, wfx->nChannels, wfx->wBitsPerSample};
  return true;
}

inline WAVEFORMATEX ToWave(const AudioFormat& f) {
  WAVEFORMATEX w;
  w.wFormatTag = WAVE_FORMAT_PCM;
  w.nChannels = f.channels;
  w.nSamplesPerSec = f.sampleRate;
  w.wBitsPerSample = f.bitsPerSample;
  w.nBlockAlign = static_cast<WORD>(f.FrameBytes());
  w.nAvgBytesPerSec = f.sampleRate * w.nBlockAlign;
  w.cbSize = 0;
  return w;
}

inline HRESULT GetFormatInto(const AudioFormat& f, WAVEFORMATEX* out, DWORD size, DWORD* written) {
  if (!out) {
    if (!written) return DSERR_INVALIDPARAM;
    *written = sizeof(WAVEFORMATEX);
    return DS_OK;
  }
  if (size < sizeof(WAVEFORMATEX)) return DSERR_INVALIDPARAM;
  *out = ToWave(f);
  if (written) *written = sizeof(WAVEFORMATEX);
  return DS_OK;
}

// Size rounded up to whole frames: the device never splits a frame.
inline DWORD WholeFrames(DWORD bytes, DWORD frameBytes) { return (bytes + frameBytes - 1) / frameBytes * frameBytes; }

// The two regions of a circular range [offset, offset + bytes).
inline HRESULT LockRange(BYTE* mem, DWORD size, DWORD offset, DWORD bytes, bool whole, void** p1, DWORD* n1, void** p2,
                  DWORD* n2) {
  if (!p1 || !n1) return DSERR_INVALIDPARAM;
  if (whole) {
    offset = 0;
    bytes = size;
  }
  if (bytes == 0 || bytes > size || offset >= size) return DSERR_INVALIDPARAM;
  const DWORD first = std::min(bytes, size - offset);
  *p1 = mem + offset;
  *n1 = first;
  if (p2) *p2 = bytes > first ? mem : nullptr;
  if (n2) *n2 = p2 && bytes > first ? bytes - first : 0;
  return DS_OK;
}

inline HRESULT CheckUnlock(const BYTE* mem, DWORD size, const void* p, DWORD n) {
  if (!p) return n == 0 ? DS_OK : DSERR_INVALIDPARAM;
  auto* b = static_cast<const BYTE*>(p);
  if (b < mem || b + n > mem + size) return DSERR_INVALIDPARAM;
  return DS_OK;
}

template <class I>
class RefCounted : public I {
 public:
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }

 protected:
  virtual ~RefCounted() = default;
  std::atomic<ULONG> m_refs{1};
};

}  // namespace dsound_detail
