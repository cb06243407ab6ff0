// Cost of one full repaint of the tuner's 299 × 154 client area as the window layer
// will compose it: the background picture, the nine lamp pictures and the three
// labels, drawn through a DC over the top-level backbuffer.
//
// Run: build/bench/gdi/bench_gdi_repaint [repaints]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/gdi/gdi.h"

namespace {

// Builds a checkerboard of 4 x 4 squares alternating a and b, wrapped as a bitmap over the
// surface.
HBITMAP Picture(int w, int h, COLORREF a, COLORREF b) {
  auto s = std::make_shared<miniwin::gdi::Surface>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s->Set(x, y, miniwin::gdi::ToPixel(((x / 4 + y / 4) % 2) ? a : b));
  return miniwin::gdi::CreateBitmapOverSurface(s);
}

}  // namespace

int main(int argc, char** argv) {
  const int repaints = argc > 1 ? std::atoi(argv[1]) : 2000;
  auto back = std::make_shared<miniwin::gdi::Surface>(299, 154);
  // Every draw through this DC lands in back, at origin 0, 0.
  HDC window = miniwin::gdi::CreateSurfaceDC(back, POINT{0, 0}, nullptr);
  // Holds each picture in turn as the BitBlt source.
  HDC mem = CreateCompatibleDC(window);
  HBITMAP background = Picture(299, 154, RGB(160, 200, 40), RGB(150, 190, 30));
  HBITMAP lamps[9];
  const int lampX[9] = {28, 53, 77, 101, 125, 174, 199, 223, 247};
  // Lamp 4 is 48 wide and the rest 23; the blit below must use the same widths.
  for (int i = 0; i < 9; ++i) lamps[i] = Picture(i == 4 ? 48 : 23, 67, RGB(120, 0, 0), RGB(200, 0, 0));
  HFONT deviation = CreateFontW(17, 12, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, nullptr);
  HFONT frequency = CreateFontW(17, 9, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, nullptr);
  HFONT note = CreateFontW(17, 10, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, u"Tonalis");
  struct Label {
    HFONT font;
    RECT rc;
    const char16_t* text;
  } labels[3] = {{deviation, {29, 57, 101, 73}, u"+12 ct"},
                 {note, {108, 57, 191, 73}, u"A#"},
                 {frequency, {198, 57, 270, 73}, u"440 Hz"}};

  // Draws the background first, then the lamps over it, then the labels last. The original bitmap
  // and each font are put back afterwards, so every call starts from the same DC state.
  auto repaint = [&] {
    HGDIOBJ old = SelectObject(mem, ToGdiObj(background));
    BitBlt(window, 0, 0, 299, 154, mem, 0, 0, SRCCOPY);
    for (int i = 0; i < 9; ++i) {
      SelectObject(mem, ToGdiObj(lamps[i]));
      BitBlt(window, lampX[i], 82, i == 4 ? 48 : 23, 67, mem, 0, 0, SRCCOPY);
    }
    SelectObject(mem, old);
    // With TRANSPARENT, only the glyphs are drawn, so the pictures show through between them.
    SetBkMode(window, TRANSPARENT);
    for (Label& l : labels) {
      HGDIOBJ oldFont = SelectObject(window, ToGdiObj(l.font));
      DrawTextW(window, l.text, -1, &l.rc, DT_CENTER | DT_NOPREFIX);
      SelectObject(window, oldFont);
    }
  };
  repaint();  // realises the fonts and fills the glyph caches
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repaints; ++i) repaint();
  // Gives the mean over the timed loop alone, leaving out the warm-up call; 2000 repaints in 0.5 s
  // gives 250 us.
  double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / repaints;
  std::printf("full repaint of 299 x 154 (background, 9 pictures, 3 labels): %.1f us (%d repaints)\n", us, repaints);
  return 0;
}
