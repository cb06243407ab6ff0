#include "mini/metrova/PlayPauseButton.h"

#include "platform/res/resource.h"

IMPLEMENT_DYNAMIC(CPlayPauseButton, CButton)

BEGIN_MESSAGE_MAP(CPlayPauseButton, CButton)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

namespace {

HICON LoadPlayIcon(UINT id) {
  // A private copy at 12 x 12, not the shared icon of LoadIcon.
  return static_cast<HICON>(LoadImage(AfxGetResourceHandle(), MAKEINTRESOURCE(id), IMAGE_ICON,
                                      CPlayPauseButton::kIconSize, CPlayPauseButton::kIconSize, LR_DEFAULTCOLOR));
}

}  // namespace

CPlayPauseButton::CPlayPauseButton() : m_hIconOff(LoadPlayIcon(kIconOff)), m_hIconOn(LoadPlayIcon(kIconOn)) {}

CPlayPauseButton::~CPlayPauseButton() {
  // One button a process: its two pictures are small, and are given back here
  // rather than left to the end of the process.
  if (m_hIconOff) DestroyIcon(m_hIconOff);
  if (m_hIconOn) DestroyIcon(m_hIconOn);
}

void CPlayPauseButton::SetPlaying(bool playing) {
  m_bPlaying = playing;
  if (m_hWnd) RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CPlayPauseButton::DrawItem(LPDRAWITEMSTRUCT dis) {
  HICON icon = m_bPlaying ? m_hIconOn : m_hIconOff;
  // Only a press or release draws the pressed look; any other draw (first paint,
  // uncovering, SetPlaying) shows the released one even while the button is held.
  const bool pressed = (dis->itemAction & ODA_SELECT) && (dis->itemState & ODS_SELECTED);
  const POINT at = pressed ? kPressedAt : kReleasedAt;
  if (icon) ::DrawIconEx(dis->hDC, at.x, at.y, icon, kIconSize, kIconSize, 0, nullptr, DI_NORMAL);
}

BOOL CPlayPauseButton::OnEraseBkgnd(CDC*) { return TRUE; }
