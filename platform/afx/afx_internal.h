// What the framework's own files share and the programs do not see.
#pragma once

class CWnd;

namespace miniwin::afx::detail {

// Hooks the next window the calling thread creates to `w`, before its first
// message, so that the object answers from WM_NCCREATE on.
void HookNextWindow(CWnd* w);

}  // namespace miniwin::afx::detail
