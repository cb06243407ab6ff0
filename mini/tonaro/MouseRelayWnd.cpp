#include "mini/tonaro/MouseRelayWnd.h"

#include <cmath>

IMPLEMENT_DYNAMIC(CMouseRelayWnd, CWnd)

BEGIN_MESSAGE_MAP(CMouseRelayWnd, CWnd)
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONDBLCLK()
END_MESSAGE_MAP()

TunerLamp LampForDeviation(float x, bool noteShown) {
  // Each boundary belongs to the lamp farther from the centre.
  if (x >= 3) {
    if (x >= 25) return kSharp4;
    if (x >= 12) return kSharp3;
    if (x >= 6) return kSharp2;
    return kSharp1;
  }
  if (x <= -3) {
    if (x <= -25) return kFlat4;
    if (x <= -12) return kFlat3;
    if (x <= -6) return kFlat2;
    return kFlat1;
  }
  return noteShown ? kCenter : kLampCount;
}

int CMouseRelayWnd::SetReading(LPCWSTR frequencyText, LPCWSTR noteText, float deviation) {
  if (!frequencyText || !noteText) return 0;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!(m_strFrequency == frequencyText)) {
      m_strFrequency = frequencyText;
      m_bFrequencyChanged = true;
    }
    if (!(m_strNote == noteText)) {
      m_strNote = noteText;
      m_bNoteChanged = true;
    }
    // A deviation that is not a number carries no reading of its own; it counts as
    // in tune rather than reaching the integer conversion below.
    float clamped = std::isnan(deviation) ? 0.0f : deviation;
    if (clamped > 50) clamped = 50;
    if (clamped < -50) clamped = -50;
    // Lamps and text depend only on the whole-number part, so a change within one
    // whole number is dropped; 0 always passes, so a reset and the first reading
    // after it are both shown.
    if (static_cast<int>(clamped) != static_cast<int>(m_fDeviation) || clamped == 0 || m_fDeviation == 0) {
      m_fDeviation = clamped;
      m_bDeviationChanged = true;
    }
  }
  if (!m_hWnd) return 1;
  return PostMessage(WM_DISPLAY_REFRESH, 0, 0);
}

std::array<UINT, kLampCount> CMouseRelayWnd::OffPictures() const {
  std::array<UINT, kLampCount> pictures{};
  bool maximized = m_bMaximized.load();
  for (int i = 0; i < kLampCount; ++i) pictures[i] = maximized ? kLampPictures[i].maxOff : kLampPictures[i].off;
  return pictures;
}

void CMouseRelayWnd::UpdateIndicators() {
  int whole = static_cast<int>(m_fDeviation);
  m_strDeviation.Format(whole > 0 ? u"+%d%%" : u"%d%%", whole);
  m_nLampPicture = OffPictures();
  bool noteShown = !m_strNote.IsEmpty() && !(m_strNote == u"-");
  TunerLamp lit = LampForDeviation(m_fDeviation, noteShown);
  if (lit == kLampCount) {
    m_strDeviation.Empty();
    return;
  }
  m_nLampPicture[lit] = m_bMaximized.load() ? kLampPictures[lit].maxOn : kLampPictures[lit].on;
}

BOOL CMouseRelayWnd::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CWnd::PreCreateWindow(cs)) return FALSE;
  cs.style &= ~static_cast<LONG>(WS_BORDER);
  // Double-clicks must reach the panel so that it can hand them to the dialog.
  cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, ::LoadCursor(nullptr, IDC_ARROW),
                                     ::GetSysColorBrush(COLOR_BTNFACE), nullptr);
  return TRUE;
}

void CMouseRelayWnd::OnRelayMouse(UINT message, UINT keys, CPoint point) {
  CWnd* parent = GetParent();
  if (parent) {
    POINT screen = point;
    ClientToScreen(&screen);
    POINT p = screen;
    parent->ScreenToClient(&p);
    parent->SendMessage(message, keys, MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
    // A press where the dialog's own background would drag the window drags it
    // here too: the dialog is asked what lies at the point, as if the panel were
    // not there, and a caption answer starts the move. A double-click's second
    // press arrives as a double-click and starts none.
    if (message == WM_LBUTTONDOWN && parent->m_hWnd && !parent->IsZoomed()) {
      const LPARAM at = MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y));
      if (parent->SendMessage(WM_NCHITTEST, 0, at) == HTCAPTION) parent->SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, at);
    }
  }
  Default();
}
