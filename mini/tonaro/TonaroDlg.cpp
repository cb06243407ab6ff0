#include "mini/tonaro/TonaroDlg.h"

#include <new>

IMPLEMENT_DYNAMIC(CTonaroDlg, CMiniDlg)

BEGIN_MESSAGE_MAP(CTonaroDlg, CMiniDlg)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXT, 0, 0xFFFFFFFFu, OnToolTipText)
ON_WM_SIZE()
ON_CBN_SELCHANGE(kKeyListId, OnKeyChange)
ON_CBN_SELCHANGE(kReferenceListId, OnReferenceChange)
ON_WM_ERASEBKGND()
ON_WM_NCLBUTTONDBLCLK()
ON_WM_LBUTTONDBLCLK()
ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

namespace {

// The design size of the background picture, which is also the client size of
// the dialog at 96 dots per inch.
constexpr int kPictureWidth = 299;
constexpr int kPictureHeight = 154;

}  // namespace

CTonaroDlg::CTonaroDlg(CWnd* parent) : CMiniDlg(IDD_TONARO_DIALOG, parent) {
  m_hIcon = ::LoadIcon(AfxGetResourceHandle(), MAKEINTRESOURCE(kTonaroIconId));
  m_bmpBackground.LoadBitmap(kTonaroBackgroundId);
}

CTonaroDlg::~CTonaroDlg() {
  // A window destroyed without DestroyWindow (never in the program) still leaves
  // no thread running over freed members.
  HaltWorker(m_pWorker, m_workerStop);
  delete m_pDisplay;
  delete[] m_pSamples;
}

void CTonaroDlg::CreateComponents() {
  m_dominantFrequency.Create();
  m_mapFrequencyTo.Create();
}

void CTonaroDlg::DoDataExchange(CDataExchange* dx) {
  CMiniDlg::DoDataExchange(dx);
  DDX_Control(dx, kReferenceListId, m_cboReference);
  DDX_Control(dx, kKeyListId, m_cboKey);
  DDX_CBIndex(dx, kReferenceListId, m_nReferenceIndex);
  DDX_CBIndex(dx, kKeyListId, m_nKeyIndex);
}

BOOL CTonaroDlg::OnInitDialog() {
  CMiniDlg::OnInitDialog();
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  CreateComponents();
  EnableToolTips(TRUE);

  m_pDisplay = new (std::nothrow) CTunerDisplay;
  if (m_pDisplay) {
    m_pDisplay->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, CRect(0, 0, 0, 0), this,
                       kTunerDisplayId);
    CRect client;
    GetClientRect(&client);
    PlaceDisplay(client.Width(), client.Height());
  }
  LoadSettings();

  m_pWorker = AfxBeginThread(AnalysisThreadProc, static_cast<CObject*>(this), THREAD_PRIORITY_NORMAL, 0,
                             CREATE_SUSPENDED);
  if (m_pDisplay) m_pDisplay->Reset();
  if (m_pWorker) {
    delete s_pCapture;
    s_pCapture = new CAudioCapture;
    // Without a block size (no component) the buffer would be empty: Init fails
    // and the worker stays suspended, the display idle.
    if (s_pCapture->Init(1, 4 * m_nBlockSize, GUID_NULL) >= 0 && s_pCapture->Start() == 0) m_pWorker->ResumeThread();
  }
  SetWindowText(kTonaroTitle);
  return TRUE;
}

void CTonaroDlg::LoadSettings() {
  // A missing object delivers nothing: the key and reference then select nothing
  // in the lists, and the block size stays 0 so that capture never starts.
  ULONG key = 0;
  m_mapFrequencyTo.GetInstrumentKey(&key);
  m_nKeyIndex = static_cast<int>(key) - 1;
  LONG reference = 0;
  m_mapFrequencyTo.GetReferenceFrequency(&reference);
  m_nReferenceIndex = static_cast<int>(reference) - kLowestReference;
  ULONG blockSize = 0;
  m_dominantFrequency.GetBlockSize(&blockSize);
  m_nBlockSize = blockSize;
  delete[] m_pSamples;
  m_pSamples = m_nBlockSize ? new BYTE[m_nBlockSize]() : nullptr;
  UpdateData(FALSE);
}

UINT CTonaroDlg::AnalysisThreadProc(LPVOID param) {
  auto* object = static_cast<CObject*>(param);
  if (!object || !object->IsKindOf(RUNTIME_CLASS(CTonaroDlg))) return 1;
  auto* dlg = static_cast<CTonaroDlg*>(object);
  RunAnalysisLoop(dlg->m_workerStop, [dlg] {
    if (dlg->m_pWorker) dlg->RunAnalysisCycle();
  });
  return 0;
}

void CTonaroDlg::RunAnalysisCycle() {
  AnalyzeNewestBlock(m_dominantFrequency, m_mapFrequencyTo, s_pCapture, m_pSamples, m_nBlockSize, m_pDisplay);
}

BOOL CTonaroDlg::DestroyWindow() {
  // The worker first: after this nothing runs over what is released below. The
  // halt keeps serving the worker's requests to the display's controls.
  HaltWorker(m_pWorker, m_workerStop);
  if (s_pCapture) {
    s_pCapture->Stop();
    delete s_pCapture;
    s_pCapture = nullptr;
  }
  m_dominantFrequency.ReleaseDispatch();
  m_mapFrequencyTo.ReleaseDispatch();
  delete[] m_pSamples;
  m_pSamples = nullptr;
  if (m_pDisplay) m_pDisplay->DestroyWindow();
  return CMiniDlg::DestroyWindow();
}

void CTonaroDlg::OnCancel() {
  ShowWindow(SW_HIDE);
  CMiniDlg::OnCancel();
}

