// Sound output and capture buffers over the backend's audio devices.
//
// Output: DirectSoundCreate opens the default output device (16-bit stereo at
// 44100 Hz); every playing secondary buffer is converted to that format and mixed
// into it on the device's thread. A buffer's play position advances frame by frame
// as the device takes sound; each time it passes a notification offset, that
// offset's event is signalled. When the OS takes the device away, every buffer of
// the device reports DSBSTATUS_BUFFERLOST (keeping its playing state), Lock and
// Play answer DSERR_BUFFERLOST, and the events of the buffer's notification
// positions are signalled once so that the thread keeping it filled wakes and finds
// out. Restore reopens the default device; a buffer that was playing resumes. (A
// writer that refills a restored buffer stops it first, so that the mixer never
// reads what it is rewriting.)
//
// Capture: DirectSoundCaptureCreate checks for the default capture device; a
// capture buffer is a circular buffer that the device fills while started. Its read
// position is the end of the complete data. When the OS takes the capture device
// away, the buffer stops capturing and GetCurrentPosition and Lock answer
// DSERR_BUFFERLOST; the owner opens a new device and buffer once one is back.
//
// Every object may be called from any thread.
#pragma once

#include "platform/com/comabi.h"

#pragma pack(push, 1)
// 18 bytes, as the wave format is stored and exchanged.
struct WAVEFORMATEX {
  WORD wFormatTag = 0;
  WORD nChannels = 0;
  DWORD nSamplesPerSec = 0;
  DWORD nAvgBytesPerSec = 0;
  WORD nBlockAlign = 0;
  WORD wBitsPerSample = 0;
  WORD cbSize = 0;
};
#pragma pack(pop)
using LPWAVEFORMATEX = WAVEFORMATEX*;
using LPCWAVEFORMATEX = const WAVEFORMATEX*;
constexpr WORD WAVE_FORMAT_PCM = 1;

constexpr HRESULT DS_OK = S_OK;

// Cooperative levels.
constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;
constexpr DWORD DSSCL_EXCLUSIVE = 3;
constexpr DWORD DSSCL_WRITEPRIMARY = 4;

// Buffer description flags (DSBUFFERDESC::dwFlags, DSBCAPS::dwFlags).
constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x1;
constexpr DWORD DSBCAPS_STATIC = 0x2;
constexpr DWORD DSBCAPS_LOCHARDWARE = 0x4;
constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x8;
constexpr DWORD DSBCAPS_CTRL3D = 0x10;
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x20;
constexpr DWORD DSBCAPS_CTRLPAN = 0x40;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x80;
constexpr DWORD DSBCAPS_CTRLPOSITIONNOTIFY = 0x100;
constexpr DWORD DSBCAPS_CTRLFX = 0x200;
constexpr DWORD DSBCAPS_STICKYFOCUS = 0x4000;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x8000;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x10000;

constexpr DWORD DSBPLAY_LOOPING = 0x1;

constexpr DWORD DSBSTATUS_PLAYING = 0x1;
constexpr DWORD DSBSTATUS_BUFFERLOST = 0x2;
constexpr DWORD DSBSTATUS_LOOPING = 0x4;

constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x1;
constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x2;

constexpr DWORD DSBPN_OFFSETSTOP = 0xFFFFFFFF;

constexpr DWORD DSBSIZE_MIN = 4;
constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;

constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;
constexpr LONG DSBPAN_LEFT = -10000;
constexpr LONG DSBPAN_CENTER = 0;
constexpr LONG DSBPAN_RIGHT = 10000;
constexpr DWORD DSBFREQUENCY_ORIGINAL = 0;
constexpr DWORD DSBFREQUENCY_MIN = 100;
constexpr DWORD DSBFREQUENCY_MAX = 200000;

// Capture.
constexpr DWORD DSCBCAPS_CTRLFX = 0x200;
constexpr DWORD DSCBCAPS_WAVEMAPPED = 0x80000000;
constexpr DWORD DSCBLOCK_ENTIREBUFFER = 0x1;
constexpr DWORD DSCBSTART_LOOPING = 0x1;
constexpr DWORD DSCBSTATUS_CAPTURING = 0x1;
constexpr DWORD DSCBSTATUS_LOOPING = 0x2;

