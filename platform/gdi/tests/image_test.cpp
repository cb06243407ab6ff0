// BMP and ICO decoding from bytes, icon choice and icon drawing.
#include <gtest/gtest.h>

#include "platform/gdi/tests/builders.h"

using namespace gditest;
using miniwin::gdi::DecodeBitmap;

namespace {

// A 5 × 3 picture (odd width, so rows are padded) in four colours.
const std::vector<std::uint32_t> kPalette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x123456};
// Indices into kPalette, five per row with the top row first. BMP rows pad to 4 bytes: 5 bytes
// become 8 at 8 bits, 15 become 16 at 24 bits, 3 become 4 at 4 bits.
const std::vector<std::uint32_t> kIndices = {1, 2, 3, 4, 0,  //
                                             0, 1, 2, 3, 4,  //
                                             4, 4, 1, 1, 2};
// Resolves each index through kPalette, giving the top-down pixels every decode must produce.
std::vector<std::uint32_t> Expected() {
  std::vector<std::uint32_t> px;
  for (std::uint32_t i : kIndices) px.push_back(kPalette[i]);
  return px;
}

// bpp picks the pixel format, topDown whether rows are stored top first, and fileHeader whether
// the 14-byte file header precedes the info header.
struct BmpCase {
  int bpp;
  bool topDown;
  bool fileHeader;
};

class GdiBmpDecode : public ::testing::TestWithParam<BmpCase> {};

TEST_P(GdiBmpDecode, DecodesEveryFormatToTheSamePixels) {
  const BmpCase c = GetParam();
  // A 24-bit file has no palette, so it receives the resolved colours; the indexed formats receive
  // indices and palette.
  std::vector<BYTE> bytes = c.bpp == 24 ? MakeBmp(5, 3, 24, c.topDown, Expected(), {}, c.fileHeader)
                                        : MakeBmp(5, 3, c.bpp, c.topDown, kIndices, kPalette, c.fileHeader);
  std::string error;
  auto img = DecodeBitmap(bytes, &error);
  ASSERT_TRUE(img) << error;
  EXPECT_EQ(img->width, 5);
  EXPECT_EQ(img->height, 3);
  EXPECT_EQ(img->pixels, Expected());

  // Every shorter prefix of the data is refused, never read past.
  for (std::size_t n = 0; n < bytes.size(); ++n)
    ASSERT_FALSE(DecodeBitmap(std::span<const BYTE>(bytes.data(), n))) << "accepted " << n << " of " << bytes.size();
}

// Six cases cover both row orders and both header layouts across the 24-, 8- and 4-bit formats.
INSTANTIATE_TEST_SUITE_P(Formats, GdiBmpDecode,
                         ::testing::Values(BmpCase{24, false, true}, BmpCase{24, true, true}, BmpCase{8, false, true},
                                           BmpCase{8, true, false}, BmpCase{4, false, false}, BmpCase{4, true, true}));

