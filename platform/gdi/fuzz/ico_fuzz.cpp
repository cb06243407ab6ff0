// The icon reader on arbitrary bytes: the first two bytes are the size asked for
// (0 for the default), the rest an ICO file image; every image is decoded, the
// icon picked for the size is loaded, scaled to it and drawn.
#include <cstdint>
#include <span>

#include "platform/gdi/gdi.h"
#include "platform/gdi/wingdi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int cx = data[0] % 65, cy = data[1] % 65;
  const std::span<const BYTE> bytes(data + 2, size - 2);
  miniwin::gdi::DecodeIconFile(bytes);
  if (HICON icon = LoadIconFromMemory(bytes, cx, cy)) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP target = CreateCompatibleBitmap(dc, 64, 64);
    HBITMAP old = SelectObject(dc, target);
    DrawIconEx(dc, 0, 0, icon, cx, cy, 0, nullptr, DI_NORMAL);
    SelectObject(dc, old);
    DeleteObject(target);
    DeleteDC(dc);
    DestroyIcon(icon);
  }
  return 0;
}
