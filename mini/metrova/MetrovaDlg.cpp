#include "mini/metrova/MetrovaDlg.h"

#include <new>

#include "platform/res/resource.h"

bool s_bPlaying = false;

namespace {

// Posted by the initialisation, so the notice of a silent program comes after the
// window has appeared.
constexpr UINT WM_SHOW_SILENT_REASON = WM_APP + 1;

}  // namespace

IMPLEMENT_DYNAMIC(CMetrovaDlg, CMiniDlg)

BEGIN_MESSAGE_MAP(CMetrovaDlg, CMiniDlg)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_BN_CLICKED(CMetrovaDlg::kPlayButton, OnPlayPause)
// With TTF_IDISHWND the tool is a window handle, so every number is accepted.
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXT, 0, 0xFFFFFFFFu, OnToolTipText)
ON_CBN_SELCHANGE(CMetrovaDlg::kMeasureList, OnMeasureChange)
ON_EN_KILLFOCUS(CMetrovaDlg::kTempoBox, OnTempoKillFocus)
ON_NOTIFY(UDN_DELTAPOS, CMetrovaDlg::kTempoSpin, OnTempoSpin)
ON_WM_ERASEBKGND()
ON_WM_HSCROLL()
ON_WM_HELPINFO()
ON_MESSAGE(WM_SHOW_SILENT_REASON, OnShowSilentReason)
END_MESSAGE_MAP()

CMetrovaDlg::CMetrovaDlg(CWnd* parent) : CMiniDlg(IDD, parent) {
  // A new dialog has a new player, which is not playing.
  s_bPlaying = false;
  m_hIcon = ::LoadIcon(AfxGetResourceHandle(), MAKEINTRESOURCE(kAppIcon));
  m_bmpBackground.LoadBitmap(kBackground);
  // The player's thread starts now, before the window exists; the initialisation
  // waits for its writer.
  m_pPlayer = new (std::nothrow) CBeatPlayer(this);
}

CMetrovaDlg::~CMetrovaDlg() {
  // The player's thread renders through m_metronome: it ends before any member goes.
  delete m_pPlayer;
  m_pPlayer = nullptr;
}

void CMetrovaDlg::DoDataExchange(CDataExchange* dx) {
  CMiniDlg::DoDataExchange(dx);
  DDX_Control(dx, kPlayButton, m_btnPlay);
  DDX_Control(dx, kMeasureList, m_cboMeasure);
  DDX_Control(dx, kTempoBox, m_edtTempo);
  DDX_Control(dx, kTempoSpin, m_spnTempo);
  DDX_Text(dx, kTempoBox, m_nTempo);
  DDX_CBIndex(dx, kMeasureList, m_nMeasureIndex);
  DDX_Control(dx, kVolumeSlider, m_sldVolume);
}

void CMetrovaDlg::CreateComponent() {
  std::lock_guard<std::mutex> lock(m_componentLock);
  m_metronome.Create();
}

BOOL CMetrovaDlg::OnInitDialog() {
  CMiniDlg::OnInitDialog();
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);

  CreateComponent();
  LoadSettings();
  EnableToolTips(TRUE);
  SetWindowText(u"Metrova by Halvern, Inc.");

  if (m_metronome.IsEmpty())
    m_strSilentReason = u"Metrova cannot make a sound: its sound component (sonarix.Metronome.1) is not installed.";
  if (m_pPlayer) {
    // Returns null, instead of waiting for ever, when the player could not start.
    if (CBlockWriter* writer = m_pPlayer->WaitForWriter()) writer->Rewind();
    else if (m_strSilentReason.IsEmpty())
      m_strSilentReason = u"Metrova cannot make a sound: no sound output device could be opened.";
  }
  if (!m_strSilentReason.IsEmpty()) PostMessage(WM_SHOW_SILENT_REASON);

  m_sldVolume.SetRange(0, 32767, FALSE);
  m_sldVolume.SetPos(kInitialVolume);
  m_sldVolume.SetLineSize(100);
  m_sldVolume.SetPageSize(1000);
  return TRUE;
}