TEST(GdiBmpDecode, LoadedBitmapDrawsThroughAMemoryDc) {
  std::vector<BYTE> bytes = MakeBmp(5, 3, 8, false, kIndices, kPalette);
  HBITMAP bmp = LoadBitmapFromMemory(bytes);
  ASSERT_NE(bmp, nullptr);
  BITMAP bm{};
  // GetObject returns the byte count it filled, which equals sizeof(BITMAP) on success.
  ASSERT_EQ(GetObject(bmp, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 5);
  EXPECT_EQ(bm.bmHeight, 3);
  HDC mem = CreateCompatibleDC(nullptr);
  // old is kept so the bitmap can be deselected before DeleteDC; otherwise DeleteObject at 331
  // would fail.
  HBITMAP old = SelectObject(mem, bmp);
  MemDc dst(8, 8, RGB(0, 0, 0));
  BitBlt(dst.dc(), 1, 1, 5, 3, mem, 0, 0, SRCCOPY);
  // Destination (1, 1) takes source (0, 0), index 1, which is 0xFF0000; (5, 2) takes source (4,
  // 1), index 4, which is 0x123456.
  EXPECT_EQ(GetPixel(dst.dc(), 1, 1), RGB(0xFF, 0, 0));
  EXPECT_EQ(GetPixel(dst.dc(), 5, 2), RGB(0x12, 0x34, 0x56));
  SelectObject(mem, old);
  DeleteDC(mem);
  EXPECT_TRUE(DeleteObject(bmp));
}

TEST(GdiBmpDecode, HeadersThatContradictTheDataAreRejected) {
  const std::vector<BYTE> good = MakeBmp(5, 3, 8, false, kIndices, kPalette);
  ASSERT_TRUE(DecodeBitmap(good));
  // Offsets in a file: file header 14, then BITMAPINFOHEADER fields.
  struct Lie {
    const char* what;
    // Byte offset from the start of the file, with the info header starting at 14. For example, 18
    // is the width, 28 the bit count and 46 the colours-used field.
    std::size_t at;
    std::uint32_t value;
    int bytes;
  };
  // Each entry corrupts one field; 0xFFFFFFFB read as a signed 32-bit width is -5.
  const Lie lies[] = {
      {"file size beyond the data", 2, 100000, 4},
      {"pixel offset beyond the data", 10, 100000, 4},
      {"pixel offset inside the palette", 10, 40, 4},
      {"unknown header size", 14, 41, 4},
      {"zero width", 18, 0, 4},
      {"negative width", 18, 0xFFFFFFFB, 4},
      {"huge width", 18, 0x40000000, 4},
      {"huge height", 22, 0x7FFFFFFF, 4},
      {"zero height", 22, 0, 4},
      {"two planes", 26, 2, 2},
      {"7 bits per pixel", 28, 7, 2},
      {"32 bits per pixel with too little data", 28, 32, 2},
      {"RLE8 compression", 30, BI_RLE8, 4},
      {"image size too small", 34, 4, 4},
      {"more colours than 8 bits hold", 46, 257, 4},
      {"palette longer than the data", 46, 200, 4},
  };
  for (const Lie& lie : lies) {
    // Each lie starts from a fresh copy of good, so exactly one field is wrong per check.
    std::vector<BYTE> bad = good;
    if (lie.bytes == 4) {
      Set32(bad, lie.at, lie.value);
    } else {
      // Two-byte fields such as planes and bit count are written low byte first, as Set32 does for
      // four-byte fields.
      bad[lie.at] = static_cast<BYTE>(lie.value);
      bad[lie.at + 1] = static_cast<BYTE>(lie.value >> 8);
    }
    std::string error;
    // Rejection must come with a non-empty error message, and the loading path must refuse the
    // same bytes too.
    EXPECT_FALSE(DecodeBitmap(bad, &error)) << lie.what;
    EXPECT_FALSE(error.empty()) << lie.what;
    EXPECT_EQ(LoadBitmapFromMemory(bad), nullptr) << lie.what;
  }
}

// Icons ------------------------------------------------------------------------

// An 8-bit 4 × 4 icon: column 0 red, column 1 blue, columns 2 and 3 transparent
// (column 2 black under the mask, column 3 white under the mask, which inverts).
IcoImage MaskedIcon() {
  // Fields: size, bits per pixel, pixels, mask, palette. Palette indices 0 to 3 are black, red,
  // blue and white.
  IcoImage im{4, 8, {}, {}, {0x000000, 0xFF0000, 0x0000FF, 0xFFFFFF}};
  for (int y = 0; y < 4; ++y) {
    // Each row uses indices 1, 2, 0, 3 (red, blue, black, white), with mask 1 on the last two
    // columns.
    im.px.insert(im.px.end(), {1, 2, 0, 3});
    im.mask.insert(im.mask.end(), {0, 0, 1, 1});
  }
  return im;
}

// A 32-bit 4 × 4 icon: red at alpha 255, 128, 0 and 64 in its columns.
IcoImage AlphaIcon() {
  IcoImage im{4, 32, {}, {}, {}};
  for (int y = 0; y < 4; ++y) {
    // Pixels are 0xAARRGGBB: red at alpha 0xFF, 0x80, 0x00 and 0x40.
    im.px.insert(im.px.end(), {0xFFFF0000u, 0x80FF0000u, 0x00FF0000u, 0x40FF0000u});
    im.mask.insert(im.mask.end(), {0, 0, 0, 0});  // ignored: the alpha channel is used
  }
  return im;
}

TEST(GdiIcon, DrawIconExComposesMaskAndAlpha) {
  const COLORREF green = RGB(0, 200, 0);
  {
    HICON icon = LoadIconFromMemory(MakeIco({MaskedIcon()}), 4, 4);
    ASSERT_NE(icon, nullptr);
    MemDc m(6, 6, green);
    ASSERT_TRUE(DrawIconEx(m.dc(), 1, 1, icon, 4, 4, 0, nullptr, DI_NORMAL));
    // Drawn at (1, 1), so icon column c lands at x = c + 1. Column 3 is masked white, which XORs
    // green (0, 200, 0) into (255, 55, 255).
    EXPECT_EQ(GetPixel(m.dc(), 1, 2), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(m.dc(), 2, 2), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(m.dc(), 3, 2), green) << "masked black leaves the background";
    EXPECT_EQ(GetPixel(m.dc(), 4, 2), RGB(255, 55, 255)) << "masked white inverts the background";
    EXPECT_EQ(GetPixel(m.dc(), 0, 0), green) << "nothing outside the icon";
    EXPECT_TRUE(DestroyIcon(icon));
    // A second destroy fails because the handle is already stale.
    EXPECT_FALSE(DestroyIcon(icon));
    EXPECT_FALSE(DrawIconEx(m.dc(), 1, 1, icon, 4, 4, 0, nullptr, DI_NORMAL)) << "destroyed icon";
  }
  {
    HICON icon = LoadIconFromMemory(MakeIco({AlphaIcon()}), 4, 4);
    ASSERT_NE(icon, nullptr);
    MemDc m(4, 4, RGB(0, 0, 255));
    // Width and height 0 draw the icon at its own 4 × 4 size.
    ASSERT_TRUE(DrawIconEx(m.dc(), 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(GetPixel(m.dc(), 0, 0), RGB(255, 0, 0));
    // Alpha 128 gives red 255 * 128 / 255 = 128 and blue 255 * 127 / 255 = 127; alpha 64 gives
    // (64, 0, 191), and alpha 0 keeps the blue.
    EXPECT_EQ(GetPixel(m.dc(), 1, 0), RGB(128, 0, 127));
    EXPECT_EQ(GetPixel(m.dc(), 2, 0), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(m.dc(), 3, 0), RGB(64, 0, 191));
    // A flicker-free brush fills the cell before the icon goes on it.
    HBRUSH white = reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    // The white brush fills the cell first, so the alpha-0 column shows white instead of the DC's
    // blue.
    ASSERT_TRUE(DrawIconEx(m.dc(), 0, 0, icon, 0, 0, 0, white, DI_NORMAL));
    EXPECT_EQ(GetPixel(m.dc(), 2, 0), RGB(255, 255, 255));
    DestroyIcon(icon);
  }
}

TEST(GdiIcon, ThirtyTwoBitImageWithoutAlphaFallsBackToItsMask) {
  IcoImage im = AlphaIcon();
  // Clearing every alpha byte leaves no alpha information, so drawing must fall back to the AND
  // mask.
  for (auto& p : im.px) p &= 0xFFFFFFu;
  im.mask = std::vector<int>(16, 0);
  // The mask is row-major and 4 wide, so index 1 is (1, 0). Its colour there is red, which XORs
  // with blue to give (255, 0, 255).
  im.mask[1] = 1;  // (1, 0) transparent
  HICON icon = LoadIconFromMemory(MakeIco({im}), 4, 4);
  ASSERT_NE(icon, nullptr);
  MemDc m(4, 4, RGB(0, 0, 255));
  DrawIconEx(m.dc(), 0, 0, icon, 4, 4, 0, nullptr, DI_NORMAL);
  EXPECT_EQ(GetPixel(m.dc(), 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(m.dc(), 1, 0), RGB(255, 0, 255)) << "masked non-black colour XORs the background";
  EXPECT_EQ(GetPixel(m.dc(), 2, 0), RGB(255, 0, 0));
  DestroyIcon(icon);
}

IcoImage Solid(int size, int bpp) {
  // A square icon with an all-zero (opaque) mask. The 8-bit form is green through palette index 1;
  // the 32-bit form is 0xFF00FF00 directly.
  IcoImage im{size, bpp, {}, std::vector<int>(static_cast<std::size_t>(size * size), 0), {}};
  if (bpp == 8) {
    im.palette = {0x000000, 0x00FF00};
    im.px.assign(static_cast<std::size_t>(size * size), 1);
  } else {
    im.px.assign(static_cast<std::size_t>(size * size), 0xFF00FF00u);
  }
  return im;
}

// A window manager is given every size of the file, not the one image drawn in the
// program: per size the image with the most colours, masks turned into alpha.
TEST(GdiIcon, KeepsEverySizeOfItsFileForTheWindowManager) {
  IcoImage small = Solid(16, 8);
  small.mask[0] = 1;  // the top-left corner shows through
  IcoImage blue = Solid(32, 32);
  blue.px.assign(blue.px.size(), 0x800000FFu);  // half-covered blue
  // Two images are 32 × 32; the result keeps one per size in ascending order, and for 32 it keeps
  // the 32-bit blue image over the 8-bit green one.
  const std::vector<BYTE> file = MakeIco({Solid(48, 32), small, Solid(32, 8), blue});
  HICON icon = LoadIconFromMemory(file, 32, 32);
  ASSERT_NE(icon, nullptr);
  // The copy must carry all of the file's sizes, not only the one chosen for drawing.
  HICON copy = CopyIcon(icon);
  for (HICON h : {icon, copy}) {
    std::vector<miniwin::gdi::IconImage> sizes = miniwin::gdi::GetIconSizes(h);
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes[0].width, 16);
    EXPECT_EQ(sizes[1].width, 32);
    EXPECT_EQ(sizes[2].width, 48);
    // small.mask[0] made the top-left pixel transparent, which becomes alpha 0 in the ARGB data.
    EXPECT_EQ(sizes[0].argb[0] >> 24, 0u) << "masked pixel";
    EXPECT_EQ(sizes[0].argb[1], 0xFF00FF00u);
    EXPECT_EQ(sizes[1].argb[5], 0x800000FFu) << "the true-colour 32 pixel image, alpha kept";
    EXPECT_EQ(sizes[2].argb[5], 0xFF00FF00u);
  }
  DestroyIcon(copy);
  DestroyIcon(icon);

  // An icon made from one image has that one.
  std::vector<BYTE> one = IconDib(Solid(24, 32));
  // Built from a single image's data rather than a whole file, so only that one 24 × 24 size
  // exists.
  HICON made = CreateIconFromResourceEx(one.data(), static_cast<DWORD>(one.size()), TRUE, 0x30000, 24, 24, 0);
  std::vector<miniwin::gdi::IconImage> sizes = miniwin::gdi::GetIconSizes(made);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].width, 24);
  DestroyIcon(made);
  // After DestroyIcon the handle yields no sizes at all.
  EXPECT_TRUE(miniwin::gdi::GetIconSizes(made).empty()) << "a destroyed icon";
}

TEST(GdiIcon, PicksTheNearestSizeThenTheMostColours) {
  std::vector<BYTE> file = MakeIco({Solid(16, 8), Solid(32, 8), Solid(32, 32), Solid(48, 32)});
  std::vector<miniwin::gdi::IconImage> images = miniwin::gdi::DecodeIconFile(file);
  ASSERT_EQ(images.size(), 4u);
  struct Want {
    int cx, cy, index;
  };
  // Images are 0: 16/8-bit, 1: 32/8-bit, 2: 32/32-bit, 3: 48/32-bit. 13 is nearest 16, giving 0.
  // 24 is 8 from both 16 and 32, so the larger wins; at 32 the 32-bit image wins, giving 2. 0 × 0
  // resolves to image 2. 40 ties between 32 and 48, so 48 wins, giving 3.
  const Want wants[] = {
      {16, 16, 0}, {13, 13, 0},  // nearest
      {32, 32, 2},               // same size: the true-colour image
      {0, 0, 2},                 // default size
      {24, 24, 2},               // as near to 16 as to 32: the larger
      {40, 40, 3}, {64, 64, 3},
  };
  for (const Want& w : wants)
    EXPECT_EQ(miniwin::gdi::PickIconImage(images, w.cx, w.cy), w.index) << w.cx << " x " << w.cy;

  // The chosen image is scaled to the size asked for.
  HICON icon = LoadIconFromMemory(file, 13, 13);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP bm{};
  GetObject(info.hbmColor, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 13);
  EXPECT_EQ(bm.bmHeight, 13);
  // GetIconInfo hands back bitmaps that the caller must delete.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  MemDc m(13, 13, RGB(0, 0, 0));
  DrawIconEx(m.dc(), 0, 0, icon, 13, 13, 0, nullptr, DI_NORMAL);
  // The far corner (12, 12) is still inside the scaled solid green image.
  EXPECT_EQ(GetPixel(m.dc(), 12, 12), RGB(0, 255, 0));
  DestroyIcon(icon);
}

TEST(GdiIcon, DamagedFilesAreRefused) {
  const std::vector<BYTE> good = MakeIco({MaskedIcon(), AlphaIcon()});
  ASSERT_NE(LoadIconFromMemory(good, 4, 4), nullptr);
  const std::vector<BYTE> single = MakeIco({AlphaIcon()});
  // Every truncated prefix of a one-image file is refused.
  for (std::size_t n = 0; n < single.size(); ++n)
    ASSERT_EQ(LoadIconFromMemory(std::span<const BYTE>(single.data(), n), 4, 4), nullptr) << n << " bytes";
  std::vector<BYTE> lying = good;
  // The ICO header is 6 bytes, followed by 16-byte directory entries with the image size at +8 and
  // the offset at +12. The second entry starts at 22.
  Set32(lying, 6 + 8, 0xFFFFFFF0u);   // first image's size
  Set32(lying, 22 + 12, 0xFFFFFF00u);  // second image's offset
  EXPECT_EQ(LoadIconFromMemory(lying, 4, 4), nullptr);
  std::vector<BYTE> cursor = good;
  // Byte 2 is the file type; 2 marks a cursor file, which DecodeIconFile refuses with an error
  // message.
  cursor[2] = 2;
  std::string error;
  EXPECT_TRUE(miniwin::gdi::DecodeIconFile(cursor, &error).empty());
  EXPECT_FALSE(error.empty());
}

}  // namespace
