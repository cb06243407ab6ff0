// What the window layer offers around painting besides the Windows-shaped calls:
// the composed pixels of any window, for tests and screenshots.
#pragma once

#include <cstdint>

#include "platform/base/windef.h"

namespace miniwin::user {

// The composed pixel (0x00RRGGBB) of a window at a point in window coordinates,
// read from its top-level backbuffer; 0 outside the window.
std::uint32_t WindowPixel(HWND hWnd, int x, int y);

}  // namespace miniwin::user
