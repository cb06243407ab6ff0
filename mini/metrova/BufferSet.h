// Sound buffers kept filled from a sample source: CBufferSet fills, restores,
// starts and stops a set of secondary buffers; CBlockWriter refills one looping
// buffer block by block as its play position leaves each block.
//
// The writer refills by position, not by wake-up: a wake-up that comes late, by
// one block or by many, refills every block the play position has left since the
// last refill, each with the samples for the moment it will be heard. Where the
// writer was held up for longer than its lead, the device plays silence (outside
// the buffer's written range, IDirectSoundStream) rather than what the buffer held a
// round earlier, and the source skips the samples that fell into that silence, so
// the beat keeps its grid.
//
// Every public operation holds the set's lock for its whole duration, so the
// user-interface thread (Rewind, Play, Stop) and the streaming thread
// (HandleNotification) never interleave inside one buffer.
#pragma once

#include <mutex>
#include <vector>

#include "platform/dsound/dsound.h"

// Writes exactly `count` mono 16-bit samples at 44100 Hz to `samples`.
using FillSamplesFn = void (*)(SHORT* samples, ULONG count, void* user);
// Undoes the last `count` samples written, so that the next ones written are those
// again (with any setting changed since); false when it cannot, and then nothing changed.
using TakeBackSamplesFn = bool (*)(ULONG count, void* user);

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
  // attempts (the caller tries again later). A buffer that was playing, or that
  // Play was asked to start while the device was away, is stopped while it is
  // refilled (the mixer must not read what is being rewritten) and then started.
  HRESULT RestoreIfLost(IDirectSoundBuffer* pBuffer, bool* pbRestored = nullptr);
  // The first buffer that is not playing; the first buffer when all are.
  IDirectSoundBuffer* FindIdleBuffer();
  // Starts the idle buffer. While the device is away it answers DSERR_BUFFERLOST
  // and keeps the request: the buffer starts when a later RestoreIfLost brings it
  // back (the streaming thread retries), unless Stop comes first.
  HRESULT Play(DWORD dwPriority, DWORD dwFlags);
  // Stops every buffer, and drops a start still waiting for the device; the bitwise
  // OR of the results.
  HRESULT Stop();
  // Whether a start waits for the device to come back.
  bool IsStartPending();
  bool IsPlaying();

  IDirectSoundBuffer** m_ppBuffers = nullptr;
  ULONG m_nBufferBytes = 0;
  ULONG m_nBuffers = 0;
  FillSamplesFn m_pfnFill = nullptr;
  void* m_pUser = nullptr;

  // Attempts of RestoreIfLost, 10 ms apart, before it reports the buffer still lost.
  // One: each attempt opens a connection to the sound server, and the streaming
  // thread retries with a back-off anyway.
  static constexpr int kRestoreAttempts = 1;

 protected:
  IDirectSoundBuffer* First() const { return m_ppBuffers ? m_ppBuffers[0] : nullptr; }
  void Fill(void* region, ULONG bytes) const;
  // Fills a buffer brought back by RestoreIfLost while it is stopped: the whole
  // buffer from its first byte.
  virtual HRESULT RefillRestored(IDirectSoundBuffer* pBuffer);

  // Held by each public operation; recursive because they call one another.
  std::recursive_mutex m_lock;
  bool m_bStartPending = false;  // Play found the device away
  DWORD m_dwPendingPriority = 0, m_dwPendingFlags = 0;
};

class CBlockWriter : public CBufferSet {
 public:
  CBlockWriter(IDirectSoundBuffer* pBuffer, ULONG nBufferBytes, FillSamplesFn pfnFill, ULONG nBlockBytes,
               void* pUser);
  ~CBlockWriter() override;

  // Refills every block the play position has left since the last refill (one
  // on time, several after a late wake-up), then moves on. A lost buffer is
  // restored and refilled whole first. A wake-up with nothing due (the buffer is
  // not playing, or the play position is still inside the block it was in at the
  // last refill, as after a Rewind that overtook a notification) writes nothing
  // and gives S_FALSE.
  HRESULT HandleNotification();
  // Play position and write offset back to 0, and the whole buffer rendered anew:
  // block 0 is refilled next.
  HRESULT Rewind();
  // Renders again every block after the one being played, from a source that took
  // back what it had rendered for them (m_pfnTakeBack): a setting written since is
  // then heard from the next block on, not a whole lead later. S_FALSE, with
  // nothing written, when the buffer is not playing, nothing lies ahead, or the
  // source cannot take back.
  HRESULT Retake();

  TakeBackSamplesFn m_pfnTakeBack = nullptr;  // optional, called with m_pUser

  ULONG m_nBlockBytes;
  ULONG m_nNextWrite = 0;  // a multiple of m_nBlockBytes below m_nBufferBytes

  // Wake-ups that found the writer behind by more than its lead, and the samples
  // the source skipped for them (the silence the device played meanwhile).
  ULONG m_nOverruns = 0;
  ULONGLONG m_nSkippedSamples = 0;

 protected:
  HRESULT RefillRestored(IDirectSoundBuffer* pBuffer) override;

 private:
  // The stream position (bytes played, not wrapping) of the play position.
  HRESULT PlayedBytes(IDirectSoundBuffer* pBuffer, ULONGLONG* played);
  // Renders `samples` samples of the source into nothing.
  void Skip(ULONGLONG samples);
  // Fills block after block from the written end up to stream position `target`,
  // telling the device that what it may play reaches at least `keepEnd`.
  HRESULT FillUpTo(IDirectSoundBuffer* pBuffer, ULONGLONG target, ULONGLONG keepEnd = 0);

  IDirectSoundStream* m_pStream = nullptr;  // the buffer's stream control; null without one
  ULONGLONG m_nWrittenBegin = 0;  // the buffer holds rendered samples for stream
  ULONGLONG m_nWritten = 0;       // positions [m_nWrittenBegin, m_nWritten)
  ULONGLONG m_nLastPlayed = 0;  // without a stream control: the last position, unwrapped
  std::vector<SHORT> m_skip;    // scratch for skipped samples, one block
};
