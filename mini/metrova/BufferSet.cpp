#include "mini/metrova/BufferSet.h"

#include <algorithm>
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
  // A buffer that was playing is stopped before it comes back: a restored buffer
  // would start sounding at once, while its memory is being rendered anew. It is
  // started again once it holds fresh samples, through the start kept pending.
  if (status & DSBSTATUS_PLAYING) {
    pBuffer->Stop();
    if (!m_bStartPending) {
      m_bStartPending = true;
      m_dwPendingPriority = 0;
      m_dwPendingFlags = (status & DSBSTATUS_LOOPING) ? DSBPLAY_LOOPING : 0;
    }
  }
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
  hr = RefillRestored(First());
  if (m_bStartPending && pBuffer == First()) {
    m_bStartPending = false;
    const HRESULT played = pBuffer->Play(0, m_dwPendingPriority, m_dwPendingFlags);
    if (FAILED(played)) return played;
  }
  return hr;
}

HRESULT CBufferSet::RefillRestored(IDirectSoundBuffer* pBuffer) { return FillWhole(pBuffer); }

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
  // Kept while the device is away, so that the buffer starts when it comes back
  // instead of leaving the caller believing it plays.
  m_bStartPending = true;
  m_dwPendingPriority = dwPriority;
  m_dwPendingFlags = dwFlags;
  HRESULT hr = RestoreIfLost(buffer);
  if (FAILED(hr)) {
    if (hr != DSERR_BUFFERLOST) m_bStartPending = false;
    return hr;
  }
  if (!m_bStartPending) return S_OK;  // the restore started it
  m_bStartPending = false;
  return buffer->Play(0, dwPriority, dwFlags);
}

bool CBufferSet::IsStartPending() {
  std::lock_guard lk(m_lock);
  return m_bStartPending;
}

