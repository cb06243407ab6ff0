// Sound buffers kept filled from a sample source: CBufferSet fills, restores,
// starts and stops a set of secondary buffers; CBlockWriter refills one looping
// buffer block by block as its play position leaves each block.
//
// Every public operation holds the set's lock for its whole duration, so the
// user-interface thread (Rewind, Play, Stop) and the streaming thread
// (HandleNotification) never interleave inside one buffer.
#pragma once

#include <mutex>

#include "platform/dsound/dsound.h"

// Writes exactly `count` mono 16-bit samples at 44100 Hz to `samples`.
using FillSamplesFn = void (*)(SHORT* samples, ULONG count, void* user);

class CBufferSet {
 public:
  // Takes over the reference to `pBuffer`. If the array cannot be allocated,
  // m_ppBuffers stays null and every operation reports CO_E_NOTINITIALIZED.
  CBufferSet(IDirectSoundBuffer* pBuffer, ULONG nBufferBytes, FillSamplesFn pfnFill, void* pUser);
  virtual ~CBufferSet();
  CBufferSet(const CBufferSet&) = delete;
  CBufferSet& operator=(const CBufferSet&) = delete;

  // Renders the whole buffer from the source, from its first byte.
  HRESULT FillWhole(IDirectSoundBuffer* pBuffer);
  // Restores a lost buffer and refills it whole. S_FALSE when it was not lost;
  // DSERR_BUFFERLOST when the device is still away after a short series of
  // attempts (the caller tries again later).
  HRESULT RestoreIfLost(IDirectSoundBuffer* pBuffer, bool* pbRestored = nullptr);
  // The first buffer that is not playing; the first buffer when all are.
  IDirectSoundBuffer* FindIdleBuffer();
  HRESULT Play(DWORD dwPriority, DWORD dwFlags);
  // Stops every buffer; the bitwise OR of the results.
  HRESULT Stop();
  bool IsPlaying();

  IDirectSoundBuffer** m_ppBuffers = nullptr;
  ULONG m_nBufferBytes = 0;
  ULONG m_nBuffers = 0;
  FillSamplesFn m_pfnFill = nullptr;
  void* m_pUser = nullptr;

  // Attempts of RestoreIfLost, 10 ms apart, before it reports the buffer still lost.
  static constexpr int kRestoreAttempts = 10;

 protected:
  IDirectSoundBuffer* First() const { return m_ppBuffers ? m_ppBuffers[0] : nullptr; }
  void Fill(void* region, ULONG bytes) const;

  // Held by each public operation; recursive because they call one another.
  std::recursive_mutex m_lock;
};

class CBlockWriter : public CBufferSet {
 public:
  CBlockWriter(IDirectSoundBuffer* pBuffer, ULONG nBufferBytes, FillSamplesFn pfnFill, ULONG nBlockBytes,
               void* pUser);
  ~CBlockWriter() override;

  // Refills the block the play position has just left, then moves on to the next
  // block. A lost buffer is restored and refilled whole first. A notification that
  // is no longer due (the buffer is not playing, or the play position is still
  // inside the block, as after a Rewind that overtook it) writes nothing and gives
  // S_FALSE.
  HRESULT HandleNotification();
  // Play position and write offset back to 0, and the whole buffer rendered anew:
  // block 0 is refilled next.
  HRESULT Rewind();

  ULONG m_nBlockBytes;
  ULONG m_nNextWrite = 0;  // a multiple of m_nBlockBytes below m_nBufferBytes
};