// The buffer description with a 3D-algorithm identifier, and the older form
// without it; CreateSoundBuffer tells them apart by dwSize.
struct DSBUFFERDESC {
  DWORD dwSize = 0;
  DWORD dwFlags = 0;
  DWORD dwBufferBytes = 0;
  DWORD dwReserved = 0;
  LPWAVEFORMATEX lpwfxFormat = nullptr;
  GUID guid3DAlgorithm{};
};
struct DSBUFFERDESC1 {
  DWORD dwSize = 0;
  DWORD dwFlags = 0;
  DWORD dwBufferBytes = 0;
  DWORD dwReserved = 0;
  LPWAVEFORMATEX lpwfxFormat = nullptr;
};

struct DSBCAPS {
  DWORD dwSize = 0;
  DWORD dwFlags = 0;
  DWORD dwBufferBytes = 0;
  DWORD dwUnlockTransferRate = 0;
  DWORD dwPlayCpuOverhead = 0;
};

struct DSBPOSITIONNOTIFY {
  DWORD dwOffset = 0;
  HANDLE hEventNotify = nullptr;
};

struct DSCEFFECTDESC;
// The capture buffer description with an effects count, and the older form.
struct DSCBUFFERDESC {
  DWORD dwSize = 0;
  DWORD dwFlags = 0;
  DWORD dwBufferBytes = 0;
  DWORD dwReserved = 0;
  LPWAVEFORMATEX lpwfxFormat = nullptr;
  DWORD dwFXCount = 0;
  DSCEFFECTDESC* lpDSCFXDesc = nullptr;
};
struct DSCBUFFERDESC1 {
  DWORD dwSize = 0;
  DWORD dwFlags = 0;
  DWORD dwBufferBytes = 0;
  DWORD dwReserved = 0;
  LPWAVEFORMATEX lpwfxFormat = nullptr;
};

struct DSCBCAPS {
  DWORD dwSize = 0;
  DWORD dwFlags = 0;
  DWORD dwBufferBytes = 0;
  DWORD dwReserved = 0;
};

// Interface identifiers of this layer.
inline constexpr IID IID_IDirectSound{0x6d1f2a01, 0x4c3e, 0x4b8a, {0x9a, 0x11, 0x5e, 0x70, 0x21, 0x3c, 0x00, 0x01}};
inline constexpr IID IID_IDirectSoundBuffer{0x6d1f2a01, 0x4c3e, 0x4b8a, {0x9a, 0x11, 0x5e, 0x70, 0x21, 0x3c, 0x00, 0x02}};
inline constexpr IID IID_IDirectSoundNotify{0x6d1f2a01, 0x4c3e, 0x4b8a, {0x9a, 0x11, 0x5e, 0x70, 0x21, 0x3c, 0x00, 0x03}};
inline constexpr IID IID_IDirectSoundCapture{0x6d1f2a01, 0x4c3e, 0x4b8a, {0x9a, 0x11, 0x5e, 0x70, 0x21, 0x3c, 0x00, 0x04}};
inline constexpr IID IID_IDirectSoundCaptureBuffer{0x6d1f2a01, 0x4c3e, 0x4b8a, {0x9a, 0x11, 0x5e, 0x70, 0x21, 0x3c, 0x00, 0x05}};
inline constexpr IID IID_IDirectSoundStream{0x6d1f2a01, 0x4c3e, 0x4b8a, {0x9a, 0x11, 0x5e, 0x70, 0x21, 0x3c, 0x00, 0x06}};

struct IDirectSound;
struct IDirectSoundCapture;

struct IDirectSoundBuffer : IUnknown {
  virtual HRESULT GetCaps(DSBCAPS* caps) = 0;
  virtual HRESULT GetCurrentPosition(DWORD* play, DWORD* write) = 0;
  // With a null format, `written` receives the size needed.
  virtual HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* written) = 0;
  virtual HRESULT GetVolume(LONG* volume) = 0;
  virtual HRESULT GetPan(LONG* pan) = 0;
  virtual HRESULT GetFrequency(DWORD* frequency) = 0;
  virtual HRESULT GetStatus(DWORD* status) = 0;
  virtual HRESULT Initialize(IDirectSound* device, const DSBUFFERDESC* desc) = 0;
  // Up to two regions: from offset to the end of the buffer, then from its start.
  // Without room for the second region only the first is given.
  virtual HRESULT Lock(DWORD offset, DWORD bytes, void** ptr1, DWORD* bytes1, void** ptr2, DWORD* bytes2,
                       DWORD flags) = 0;
  virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
  virtual HRESULT SetCurrentPosition(DWORD position) = 0;
  virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
  virtual HRESULT SetVolume(LONG volume) = 0;
  virtual HRESULT SetPan(LONG pan) = 0;
  virtual HRESULT SetFrequency(DWORD frequency) = 0;
  // Halts playback; the position stays where it was.
  virtual HRESULT Stop() = 0;
  virtual HRESULT Unlock(void* ptr1, DWORD bytes1, void* ptr2, DWORD bytes2) = 0;
  // DSERR_BUFFERLOST while the default output device cannot be opened.
  virtual HRESULT Restore() = 0;

 protected:
  ~IDirectSoundBuffer() = default;
};

