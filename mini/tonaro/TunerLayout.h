// Where the tuner display puts its lamps, labels and marks, and how large its
// fonts are, for a panel of a given client size. Everything scales with the panel;
// at the design size of 289 x 102 pixels the lamp rectangles are exactly the sizes
// of the normal lamp pictures.
#pragma once

#include <array>

#include "mini/tonaro/MouseRelayWnd.h"

struct TunerLayout {
  std::array<RECT, kLampCount> lamps{};  // in TunerLamp order
  RECT deviation{};
  RECT note{};
  RECT frequency{};
  RECT leftMarks{};
  RECT rightMarks{};
};

// Fills `layout` for a client area of w x h. A panel of 16 pixels or less in
// either direction keeps the previous rectangles.
void CalcTunerLayout(int w, int h, TunerLayout& layout);

struct TunerFontSize {
  int height;
  int width;  // average character width
  int weight;
};
struct TunerFonts {
  TunerFontSize deviation;
  TunerFontSize frequency;
  TunerFontSize note;
  TunerFontSize marks;
};
TunerFonts TunerFontsFor(int w, int h);
