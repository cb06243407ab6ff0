// Delivers queued messages to a dialog created modeless in a test, the way the
// modal loop does: each window on the way up to the dialog may take a message in
// PreTranslateMessage first, and what none takes is translated and dispatched.
#pragma once

#include "platform/afx/afxwin.h"

inline void PumpLikeTheModalLoop(const CWnd* dialog) {
  MSG msg;
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    bool taken = false;
    for (HWND h = msg.hwnd; h && !taken; h = (::GetWindowLong(h, GWL_STYLE) & WS_CHILD) ? ::GetParent(h) : nullptr) {
      if (CWnd* w = CWnd::FromHandlePermanent(h)) taken = w->PreTranslateMessage(&msg) != FALSE;
      if (dialog && h == dialog->m_hWnd) break;
    }
    if (!taken) {
      ::TranslateMessage(&msg);
      ::DispatchMessage(&msg);
    }
  }
}
