// Continuous recording from a sound-capture device into a circular buffer, with
// the newest block of samples handed out on request.
#pragma once

#include "platform/dsound/dsound.h"

// A source of recorded samples.
class CAudioInput {
 public:
  virtual ~CAudioInput() = default;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Start() = 0;
  // Copies the newest `count` bytes to `dest`; returns the bytes copied, 0 when
  // nothing could be copied.
  virtual ULONG Read(void* dest, ULONG count) = 0;
};

// Records 16-bit signed PCM at 44100 samples per second. Init, Start, Stop and the
// destructor belong to the user-interface thread, Read to the analysis worker; the
// tuner never lets them overlap, so there is no lock here. The device writes into
// the buffer on its own; the read position says how far the data is complete.
class CAudioCapture : public CAudioInput {
 public:
  // What Start and Stop return when there is no capture buffer. It is not a
  // failure code, so callers test Start for exactly 0.
  static constexpr HRESULT kNoBuffer = 6;

  CAudioCapture() = default;
  ~CAudioCapture() override;
  CAudioCapture(const CAudioCapture&) = delete;
  CAudioCapture& operator=(const CAudioCapture&) = delete;

  // Opens the capture device (the all-zero GUID is the default one) and creates a
  // cleared buffer of the requested size. Negative on failure; E_NOTIMPL when the
  // device records another format. Whatever was created before a failure is kept
  // until the next Init or the destructor.
  HRESULT Init(WORD nChannels, ULONG nBufferBytes, const GUID& device);
  HRESULT Stop() override;
  HRESULT Start() override;
  // The block ending exactly at the read position; wraps around the end of the
  // buffer. A count larger than the buffer yields 0. There is no new block, and so
  // 0, when the read position has not moved since the last Read (the device
  // stalled) or the device was taken away: the last block is not handed out again
  // as if it had just been heard. A lost device is opened anew from here, first
  // after kReopenFirstMs and then at growing intervals up to kReopenMaxMs, and
  // recording resumes once one is back.
  ULONG Read(void* dest, ULONG count) override;

  static constexpr ULONGLONG kReopenFirstMs = 50;
  static constexpr ULONGLONG kReopenMaxMs = 1000;

  ULONG m_nBufferBytes = 0;  // size as granted; 0 while there is no buffer
  IDirectSoundCapture* m_pDevice = nullptr;
  IDirectSoundCaptureBuffer* m_pBuffer = nullptr;

 private:
  void Release();
  // Opens the device again with the arguments of the last Init, and starts it if
  // it was recording; at most once per back-off interval.
  void ReopenIfDue();

  static constexpr DWORD kNoPosition = ~DWORD{0};
  DWORD m_nLastReadPos = kNoPosition;  // read position at the last Read since Start
  bool m_bRecording = false;           // Start succeeded and no Stop since
  WORD m_nChannels = 0;                // arguments of the last Init
  ULONG m_nRequestedBytes = 0;
  GUID m_device{};
  ULONGLONG m_nNextReopen = 0;         // tick count of the next attempt
  ULONGLONG m_nReopenDelay = 0;
};

// The tuner's one capture object: filled and emptied by the tuner dialog on its
// thread, read by the analysis worker while the dialog keeps it alive.
extern CAudioCapture* s_pCapture;
