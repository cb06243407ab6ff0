// The beat program's streaming player: a thread of its own opens the default
// output device, creates a looping half-second buffer with ten position
// notifications, and on each notification has the block just played rendered
// anew, 450 ms before it is heard again.
#pragma once

#include <atomic>

#include "mini/metrova/BufferSet.h"
#include "platform/afx/afxwin.h"

// Signalled by the buffer's ten notifications; made by the player's start-up and
// closed by its destructor. One player per process.
extern HANDLE s_hNotifyEvent;

// The fill function of every player: forwards to the player given as user pointer.
void ForwardFill(SHORT* samples, ULONG count, void* user);

class CStreamPlayer : public CWinThread {
 public:
  static constexpr ULONG kBufferBytes = 44100;  // half a second
  static constexpr ULONG kBlockBytes = 4410;    // 50 ms, a tenth of the buffer
  // While the output device is away the thread retries after kLostRetryMs, and
  // doubles the wait after each failed attempt up to kLostRetryMaxMs: a device
  // that stays away costs next to nothing, one that returns plays again within
  // about a second.
  static constexpr DWORD kLostRetryMs = 50;
  static constexpr DWORD kLostRetryMaxMs = 1000;

  explicit CStreamPlayer(FillSamplesFn pfnFill);
  ~CStreamPlayer() override;

  BOOL InitInstance() override;
  int Run() override;
  // Stops the buffer where it is; E_FAIL when it is not playing.
  virtual HRESULT Stop();
  // Waits for the writer, then starts looping playback. When the start-up failed
  // it returns the start-up's failure instead of waiting for ever. While the
  // output device is away it returns DSERR_BUFFERLOST, and the start is kept: the
  // thread starts the buffer as soon as the device is back (unless Stop comes
  // first).
  virtual HRESULT Play();
  virtual void FillSamples(SHORT* samples, ULONG count) = 0;
  // Undoes the last `count` samples FillSamples wrote, so that the next call writes
  // them again; false when the source cannot (the writer then keeps what it has).
  virtual bool TakeBackSamples(ULONG count) {
    (void)count;
    return false;
  }
  // A setting of the source changed: every block after the one being played is
  // rendered again, so the change is heard from the next block on.
  HRESULT HearChangeNow();

  // The writer once the start-up has made it; null before, and for good when the
  // start-up failed.
  CBlockWriter* GetWriter() const { return m_pWriter.load(); }
  // Waits, checking every 10 ms, until the writer exists or the start-up has
  // failed; returns the writer or null.
  CBlockWriter* WaitForWriter() const;
  // S_FALSE while the start-up runs, S_OK after it, or the failure that ended it.
  HRESULT StartupResult() const { return m_hrStartup.load(); }
  // Asks the thread to quit and waits for its end; afterwards no notification is
  // handled and nothing is rendered on the player's thread. The owner calls it
  // before it releases what FillSamples renders with; the most-derived destructor
  // calls it first, while FillSamples can still reach the derived part, and the
  // base destructor again (then it does nothing) before releasing anything the
  // thread uses. Called on the owner's thread only.
  void EndThread();

  IDirectSound* m_pDevice = nullptr;
  std::atomic<CBlockWriter*> m_pWriter{nullptr};  // set on the player's thread, read on the dialog's
  FillSamplesFn m_pfnFill;

 protected:
  // Starts the thread. Called by the most-derived constructor once the object is
  // whole, so the thread never sees a half-built player.
  void StartThread();
  // Runs on the player's thread at every wake-up, before the refill. A test holds
  // the thread here to stand for a thread the OS kept off the CPU.
  virtual void OnWake() {}

  DECLARE_MESSAGE_MAP()

 private:
  BOOL FailStartup(HRESULT hr);

  std::atomic<HRESULT> m_hrStartup{S_FALSE};
  bool m_bThreadEnded = false;
};

// What a beat player needs from the window that owns it.
class CBeatPlayerOwner {
 public:
  // Renders `count` samples of the click track into `samples`, on the player's
  // thread; leaves them as they are when there is nothing to render with. Only
  // asked for once playback has been started from the owner's window, never while
  // the owner is still being constructed. (A player that cannot start reports it
  // through StartupResult, not through the owner: its thread may fail while the
  // owner's constructors still run, when no call into the owner is safe.)
  virtual void RenderBeat(SHORT* samples, ULONG count) = 0;
  // Undoes the last `count` samples rendered, on the player's or the owner's
  // thread; false when it cannot.
  virtual bool TakeBackBeat(ULONG count) {
    (void)count;
    return false;
  }

 protected:
  ~CBeatPlayerOwner() = default;
};

class CBeatPlayer : public CStreamPlayer {
 public:
  explicit CBeatPlayer(CBeatPlayerOwner* pOwner);
  ~CBeatPlayer() override;
  void FillSamples(SHORT* samples, ULONG count) override;
  bool TakeBackSamples(ULONG count) override;

  CBeatPlayerOwner* m_pOwner;  // not owned
};