HRESULT CBufferSet::Stop() {
  std::lock_guard lk(m_lock);
  if (!m_ppBuffers) return CO_E_NOTINITIALIZED;
  m_bStartPending = false;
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
    : CBufferSet(pBuffer, nBufferBytes, pfnFill, pUser), m_nBlockBytes(nBlockBytes) {
  if (IDirectSoundBuffer* buffer = First())
    if (FAILED(buffer->QueryInterface(IID_IDirectSoundStream, reinterpret_cast<void**>(&m_pStream))))
      m_pStream = nullptr;
  m_skip.resize(std::max<ULONG>(nBlockBytes / 2, 1));
}

CBlockWriter::~CBlockWriter() {
  if (m_pStream) m_pStream->Release();
}

HRESULT CBlockWriter::PlayedBytes(IDirectSoundBuffer* pBuffer, ULONGLONG* played) {
  if (m_pStream) return m_pStream->GetStreamPosition(played);
  // Without a stream control the position is unwrapped on the assumption that
  // the buffer went round less than once since the last look.
  DWORD play = 0;
  HRESULT hr = pBuffer->GetCurrentPosition(&play, nullptr);
  if (FAILED(hr)) return hr;
  const ULONGLONG last = m_nLastPlayed % m_nBufferBytes;
  m_nLastPlayed += (play + m_nBufferBytes - last) % m_nBufferBytes;
  *played = m_nLastPlayed;
  return S_OK;
}

void CBlockWriter::Skip(ULONGLONG samples) {
  m_nSkippedSamples += samples;
  while (samples > 0) {
    const ULONG n = static_cast<ULONG>(std::min<ULONGLONG>(samples, m_skip.size()));
    if (m_pfnFill) m_pfnFill(m_skip.data(), n, m_pUser);
    samples -= n;
  }
}

HRESULT CBlockWriter::HandleNotification() {
  std::lock_guard lk(m_lock);
  if (!m_ppBuffers) return CO_E_NOTINITIALIZED;
  IDirectSoundBuffer* buffer = First();
  if (!buffer) return CO_E_NOTINITIALIZED;
  DWORD status = 0;
  HRESULT hr = buffer->GetStatus(&status);
  if (FAILED(hr)) return hr;
  if (status & DSBSTATUS_BUFFERLOST) {
    // A stopped buffer waits for the next start to bring it back.
    if (!(status & DSBSTATUS_PLAYING) && !m_bStartPending) return S_FALSE;
    hr = RestoreIfLost(buffer);
    if (FAILED(hr)) return hr;
    // Restored, filled whole from the start and started again: the refills go on
    // from there at the next wake-up.
    return S_OK;
  }
  // A notification signalled before a Stop can reach this thread only after the
  // next Rewind: the buffer is then not playing, or still inside its first block.
  if (!(status & DSBSTATUS_PLAYING)) return S_FALSE;
  ULONGLONG played = 0;
  hr = PlayedBytes(buffer, &played);
  if (FAILED(hr)) return hr;

  // The block being played stays as it is; every other block holds the samples
  // that will be heard when the play position reaches it.
  const ULONGLONG current = played / m_nBlockBytes * m_nBlockBytes;
  const ULONGLONG target = current + m_nBufferBytes;
  if (m_nWritten >= target) return S_FALSE;
  if (m_nWritten < current + m_nBlockBytes) {
    // Held up for longer than the lead: the device played silence from the written
    // end on. The samples meant for that stretch are skipped, so that what follows
    // sits where the beat's grid puts it.
    ++m_nOverruns;
    Skip((current + m_nBlockBytes - m_nWritten) / 2);
    m_nWritten = m_nWrittenBegin = current + m_nBlockBytes;
  }
  return FillUpTo(buffer, target);
}

HRESULT CBlockWriter::FillUpTo(IDirectSoundBuffer* pBuffer, ULONGLONG target, ULONGLONG keepEnd) {
  while (m_nWritten < target) {
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    HRESULT hr = pBuffer->Lock(static_cast<DWORD>(m_nWritten % m_nBufferBytes), m_nBlockBytes, &p1, &n1, &p2, &n2, 0);
    if (FAILED(hr)) return hr;
    m_nWritten += m_nBlockBytes;
    m_nNextWrite = static_cast<ULONG>(m_nWritten % m_nBufferBytes);
    if (p2) {
      // Only when the block size does not divide the buffer size.
      pBuffer->Unlock(p1, n1, p2, n2);
      return E_UNEXPECTED;
    }
    Fill(p1, m_nBlockBytes);
    pBuffer->Unlock(p1, n1, nullptr, 0);
    if (m_pStream) m_pStream->SetWrittenRange(m_nWrittenBegin, std::max(m_nWritten, keepEnd));
  }
  return S_OK;
}

HRESULT CBlockWriter::Retake() {
  std::lock_guard lk(m_lock);
  IDirectSoundBuffer* buffer = First();
  if (!buffer) return CO_E_NOTINITIALIZED;
  if (!m_pfnTakeBack) return S_FALSE;
  DWORD status = 0;
  HRESULT hr = buffer->GetStatus(&status);
  if (FAILED(hr)) return hr;
  if ((status & DSBSTATUS_BUFFERLOST) || !(status & DSBSTATUS_PLAYING)) return S_FALSE;
  ULONGLONG played = 0;
  hr = PlayedBytes(buffer, &played);
  if (FAILED(hr)) return hr;
  // The block being played stays; everything after it is rendered again. (The
  // device takes what it plays from the play position on, so those blocks are
  // not yet taken, unless it moves on into them while they are rewritten: then
  // the first of them may sound half old and half new, once, at the change.)
  const ULONGLONG current = played / m_nBlockBytes * m_nBlockBytes;
  const ULONGLONG from = current + m_nBlockBytes;
  if (m_nWritten <= from) return S_FALSE;
  if (!m_pfnTakeBack(static_cast<ULONG>((m_nWritten - from) / 2), m_pUser)) return S_FALSE;
  // The device keeps the written end it had while the blocks are written again:
  // what it may reach meanwhile still holds sound, old or new, never silence.
  const ULONGLONG end = m_nWritten;
  m_nWritten = from;
  m_nNextWrite = static_cast<ULONG>(m_nWritten % m_nBufferBytes);
  return FillUpTo(buffer, current + m_nBufferBytes, end);
}

HRESULT CBlockWriter::Rewind() {
  std::lock_guard lk(m_lock);
  IDirectSoundBuffer* buffer = First();
  if (!buffer) return CO_E_NOTINITIALIZED;
  return RefillRestored(buffer);
}

HRESULT CBlockWriter::RefillRestored(IDirectSoundBuffer* pBuffer) {
  // The play position and the stream position both go back to 0 (which also
  // lifts the written end), and the whole buffer is rendered from its start.
  pBuffer->SetCurrentPosition(0);
  m_nNextWrite = 0;
  m_nLastPlayed = 0;
  const HRESULT hr = FillWhole(pBuffer);
  m_nWrittenBegin = 0;
  m_nWritten = m_nBufferBytes;
  if (m_pStream) m_pStream->SetWrittenRange(m_nWrittenBegin, m_nWritten);
  return hr;
}
