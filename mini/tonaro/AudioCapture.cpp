#include "mini/tonaro/AudioCapture.h"

#include <cstring>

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
  Release();

  m_nBufferBytes = nBufferBytes;
  HRESULT hr = DirectSoundCaptureCreate(&device, &m_pDevice, nullptr);
  if (!m_pDevice) return hr;

  WAVEFORMATEX format;
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = nChannels;
  format.nSamplesPerSec = kSampleRate;
  format.wBitsPerSample = kBitsPerSample;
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
  if (SUCCEEDED(m_pBuffer->Lock(0, 0, &p, &n, nullptr, nullptr, DSCBLOCK_ENTIREBUFFER))) {
    std::memset(p, 0, n);
    m_pBuffer->Unlock(p, n, nullptr, 0);
  }
  return created;
}

HRESULT CAudioCapture::Start() {
  if (!m_pBuffer) return kNoBuffer;
  return m_pBuffer->Start(DSCBSTART_LOOPING);
}

HRESULT CAudioCapture::Stop() {
  if (!m_pBuffer) return kNoBuffer;
  return m_pBuffer->Stop();
}

ULONG CAudioCapture::Read(void* dest, ULONG count) {
  if (!m_pBuffer) return 0;
  DWORD readPos = 0;
  if (FAILED(m_pBuffer->GetCurrentPosition(nullptr, &readPos))) return 0;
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
