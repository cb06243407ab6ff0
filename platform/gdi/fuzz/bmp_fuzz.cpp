// The bitmap reader on arbitrary bytes: a BMP file image or a packed DIB, decoded,
// then loaded as a bitmap and drawn.
#include <cstdint>
#include <span>

#include "platform/gdi/gdi.h"
#include "platform/gdi/wingdi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const BYTE> bytes(data, size);
  miniwin::gdi::DecodeBitmap(bytes);
  if (HBITMAP bmp = LoadBitmapFromMemory(bytes)) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP old = SelectObject(dc, bmp);
    GetPixel(dc, 0, 0);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bmp);
  }
  return 0;
}