void CMetrovaDlg::LoadSettings() {
  // Without a component the read leaves the tempo alone: it starts at a tempo the
  // box can show rather than at a number the component never had.
  LONG tempo = static_cast<LONG>(kTempoWithoutComponent);
  m_metronome.GetBeatsPerMinute(&tempo);
  m_nTempo = static_cast<UINT>(tempo);
  m_spnTempo.SetRange32(kMinTempo, kMaxTempo);
  m_edtTempo.SetLimitText(3);
  UpdateData(FALSE);
}

LRESULT CMetrovaDlg::OnShowSilentReason(WPARAM, LPARAM) {
  if (!m_strSilentReason.IsEmpty()) AfxMessageBox(m_strSilentReason, MB_OK | MB_ICONWARNING);
  return 0;
}

BOOL CMetrovaDlg::DestroyWindow() {
  // The player's thread renders through the component: it ends first, and the
  // buffer stops, so nothing renders or loops stale samples while the component
  // goes away.
  if (m_pPlayer) {
    m_pPlayer->Stop();
    m_pPlayer->EndThread();
  }
  {
    std::lock_guard<std::mutex> lock(m_componentLock);
    m_metronome.ReleaseDispatch();
  }
  return CMiniDlg::DestroyWindow();
}

void CMetrovaDlg::OnCancel() {
  ShowWindow(SW_HIDE);
  CMiniDlg::OnCancel();
}

void CMetrovaDlg::RenderBeat(SHORT* samples, ULONG count) {
  std::lock_guard<std::mutex> lock(m_componentLock);
  m_metronome.Render(samples, count);
}

bool CMetrovaDlg::TakeBackBeat(ULONG count) {
  std::lock_guard<std::mutex> lock(m_componentLock);
  if (m_metronome.IsEmpty()) return false;
  LONG taken = 0;
  m_metronome.TakeBack(count, &taken);
  return taken == static_cast<LONG>(count);
}

void CMetrovaDlg::HearChangeNow() {
  if (m_pPlayer && s_bPlaying) m_pPlayer->HearChangeNow();
}

BOOL CMetrovaDlg::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && ControlsAttached() &&
      ::GetFocus() == m_edtTempo.m_hWnd) {
    // Enter in the tempo box commits the tempo; it neither toggles playback nor
    // closes the dialog. A rejected text has been answered by the exchange and is
    // replaced by the last accepted tempo.
    TakeControls();
    CommitTempo();
    return TRUE;
  }
  return CMiniDlg::PreTranslateMessage(msg);
}

BOOL CMetrovaDlg::TakeControls() {
  m_bTakingControls = true;
  const BOOL ok = UpdateData(TRUE);
  m_bTakingControls = false;
  return ok;
}

void CMetrovaDlg::CommitTempo() {
  if (m_nTempo < kMinTempo) m_nTempo = kMinTempo;
  if (m_nTempo > kMaxTempo) m_nTempo = kMaxTempo;
  m_metronome.SetBeatsPerMinute(static_cast<LONG>(m_nTempo));
  HearChangeNow();
  UpdateData(FALSE);
}

void CMetrovaDlg::OnTempoKillFocus() {
  // Two losses of focus are not commits: the one of a closing dialog as it hides
  // (an unreadable text is left alone rather than answered in a box over a window
  // that is gone), and the one to the box that answers an unreadable text, which
  // belongs to the exchange already under way.
  if (!ControlsAttached() || !IsWindowVisible() || m_bTakingControls) return;
  if (!TakeControls()) return;
  CommitTempo();
}

void CMetrovaDlg::OnTempoSpin(NMHDR* nmhdr, LRESULT* result) {
  if (!ControlsAttached()) return;
  if (!TakeControls()) {
    *result = 1;  // the box holds no number: no step
    return;
  }
  // The step is applied here rather than by the spin, so that the component gets
  // the stepped tempo at once and the box shows exactly what is heard. A box
  // holding a tempo outside the bounds steps from the nearest bound; a step past
  // an end wraps to the other end.
  const auto* step = reinterpret_cast<const NMUPDOWN*>(nmhdr);
  long long tempo = m_nTempo < kMinTempo ? kMinTempo : m_nTempo > kMaxTempo ? kMaxTempo : m_nTempo;
  tempo += step->iDelta;
  if (tempo > static_cast<long long>(kMaxTempo)) tempo = kMinTempo;
  else if (tempo < static_cast<long long>(kMinTempo)) tempo = kMaxTempo;
  m_nTempo = static_cast<UINT>(tempo);
  m_metronome.SetBeatsPerMinute(static_cast<LONG>(m_nTempo));
  HearChangeNow();
  UpdateData(FALSE);
  m_spnTempo.SetPos32(static_cast<int>(m_nTempo));
  *result = 1;  // the spin keeps the position set here
}