struct IDirectSoundNotify : IUnknown {
  // Replaces the buffer's notification positions; only while it is not playing.
  virtual HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) = 0;

 protected:
  ~IDirectSoundNotify() = default;
};

// This layer's own addition for a writer that streams into a looping buffer
// (QueryInterface of an output buffer for IID_IDirectSoundStream). The play
// position alone cannot tell how many times the buffer went round while the
// writer was held up, and a looping buffer plays again whatever it held. So:
// - the stream position counts bytes played without wrapping: it is set with the
//   play position (SetCurrentPosition, the end of a play-once buffer) and grows
//   with it; the play position is the stream position modulo the buffer size;
// - the written range [begin, end) of stream positions is what the writer has
//   put in the buffer; outside it the buffer plays silence (its position still
//   advancing). Setting the play position lifts it: the buffer then plays all it
//   holds, as without a writer.
struct IDirectSoundStream : IUnknown {
  virtual HRESULT GetStreamPosition(ULONGLONG* played) = 0;
  virtual HRESULT SetWrittenRange(ULONGLONG begin, ULONGLONG end) = 0;

 protected:
  ~IDirectSoundStream() = default;
};

struct IDirectSound : IUnknown {
  virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, IUnknown* outer) = 0;
  virtual HRESULT SetCooperativeLevel(HWND hwnd, DWORD level) = 0;
  virtual HRESULT Compact() = 0;
  virtual HRESULT Initialize(const GUID* device) = 0;

 protected:
  ~IDirectSound() = default;
};

struct IDirectSoundCaptureBuffer : IUnknown {
  virtual HRESULT GetCaps(DSCBCAPS* caps) = 0;
  // The read position is the end of the data captured so far: everything before it
  // is complete. The capture position is where the device writes next.
  virtual HRESULT GetCurrentPosition(DWORD* capture, DWORD* read) = 0;
  virtual HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* written) = 0;
  virtual HRESULT GetStatus(DWORD* status) = 0;
  virtual HRESULT Initialize(IDirectSoundCapture* device, const DSCBUFFERDESC* desc) = 0;
  virtual HRESULT Lock(DWORD offset, DWORD bytes, void** ptr1, DWORD* bytes1, void** ptr2, DWORD* bytes2,
                       DWORD flags) = 0;
  virtual HRESULT Start(DWORD flags) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Unlock(void* ptr1, DWORD bytes1, void* ptr2, DWORD bytes2) = 0;

 protected:
  ~IDirectSoundCaptureBuffer() = default;
};

struct IDirectSoundCapture : IUnknown {
  virtual HRESULT CreateCaptureBuffer(const DSCBUFFERDESC* desc, IDirectSoundCaptureBuffer** buffer,
                                      IUnknown* outer) = 0;
  virtual HRESULT Initialize(const GUID* device) = 0;

 protected:
  ~IDirectSoundCapture() = default;
};

using LPDIRECTSOUND = IDirectSound*;
using LPDIRECTSOUNDBUFFER = IDirectSoundBuffer*;
using LPDIRECTSOUNDNOTIFY = IDirectSoundNotify*;
using LPDIRECTSOUNDSTREAM = IDirectSoundStream*;
using LPDIRECTSOUNDCAPTURE = IDirectSoundCapture*;
using LPDIRECTSOUNDCAPTUREBUFFER = IDirectSoundCaptureBuffer*;
using LPDSBPOSITIONNOTIFY = DSBPOSITIONNOTIFY*;

// A null or all-zero device identifier is the default device, the only one there
// is; another identifier gives DSERR_NODRIVER, as does a missing device.
HRESULT DirectSoundCreate(const GUID* device, IDirectSound** out, IUnknown* outer);
HRESULT DirectSoundCaptureCreate(const GUID* device, IDirectSoundCapture** out, IUnknown* outer);
