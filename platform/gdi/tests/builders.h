// Test helpers: BMP and ICO images built byte by byte, and a memory DC over a
// fresh bitmap.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/gdi.h"

namespace gditest {

inline void Put16(std::vector<BYTE>& b, std::uint32_t v) {
  b.push_back(static_cast<BYTE>(v));
  b.push_back(static_cast<BYTE>(v >> 8));
}
inline void Put32(std::vector<BYTE>& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline void Set32(std::vector<BYTE>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<BYTE>(v >> (8 * i));
}

// A BITMAPINFOHEADER (height as stored), then the palette.
inline void PutInfoHeader(std::vector<BYTE>& b, int w, int h, int bpp, std::uint32_t sizeImage,
                          const std::vector<std::uint32_t>& palette) {
  Put32(b, 40);
  Put32(b, static_cast<std::uint32_t>(w));
  Put32(b, static_cast<std::uint32_t>(h));
  Put16(b, 1);
  Put16(b, static_cast<std::uint32_t>(bpp));
  Put32(b, 0);  // BI_RGB
  Put32(b, sizeImage);
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, static_cast<std::uint32_t>(palette.size()));
  Put32(b, 0);
  for (std::uint32_t c : palette) Put32(b, c);  // XRGB is B, G, R, 0 in memory
}

inline std::size_t RowBytes(int w, int bpp) { return ((static_cast<std::size_t>(w) * bpp + 31) / 32) * 4; }

// Pixel rows of an image given as palette indices (bpp <= 8) or XRGB values.
inline std::vector<BYTE> PackRows(int w, int h, int bpp, bool topDown, const std::vector<std::uint32_t>& px) {
  std::vector<BYTE> out;
  std::size_t stride = RowBytes(w, bpp);
  for (int row = 0; row < h; ++row) {
    int y = topDown ? row : h - 1 - row;
    std::vector<BYTE> line(stride, 0);
    for (int x = 0; x < w; ++x) {
      std::uint32_t v = px[static_cast<std::size_t>(y) * w + x];
      if (bpp == 24) {
        line[3 * x] = static_cast<BYTE>(v);
        line[3 * x + 1] = static_cast<BYTE>(v >> 8);
        line[3 * x + 2] = static_cast<BYTE>(v >> 16);
      } else if (bpp == 32) {
        for (int k = 0; k < 4; ++k) line[4 * x + k] = static_cast<BYTE>(v >> (8 * k));
      } else {
        std::size_t bit = static_cast<std::size_t>(x) * bpp;
        line[bit / 8] |= static_cast<BYTE>(v << (8 - bpp - bit % 8));
      }
    }
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

// A .bmp file (withFileHeader) or a packed DIB as a bitmap resource holds it.
inline std::vector<BYTE> MakeBmp(int w, int h, int bpp, bool topDown, const std::vector<std::uint32_t>& px,
                                 const std::vector<std::uint32_t>& palette, bool withFileHeader = true) {
  std::vector<BYTE> rows = PackRows(w, h, bpp, topDown, px);
  std::vector<BYTE> dib;
  PutInfoHeader(dib, w, topDown ? -h : h, bpp, static_cast<std::uint32_t>(rows.size()), palette);
  std::size_t headerBytes = dib.size();
  dib.insert(dib.end(), rows.begin(), rows.end());
  if (!withFileHeader) return dib;
  std::vector<BYTE> file;
  Put16(file, 0x4D42);
  Put32(file, static_cast<std::uint32_t>(14 + dib.size()));
  Put32(file, 0);
  Put32(file, static_cast<std::uint32_t>(14 + headerBytes));
  file.insert(file.end(), dib.begin(), dib.end());
  return file;
}

// One icon image: colours (indices into `palette` for 8 bpp, 0xAARRGGBB for 32 bpp)
// and the AND mask (1 = transparent), both top to bottom.
struct IcoImage {
  int size;
  int bpp;
  std::vector<std::uint32_t> px;
  std::vector<int> mask;
  std::vector<std::uint32_t> palette;
};

inline std::vector<BYTE> IconDib(const IcoImage& im) {
  std::vector<BYTE> rows = PackRows(im.size, im.size, im.bpp, false, im.px);
  std::vector<std::uint32_t> maskBits(im.mask.begin(), im.mask.end());
  std::vector<BYTE> mask = PackRows(im.size, im.size, 1, false, maskBits);
  std::vector<BYTE> dib;
  PutInfoHeader(dib, im.size, 2 * im.size, im.bpp, 0, im.palette);
  dib.insert(dib.end(), rows.begin(), rows.end());
  dib.insert(dib.end(), mask.begin(), mask.end());
  return dib;
}

inline std::vector<BYTE> MakeIco(const std::vector<IcoImage>& images) {
  std::vector<BYTE> file;
  Put16(file, 0);
  Put16(file, 1);
  Put16(file, static_cast<std::uint32_t>(images.size()));
  std::vector<std::vector<BYTE>> dibs;
  for (const IcoImage& im : images) dibs.push_back(IconDib(im));
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    file.push_back(static_cast<BYTE>(images[i].size));
    file.push_back(static_cast<BYTE>(images[i].size));
    file.push_back(images[i].bpp <= 8 ? static_cast<BYTE>(1 << images[i].bpp) : 0);
    file.push_back(0);
    Put16(file, 1);
    Put16(file, static_cast<std::uint32_t>(images[i].bpp));
    Put32(file, static_cast<std::uint32_t>(dibs[i].size()));
    Put32(file, offset);
    offset += static_cast<std::uint32_t>(dibs[i].size());
  }
  for (const auto& d : dibs) file.insert(file.end(), d.begin(), d.end());
  return file;
}

// A memory DC with a w × h bitmap selected and filled with `fill`; both released
// at the end of the scope.
class MemDc {
 public:
  MemDc(int w, int h, COLORREF fill = RGB(255, 255, 255)) {
    dc_ = CreateCompatibleDC(nullptr);
    bmp_ = CreateCompatibleBitmap(dc_, w, h);
    old_ = SelectObject(dc_, bmp_);
    HBRUSH b = CreateSolidBrush(fill);
    RECT r{0, 0, w, h};
    FillRect(dc_, &r, b);
    DeleteObject(b);
  }
  ~MemDc() {
    SelectObject(dc_, old_);
    DeleteObject(bmp_);
    DeleteDC(dc_);
  }
  MemDc(const MemDc&) = delete;
  MemDc& operator=(const MemDc&) = delete;
  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bmp_; }
  miniwin::gdi::Surface& surface() const { return *miniwin::gdi::GetBitmapSurface(bmp_); }

 private:
  HDC dc_;
  HBITMAP bmp_;
  HBITMAP old_;
};

}  // namespace gditest