void CMetrovaDlg::OnMeasureChange() {
  if (!ControlsAttached()) return;
  if (!TakeControls()) return;
  m_metronome.SetBeatsPerMeasure(static_cast<LONG>(m_nMeasureIndex + 2));
  HearChangeNow();
  UpdateData(FALSE);
}

void CMetrovaDlg::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
  // The slider is the only control that scrolls; every notification carries its
  // position to the component, whatever the code.
  if (bar) {
    const int volume = static_cast<int>(bar->SendMessage(TBM_GETPOS));
    m_metronome.SetVolume(static_cast<ULONG>(volume));
    HearChangeNow();
  }
  CMiniDlg::OnHScroll(code, pos, bar);
}

void CMetrovaDlg::OnPlayPause() {
  bool playing;
  if (!s_bPlaying) {
    // A player that could not start has nothing to play: the button still
    // toggles, silently.
    bool started = true;
    if (m_pPlayer && !FAILED(m_pPlayer->StartupResult())) {
      m_metronome.Restart();
      // While the output device is away the rewind cannot fill the buffer and the
      // start answers DSERR_BUFFERLOST: the player keeps the start and refills
      // and starts the buffer when the device is back, so the button shows
      // playing. Any other failed start leaves the button showing stopped, for
      // nothing will sound.
      if (CBlockWriter* writer = m_pPlayer->GetWriter()) writer->Rewind();
      const HRESULT hr = m_pPlayer->Play();
      started = SUCCEEDED(hr) || hr == DSERR_BUFFERLOST;
    }
    s_bPlaying = started;
    playing = started;
  } else {
    if (m_pPlayer) m_pPlayer->Stop();
    s_bPlaying = false;
    playing = false;
  }
  m_btnPlay.SetPlaying(playing);
  // The button is transparent: the background beneath it is painted again, so
  // one clean picture remains after the pressed one.
  RECT r;
  m_btnPlay.GetWindowRect(&r);
  ScreenToClient(&r);
  InvalidateRect(&r, TRUE);
}

BOOL CMetrovaDlg::OnToolTipText(UINT, NMHDR* nmhdr, LRESULT* result) {
  auto* info = reinterpret_cast<TOOLTIPTEXTW*>(nmhdr);
  if (!(info->uFlags & TTF_IDISHWND)) return FALSE;
  const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(nmhdr->idFrom));
  if (id == 0) return FALSE;
  // A control without a string of its number (the spin) shows no tip.
  const int length = ::LoadString(AfxGetResourceHandle(), static_cast<UINT>(id), info->szText,
                                  static_cast<int>(sizeof info->szText / sizeof info->szText[0]));
  if (length <= 0) return FALSE;
  info->lpszText = info->szText;
  *result = 0;
  return TRUE;
}

BOOL CMetrovaDlg::OnEraseBkgnd(CDC* dc) {
  CDC memory;
  memory.CreateCompatibleDC(dc);
  CBitmap* old = memory.SelectObject(&m_bmpBackground);
  dc->BitBlt(0, 0, kBackgroundWidth, kBackgroundHeight, &memory, 0, 0, SRCCOPY);
  memory.SelectObject(old);
  return TRUE;
}

void CMetrovaDlg::OnPaint() {
  if (IsIconic()) {
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    const int cx = ::GetSystemMetrics(SM_CXICON), cy = ::GetSystemMetrics(SM_CYICON);
    RECT client;
    GetClientRect(&client);
    const int x = (client.right - client.left - cx + 1) / 2, y = (client.bottom - client.top - cy + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
  } else {
    CMiniDlg::OnPaint();
  }
}

HCURSOR CMetrovaDlg::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(m_hIcon); }
