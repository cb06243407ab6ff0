#include "mini/metrova/StreamPlayer.h"

#include <algorithm>
#include <new>

#include "platform/base/msgqueue.h"
#include "platform/user/winuser.h"

HANDLE s_hNotifyEvent = nullptr;

void ForwardFill(SHORT* samples, ULONG count, void* user) {
  if (user) static_cast<CStreamPlayer*>(user)->FillSamples(samples, count);
}

bool ForwardTakeBack(ULONG count, void* user) {
  return user && static_cast<CStreamPlayer*>(user)->TakeBackSamples(count);
}

BEGIN_MESSAGE_MAP(CStreamPlayer, CWinThread)
END_MESSAGE_MAP()

CStreamPlayer::CStreamPlayer(FillSamplesFn pfnFill) : m_pfnFill(pfnFill) {}

CStreamPlayer::~CStreamPlayer() {
  EndThread();
  if (s_hNotifyEvent) {
    CloseHandle(s_hNotifyEvent);
    s_hNotifyEvent = nullptr;
  }
  delete m_pWriter.exchange(nullptr);
  if (m_pDevice) {
    m_pDevice->Release();
    m_pDevice = nullptr;
  }
}

void CStreamPlayer::StartThread() {
  if (!CreateThread(0, 0, nullptr)) FailStartup(E_FAIL);
}

void CStreamPlayer::EndThread() {
  if (m_bThreadEnded || !m_hThread) return;
  m_bThreadEnded = true;
  // Fails only when the thread has already ended; the wait then returns at once.
  PostThreadMessage(WM_QUIT, 0, 0);
  WaitForSingleObject(m_hThread, INFINITE);
}

BOOL CStreamPlayer::FailStartup(HRESULT hr) {
  m_hrStartup = FAILED(hr) ? hr : E_FAIL;
  return FALSE;
}

BOOL CStreamPlayer::InitInstance() {
  s_hNotifyEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  if (!s_hNotifyEvent) return FailStartup(E_OUTOFMEMORY);

  HRESULT hr = DirectSoundCreate(nullptr, &m_pDevice, nullptr);
  if (FAILED(hr)) return FailStartup(hr);
  // The beat dialog has no window yet at this moment, so the device is given the
  // window that is in the foreground now.
  hr = m_pDevice->SetCooperativeLevel(::GetForegroundWindow(), DSSCL_PRIORITY);
  if (FAILED(hr)) return FailStartup(hr);

  WAVEFORMATEX format;
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 1;
  format.nSamplesPerSec = 44100;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 2;
  format.nAvgBytesPerSec = 88200;
  format.cbSize = 0;
  DSBUFFERDESC desc;
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
  desc.dwBufferBytes = kBufferBytes;
  desc.lpwfxFormat = &format;
  IDirectSoundBuffer* buffer = nullptr;
  hr = m_pDevice->CreateSoundBuffer(&desc, &buffer, nullptr);
  // Without a buffer there will never be a writer: that is a failed start-up too,
  // so that nobody waits for one.
  if (FAILED(hr) || !buffer) return FailStartup(hr);

  auto* writer = new (std::nothrow) CBlockWriter(buffer, kBufferBytes, m_pfnFill, kBlockBytes, this);
  if (!writer) {
    buffer->Release();
    return FailStartup(E_OUTOFMEMORY);
  }
  writer->m_pfnTakeBack = &ForwardTakeBack;
  // Without notifications the writer still plays what Rewind rendered; the thread
  // then only waits for its quit message. The positions are set before the writer
  // is handed over: a buffer already playing would refuse them.
  IDirectSoundNotify* notify = nullptr;
  if (SUCCEEDED(buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify))) && notify) {
    DSBPOSITIONNOTIFY positions[kBufferBytes / kBlockBytes];
    for (ULONG i = 0; i < kBufferBytes / kBlockBytes; ++i) {
      positions[i].dwOffset = kBlockBytes - 1 + kBlockBytes * i;  // the last byte of each block
      positions[i].hEventNotify = s_hNotifyEvent;
    }
    notify->SetNotificationPositions(kBufferBytes / kBlockBytes, positions);
    notify->Release();
  }
  m_pWriter = writer;  // from here on the dialog's thread may use it
  m_hrStartup = S_OK;
  return TRUE;
}

int CStreamPlayer::Run() {
  DWORD timeout = INFINITE;
  DWORD retry = kLostRetryMs;
  for (;;) {
    const DWORD wait = MsgWaitForMultipleObjects(1, &s_hNotifyEvent, FALSE, timeout, QS_ALLEVENTS);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_TIMEOUT) {
      OnWake();
      CBlockWriter* writer = m_pWriter.load();
      const HRESULT hr = writer ? writer->HandleNotification() : CO_E_NOTINITIALIZED;
      if (hr == DSERR_BUFFERLOST) {
        // The output device is away: try again later, waiting longer each time,
        // while still answering quit.
        timeout = retry;
        retry = std::min(retry * 2, kLostRetryMaxMs);
        continue;
      }
      if (FAILED(hr)) return static_cast<int>(hr);
      timeout = INFINITE;
      retry = kLostRetryMs;
    } else if (wait == WAIT_OBJECT_0 + 1) {
      // Every queued message is removed, none dispatched; a quit among them ends
      // the loop once the queue is empty.
      bool quit = false;
      MSG msg;
      while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message == WM_QUIT) quit = true;
      if (quit) return 0;
    } else {
      return static_cast<int>(E_UNEXPECTED);
    }
  }
}

CBlockWriter* CStreamPlayer::WaitForWriter() const {
  for (;;) {
    if (CBlockWriter* writer = m_pWriter.load()) return writer;
    if (FAILED(m_hrStartup.load())) return nullptr;
    Sleep(10);
  }
}

HRESULT CStreamPlayer::Play() {
  CBlockWriter* writer = WaitForWriter();
  if (!writer) return StartupResult();
  const HRESULT hr = writer->Play(0, DSBPLAY_LOOPING);
  // The start waits for the device: the thread's retries bring it back.
  if (hr == DSERR_BUFFERLOST && s_hNotifyEvent) SetEvent(s_hNotifyEvent);
  return hr;
}

HRESULT CStreamPlayer::HearChangeNow() {
  CBlockWriter* writer = m_pWriter.load();
  return writer ? writer->Retake() : S_FALSE;
}

HRESULT CStreamPlayer::Stop() {
  CBlockWriter* writer = m_pWriter.load();
  if (writer && (writer->IsPlaying() || writer->IsStartPending())) return writer->Stop();
  return E_FAIL;
}

CBeatPlayer::CBeatPlayer(CBeatPlayerOwner* pOwner) : CStreamPlayer(&ForwardFill), m_pOwner(pOwner) {
  StartThread();
}

CBeatPlayer::~CBeatPlayer() { EndThread(); }

void CBeatPlayer::FillSamples(SHORT* samples, ULONG count) {
  if (!m_pOwner) return;
  // An error raised by the component on this thread has nobody to show it to; the
  // block keeps what it held, and the next one is asked for as usual.
  try {
    m_pOwner->RenderBeat(samples, count);
  } catch (...) {
  }
}

bool CBeatPlayer::TakeBackSamples(ULONG count) {
  if (!m_pOwner) return false;
  try {
    return m_pOwner->TakeBackBeat(count);
  } catch (...) {
    return false;
  }
}
