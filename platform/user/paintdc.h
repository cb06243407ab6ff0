// The seam between the window layer and the drawing library. The layer composes
// every top-level window into a 32-bit backbuffer; painting hands out drawing
// contexts over that backbuffer with the window's origin and a clip rectangle.
// The drawing library installs its own bridge; until then the layer's own minimal
// contexts serve (they can fill system-colour brushes and nothing else).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/windef.h"

namespace miniwin::user {

// 32-bit pixels 0xAARRGGBB, rows top down.
struct Surface {
  std::uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // in pixels
};

struct DcBridge {
  // A context whose logical (0, 0) is surface point origin, drawing only inside
  // clip (surface coordinates).
  HDC (*open)(const Surface& surface, POINT origin, const RECT& clip) = nullptr;
  void (*close)(HDC hdc) = nullptr;
  // Fills a rectangle in logical coordinates with a brush; system-colour brushes
  // are (HBRUSH)(COLOR_x + 1).
  void (*fill)(HDC hdc, const RECT& rect, HBRUSH brush) = nullptr;
  // Draws one line of text centred in a rectangle in logical coordinates.
  void (*text)(HDC hdc, const std::u16string& text, const RECT& rect, COLORREF color) = nullptr;
  // The pixels of an icon at a size, 0xAARRGGBB with straight alpha; false if unknown.
  bool (*iconPixels)(HICON icon, int size, std::vector<std::uint32_t>* pixels) = nullptr;
};

void SetDcBridge(const DcBridge& bridge);
const DcBridge& GetDcBridge();

// What a context of the layer's own bridge draws on.
struct DcView {
  Surface surface;
  POINT origin{};
  RECT clip{};
};
bool ViewOfDc(HDC hdc, DcView* view);

// The composed pixels of a window (its part of the top-level backbuffer), for tests
// and screenshots: 0 outside the window.
std::uint32_t WindowPixel(HWND hWnd, int x, int y);

}  // namespace miniwin::user
