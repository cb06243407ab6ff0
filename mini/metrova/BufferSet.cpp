#include "mini/metrova/BufferSet.h"

#include <new>

#include "platform/base/winbase.h"

CBufferSet::CBufferSet(IDirectSoundBuffer* pBuffer, ULONG nBufferBytes, FillSamplesFn pfnFill, void* pUser)
    : m_pfnFill(pfnFill), m_pUser(pUser) {
  m_ppBuffers = new (std::nothrow) IDirectSoundBuffer*[1];
  if (m_ppBuffers) m_ppBuffers[0] = pBuffer;
  else if (pBuffer) pBuffer->Release();
  m_nBufferBytes = nBufferBytes;
  m_nBuffers = 1;
}

CBufferSet::~CBufferSet() {
  if (!m_ppBuffers) return;
  for (ULONG i = 0; i < m_nBuffers; ++i) {
    if (m_ppBuffers[i]) {
      m_ppBuffers[i]->Release();
      m_ppBuffers[i] = nullptr;
    }
  }
  delete[] m_ppBuffers;
  m_ppBuffers = nullptr;
}

void CBufferSet::Fill(void* region, ULONG bytes) const {
  if (m_pfnFill) m_pfnFill(static_cast<SHORT*>(region), bytes / 2, m_pUser);
}

HRESULT CBufferSet::FillWhole(IDirectSoundBuffer* pBuffer) {
  std::lock_guard lk(m_lock);
  if (!pBuffer) return CO_E_NOTINITIALIZED;
  void* p = nullptr;
  DWORD n = 0;
  HRESULT hr = pBuffer->Lock(0, m_nBufferBytes, &p, &n, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  // A buffer granted less than asked is left as it is rather than half rendered.
  if (n == m_nBufferBytes) Fill(p, n);
  pBuffer->Unlock(p, n, nullptr, 0);
  return S_OK;
}

HRESULT CBufferSet::RestoreIfLost(IDirectSoundBuffer* pBuffer, bool* pbRestored) {
  std::lock_guard lk(m_lock);
  if (!pBuffer) return CO_E_NOTINITIALIZED;
  if (pbRestored) *pbRestored = false;
  DWORD status = 0;
  HRESULT hr = pBuffer->GetStatus(&status);
  if (FAILED(hr)) return hr;
  if (!(status & DSBSTATUS_BUFFERLOST)) return S_FALSE;
  // The device may stay away for long (headphones unplugged). Retrying without
  // end here would keep the lock, and with it the user-interface thread's Stop
  // and the streaming thread's quit, waiting for as long; so the attempts are few
  // and a buffer still lost is reported, to be restored on a later call.
  hr = pBuffer->Restore();
  for (int attempt = 1; hr == DSERR_BUFFERLOST && attempt < kRestoreAttempts; ++attempt) {
    Sleep(10);
    hr = pBuffer->Restore();
  }
  if (FAILED(hr)) return hr;
  if (pbRestored) *pbRestored = true;
  return FillWhole(First());
}

IDirectSoundBuffer* CBufferSet::FindIdleBuffer() {
  std::lock_guard lk(m_lock);
  if (!m_ppBuffers) return nullptr;
  for (ULONG i = 0; i < m_nBuffers; ++i) {
    DWORD status = 0;
    if (m_ppBuffers[i] && SUCCEEDED(m_ppBuffers[i]->GetStatus(&status)) && !(status & DSBSTATUS_PLAYING))
      return m_ppBuffers[i];
  }
  return m_ppBuffers[0];
}

HRESULT CBufferSet::Play(DWORD dwPriority, DWORD dwFlags) {
  std::lock_guard lk(m_lock);
  if (!m_ppBuffers) return CO_E_NOTINITIALIZED;
  IDirectSoundBuffer* buffer = FindIdleBuffer();
  if (!buffer) return E_FAIL;
  HRESULT hr = RestoreIfLost(buffer);
  if (FAILED(hr)) return hr;
  return buffer->Play(0, dwPriority, dwFlags);
}

HRESULT CBufferSet::Stop() {
  std::lock_guard lk(m_lock);
  if (!m_ppBuffers) return CO_E_NOTINITIALIZED;
  HRESULT hr = S_OK;
  for (ULONG i = 0; i < m_nBuffers; ++i)
    if (m_ppBuffers[i]) hr |= m_ppBuffers[i]->Stop();
  return hr;
}

bool CBufferSet::IsPlaying() {
  std::lock_guard lk(m_lock);
  if (!m_ppBuffers) return false;
  for (ULONG i = 0; i < m_nBuffers; ++i) {
    DWORD status = 0;
    if (m_ppBuffers[i] && SUCCEEDED(m_ppBuffers[i]->GetStatus(&status)) && (status & DSBSTATUS_PLAYING)) return true;
  }
  return false;
}

CBlockWriter::CBlockWriter(IDirectSoundBuffer* pBuffer, ULONG nBufferBytes, FillSamplesFn pfnFill,
                           ULONG nBlockBytes, void* pUser)
    : CBufferSet(pBuffer, nBufferBytes, pfnFill, pUser), m_nBlockBytes(nBlockBytes) {}

CBlockWriter::~CBlockWriter() = default;

HRESULT CBlockWriter::HandleNotification() {
  std::lock_guard lk(m_lock);
  if (!m_ppBuffers) return CO_E_NOTINITIALIZED;
  IDirectSoundBuffer* buffer = First();
  HRESULT hr = RestoreIfLost(buffer);
  if (FAILED(hr)) return hr;

  // A notification signalled before a Stop can reach this thread only after the
  // next Rewind; refilling then would overwrite block 0 before it is heard.
  DWORD status = 0, play = 0;
  hr = buffer->GetStatus(&status);
  if (FAILED(hr)) return hr;
  if (!(status & DSBSTATUS_PLAYING)) return S_FALSE;
  hr = buffer->GetCurrentPosition(&play, nullptr);
  if (FAILED(hr)) return hr;
  if (play >= m_nNextWrite && play < m_nNextWrite + m_nBlockBytes) return S_FALSE;

  void *p1 = nullptr, *p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  hr = buffer->Lock(m_nNextWrite, m_nBlockBytes, &p1, &n1, &p2, &n2, 0);
  if (FAILED(hr)) return hr;
  m_nNextWrite += m_nBlockBytes;
  if (m_nNextWrite >= m_nBufferBytes) m_nNextWrite = 0;
  if (p2) {
    // Only when the block size does not divide the buffer size.
    buffer->Unlock(p1, n1, p2, n2);
    return E_UNEXPECTED;
  }
  Fill(p1, m_nBlockBytes);
  buffer->Unlock(p1, n1, nullptr, 0);
  return S_OK;
}

HRESULT CBlockWriter::Rewind() {
  std::lock_guard lk(m_lock);
  IDirectSoundBuffer* buffer = First();
  if (!buffer) return CO_E_NOTINITIALIZED;
  buffer->SetCurrentPosition(0);
  m_nNextWrite = 0;
  return FillWhole(buffer);
}