void CTonaroDlg::OnPaint() {
  if (!IsIconic()) {
    CMiniDlg::OnPaint();
    return;
  }
  CPaintDC dc(this);
  SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
  CRect client;
  GetClientRect(&client);
  int cx = ::GetSystemMetrics(SM_CXICON);
  int cy = ::GetSystemMetrics(SM_CYICON);
  dc.DrawIcon((client.Width() - cx + 1) / 2, (client.Height() - cy + 1) / 2, m_hIcon);
}

BOOL CTonaroDlg::OnToolTipText(UINT, NMHDR* header, LRESULT*) {
  auto* info = reinterpret_cast<TOOLTIPTEXT*>(header);
  if (!(info->uFlags & TTF_IDISHWND)) return FALSE;
  int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(header->idFrom));
  if (id == 0) return FALSE;
  info->lpszText = const_cast<LPWSTR>(MAKEINTRESOURCE(id));
  info->hinst = AfxGetResourceHandle();
  return TRUE;
}

void CTonaroDlg::PlaceDisplay(int cx, int cy) {
  if (m_pDisplay && m_pDisplay->m_hWnd) m_pDisplay->SetWindowPos(nullptr, 5, 48, cx - 10, cy - 52, SWP_NOZORDER);
}

void CTonaroDlg::OnSize(UINT type, int cx, int cy) {
  CMiniDlg::OnSize(type, cx, cy);
  // Restored by anything but our own double-click (the stay-on-top button shows a
  // maximised dialog restored), the dialog leaves the large view too: its lamps,
  // its background and the screen saver's hold follow the window's real state.
  if (type == SIZE_RESTORED && m_pDisplay && m_pDisplay->m_bMaximized) {
    m_pDisplay->m_bMaximized = false;
    if (m_pDisplay->m_hWnd) m_pDisplay->PostMessage(WM_DISPLAY_REFRESH, 0, 0);
    Invalidate();
  }
  PlaceDisplay(cx, cy);
}

void CTonaroDlg::OnKeyChange() {
  if (UpdateData(TRUE)) m_mapFrequencyTo.SetInstrumentKey(static_cast<ULONG>(m_nKeyIndex + 1));
}

void CTonaroDlg::OnReferenceChange() {
  if (UpdateData(TRUE)) m_mapFrequencyTo.SetReferenceFrequency(m_nReferenceIndex + kLowestReference);
}

BOOL CTonaroDlg::OnEraseBkgnd(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  if (m_pDisplay && m_pDisplay->m_bMaximized) {
    // The maximised view: a plain face, and the title in a box at the top centre.
    CBrush face(::GetSysColor(COLOR_3DFACE));
    CBrush* oldBrush = dc->SelectObject(&face);
    dc->Rectangle(&client);
    dc->SelectObject(oldBrush);
    const int middle = client.Width() / 2;
    dc->Rectangle(middle - 100, 3, middle + 100, 23);
    CRect title(middle - 100, 5, middle + 100, 23);
    dc->DrawText(kTonaroTitle, -1, &title, DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    return TRUE;
  }
  CDC picture;
  picture.CreateCompatibleDC(dc);
  CBitmap* old = picture.SelectObject(&m_bmpBackground);
  dc->BitBlt(0, 0, kPictureWidth, kPictureHeight, &picture, 0, 0, SRCCOPY);
  // A window larger than its picture continues the picture's last column to the
  // right (the title band and the body run on) and its last row downward, rather
  // than showing whatever lies beyond the picture.
  if (client.Width() > kPictureWidth)
    ::StretchBlt(dc->m_hDC, kPictureWidth, 0, client.Width() - kPictureWidth, kPictureHeight, picture.m_hDC,
                 kPictureWidth - 1, 0, 1, kPictureHeight, SRCCOPY);
  if (client.Height() > kPictureHeight)
    ::StretchBlt(dc->m_hDC, 0, kPictureHeight, client.Width(), client.Height() - kPictureHeight, dc->m_hDC, 0,
                 kPictureHeight - 1, client.Width(), 1, SRCCOPY);
  picture.SelectObject(old);
  return TRUE;
}

void CTonaroDlg::Maximize() {
  if (m_pDisplay) m_pDisplay->m_bMaximized = true;
  ShowWindow(SW_MAXIMIZE);
  SetForegroundWindow();
}

void CTonaroDlg::Restore() {
  ShowWindow(SW_RESTORE);
  if (m_pDisplay) m_pDisplay->m_bMaximized = false;
}

void CTonaroDlg::OnNcLButtonDblClk(UINT, CPoint) {
  WINDOWPLACEMENT placement;
  GetWindowPlacement(&placement);
  if (placement.showCmd == SW_SHOWMAXIMIZED)
    Restore();
  else
    Maximize();
  // The lamps take the pictures of the new view at once, not only with the next
  // reading: without capture no reading ever comes.
  if (m_pDisplay && m_pDisplay->m_hWnd) m_pDisplay->PostMessage(WM_DISPLAY_REFRESH, 0, 0);
  RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void CTonaroDlg::OnLButtonDblClk(UINT, CPoint) {
  if (IsZoomed()) {
    if (m_pDisplay) m_pDisplay->m_bMaximized = false;
    ShowWindow(SW_RESTORE);
    if (m_pDisplay && m_pDisplay->m_hWnd) m_pDisplay->PostMessage(WM_DISPLAY_REFRESH, 0, 0);
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  }
  Default();
}

void CTonaroDlg::OnSysCommand(UINT id, LPARAM param) {
  // Swallowing the screen saver's offer keeps it from starting over the tuner
  // while it fills the screen on a music stand.
  if ((id & 0xFFF0) == SC_SCREENSAVE && m_pDisplay && m_pDisplay->m_bMaximized) return;
  CMiniDlg::OnSysCommand(id, param);
}
