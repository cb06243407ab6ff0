/*
 * Records from a capture device into a looping buffer and hands out the most recent block of
 * samples. Init opens the device and the buffer, and Start begins looping. Read then copies the
 * bytes that end at the device's read position, using m_nLastReadPos so that a block is never
 * handed out twice. When the buffer is lost or missing while recording is still wanted, Read
 * reopens the device on a doubling back-off, reusing the arguments of the last Init.
 */
#include "mini/tonaro/AudioCapture.h"

#include <algorithm>
#include <cstring>

#include "platform/base/winbase.h"

// Null until the tuner dialog assigns it.
CAudioCapture* s_pCapture = nullptr;

namespace {
constexpr DWORD kSampleRate = 44100;
constexpr WORD kBitsPerSample = 16;
}  // namespace

CAudioCapture::~CAudioCapture() { Release(); }

void CAudioCapture::Release() {
  Stop();
  m_nBufferBytes = 0;
  if (m_pBuffer) {
    m_pBuffer->Release();
    m_pBuffer = nullptr;
  }
  if (m_pDevice) {
    m_pDevice->Release();
    m_pDevice = nullptr;
  }
}

HRESULT CAudioCapture::Init(WORD nChannels, ULONG nBufferBytes, const GUID& device) {
  // Release stops and frees any earlier device and buffer, so Init can be called again, as
  // ReopenIfDue does.
  Release();
  m_nLastReadPos = kNoPosition;
  m_nChannels = nChannels;
  m_nRequestedBytes = nBufferBytes;
  m_device = device;

  // This holds the requested size until GetCaps replaces it with the size actually granted.
  m_nBufferBytes = nBufferBytes;
  HRESULT hr = DirectSoundCaptureCreate(&device, &m_pDevice, nullptr);
  if (!m_pDevice) return hr;

  WAVEFORMATEX format;
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = nChannels;
  format.nSamplesPerSec = kSampleRate;
  format.wBitsPerSample = kBitsPerSample;
  // With 2 channels, for example: 2*16/8 = 4 bytes per frame, and 44100*4 = 176400 bytes per
  // second.
  format.nBlockAlign = static_cast<WORD>(nChannels * kBitsPerSample / 8);
  format.nAvgBytesPerSec = kSampleRate * format.nBlockAlign;
  format.cbSize = 0;

  DSCBUFFERDESC desc;
  desc.dwSize = sizeof desc;
  desc.dwFlags = 0;
  desc.dwBufferBytes = nBufferBytes;
  desc.lpwfxFormat = &format;
  desc.dwFXCount = 0;
  desc.lpDSCFXDesc = nullptr;
  const HRESULT created = m_pDevice->CreateCaptureBuffer(&desc, &m_pBuffer, nullptr);
  if (!m_pBuffer) return created;

  DSCBCAPS caps;
  caps.dwSize = sizeof caps;
  if (SUCCEEDED(m_pBuffer->GetCaps(&caps))) m_nBufferBytes = caps.dwBufferBytes;

  WAVEFORMATEX granted;
  if (FAILED(m_pBuffer->GetFormat(&granted, sizeof granted, nullptr)) || granted.nSamplesPerSec != kSampleRate ||
      granted.wBitsPerSample != kBitsPerSample || granted.nChannels != nChannels)
    return E_NOTIMPL;

  void* p = nullptr;
  DWORD n = 0;
  // The buffer is cleared so the first Read after Start hands out silence rather than leftover
  // bytes.
  if (SUCCEEDED(m_pBuffer->Lock(0, 0, &p, &n, nullptr, nullptr, DSCBLOCK_ENTIREBUFFER))) {
    std::memset(p, 0, n);
    m_pBuffer->Unlock(p, n, nullptr, 0);
  }
  return created;
}

HRESULT CAudioCapture::Start() {
  if (!m_pBuffer) return kNoBuffer;
  const HRESULT hr = m_pBuffer->Start(DSCBSTART_LOOPING);
  // Only exactly 0 counts as recording, the same test that ReopenIfDue applies to Start.
  m_bRecording = hr == 0;
  m_nLastReadPos = kNoPosition;
  return hr;
}

HRESULT CAudioCapture::Stop() {
  m_bRecording = false;
  if (!m_pBuffer) return kNoBuffer;
  return m_pBuffer->Stop();
}

void CAudioCapture::ReopenIfDue() {
  const ULONGLONG now = GetTickCount64();
  if (now < m_nNextReopen) return;
  // The delays run 50, 100, 200, 400, 800, then 1000 ms for every later attempt.
  m_nReopenDelay = m_nReopenDelay ? std::min(m_nReopenDelay * 2, kReopenMaxMs) : kReopenFirstMs;
  m_nNextReopen = now + m_nReopenDelay;
  // Init is given a copy, because it overwrites the member that a reference would point to.
  const GUID device = m_device;
  Init(m_nChannels, m_nRequestedBytes, device);
  if (m_pBuffer && Start() == 0) {
    m_nReopenDelay = 0;
    m_nNextReopen = 0;
  } else {
    // Init's Release cleared the recording flag through Stop, so it is set again here to keep the
    // retries going.
    m_bRecording = true;  // still wanted: the next Read tries again
  }
}

ULONG CAudioCapture::Read(void* dest, ULONG count) {
  if (!m_pBuffer) {
    if (m_bRecording) ReopenIfDue();  // a reopen that found no device yet
    return 0;
  }
  DWORD readPos = 0;
  const HRESULT hr = m_pBuffer->GetCurrentPosition(nullptr, &readPos);
  if (hr == DSERR_BUFFERLOST && m_bRecording) ReopenIfDue();
  if (FAILED(hr)) return 0;
  // A read position that has not moved means nothing was heard since the last
  // block; the first Read after Start takes the cleared buffer as its block.
  if (readPos == m_nLastReadPos) return 0;
  m_nLastReadPos = readPos;
  // The block ends exactly at the read position, wrapping to the buffer's end.
  LONGLONG start = static_cast<LONGLONG>(readPos) - count;
  if (start < 0) start += m_nBufferBytes;
  if (start < 0) return 0;  // longer than the buffer
  void *p1 = nullptr, *p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  if (FAILED(m_pBuffer->Lock(static_cast<DWORD>(start), count, &p1, &n1, &p2, &n2, 0))) return 0;
  std::memcpy(dest, p1, n1);
  if (p2) std::memcpy(static_cast<BYTE*>(dest) + n1, p2, n2);
  m_pBuffer->Unlock(p1, n1, p2, n2);
  return n1 + n2;
}
