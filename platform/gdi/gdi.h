// The C++ side of the drawing layer: what the window layer and the resource layer
// call besides the Windows-shaped functions of wingdi.h.
//
// The window layer composes each top-level window in a Surface it owns and draws
// into it through DCs made here: "the DC of window W" is a DC over the top-level
// backbuffer with its origin at W's client (or window) origin and its clip set to
// W's visible area minus the children that clip. BeginPaint narrows that clip
// further to the update region. All coordinates of this header are surface
// coordinates unless said otherwise.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/gdi/surface.h"
#include "platform/gdi/wingdi.h"

namespace miniwin::gdi {

// A DC that draws into `surface`: logical (0, 0) lands on `origin`; drawing stays
// inside `clip` (nullptr: the whole surface) and inside the surface. Release it with
// DeleteDC. Bitmaps cannot be selected into it.
HDC CreateSurfaceDC(std::shared_ptr<Surface> surface, POINT origin, const Region* clip);
// The screen's device pixels per logical pixel (1 to 3), set by the window layer
// from the desktop's scale: memory DCs made without a DC, and pictures loaded from
// resources, follow it.
void SetScreenScale(int scale);
int ScreenScale();
// Device pixels per logical pixel of what a DC draws on (1 for an unknown DC).
int GetDCScale(HDC hdc);
// Fills a rectangle given in device pixels from the DC's logical origin (logical
// (x, y) is device (x * scale, y * scale)), clipped as every drawing call is: for
// shapes finer than a logical pixel, such as the slanted edges of a small arrow.
BOOL FillDevicePixels(HDC hdc, const RECT& r, COLORREF color);
BOOL SetSurfaceDCOrigin(HDC hdc, POINT origin);
BOOL SetSurfaceDCClip(HDC hdc, const Region* clip);
// Points the DC at another surface (a backbuffer that was reallocated on resize).
BOOL SetSurfaceDCTarget(HDC hdc, std::shared_ptr<Surface> surface);

// The surface a DC draws into (for a memory DC, its selected bitmap's), or nullptr.
std::shared_ptr<Surface> GetDCSurface(HDC hdc);
std::shared_ptr<Surface> GetBitmapSurface(HBITMAP bmp);
// A bitmap object over an existing surface; drawing into the bitmap changes it.
HBITMAP CreateBitmapOverSurface(std::shared_ptr<Surface> surface);
// A solid brush that DeleteObject leaves alone, like a stock brush (system colours).
HBRUSH CreatePermanentBrush(COLORREF color);
// Where FillRect and FrameRect look up a brush given as a system colour index + 1,
// as window classes store their background ("(HBRUSH)(COLOR_BTNFACE + 1)"). The
// window layer, which owns the system colours, installs it.
using SystemColorSource = COLORREF (*)(int index);
void SetSystemColorSource(SystemColorSource source);
// A copy of a region object's rectangles.
std::optional<Region> GetRegion(HRGN rgn);

// The font file the font would be drawn from now, and the family it was matched to
// (after falling back when the requested face is not installed).
struct FontMatch {
  std::string file;
  std::string family;
  bool fallback = false;
};
std::optional<FontMatch> MatchFont(HFONT font);

// Decoded picture: XRGB pixels, rows top to bottom.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};
// BMP file image or packed DIB. On failure `error` (when given) says what is wrong.
std::optional<Image> DecodeBitmap(std::span<const BYTE> bytes, std::string* error = nullptr);

// One icon image: colour with alpha (0xAARRGGBB) and the AND mask (1 = screen shows
// through, or is inverted where the colour is not black). `hasAlpha` marks a 32-bit
// image whose alpha channel is used instead of the mask.
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;
  std::vector<std::uint8_t> mask;
  bool hasAlpha = false;
  int bitCount = 0;
};
// Every image of an ICO file image, in file order; entries that cannot be decoded
// (PNG-compressed or damaged ones) are skipped. Empty with `error` set when the
// directory itself is bad.
std::vector<IconImage> DecodeIconFile(std::span<const BYTE> bytes, std::string* error = nullptr);
std::optional<IconImage> DecodeIconImage(std::span<const BYTE> bytes, std::string* error = nullptr);
// Every size an icon holds as 0xAARRGGBB with straight alpha (a mask's transparent
// pixels at alpha 0), smallest first: each size of the icon file it was loaded from
// (the image with the most colours), or its one image for an icon made otherwise.
// Empty for a bad handle.
std::vector<IconImage> GetIconSizes(HICON icon);
// Index of the image LoadIconFromMemory would pick for cx × cy (0 → default size).
int PickIconImage(const std::vector<IconImage>& images, int cx, int cy);

}  // namespace miniwin::gdi
