#include "mini/tonaro/TunerLayout.h"

void CalcTunerLayout(int w, int h, TunerLayout& layout) {
  if (w <= 16 || h <= 16) return;
  const int u = w / 12;  // one lamp
  const int s = w / 150;  // the gap between lamps
  const int m = w / 2;
  const int t = h / 3;  // top of the lamp row
  const int b = h - h / 75;
  const int lt = t - h / 4;  // top and bottom of the labels
  const int lb = t - 3 * (h / 26);
  // The flat side has its outermost lamp one unit wide, the sharp side its
  // innermost: the row matches the lamp pictures cut from the background.
  layout.lamps[kFlat4] = {m - 5 * u - s, t, m - 4 * u - s, b};
  layout.lamps[kFlat3] = {m - 4 * u, t, m - 3 * u - s, b};
  layout.lamps[kFlat2] = {m - 3 * u, t, m - 2 * u - s, b};
  layout.lamps[kFlat1] = {m - 2 * u, t, m - u - s, b};
  layout.lamps[kCenter] = {m - u, t, m + u, b};
  layout.lamps[kSharp1] = {m + u + s, t, m + 2 * u + s, b};
  layout.lamps[kSharp2] = {m + 2 * u + 2 * s, t, m + 3 * u + s, b};
  layout.lamps[kSharp3] = {m + 3 * u + 2 * s, t, m + 4 * u + s, b};
  layout.lamps[kSharp4] = {m + 4 * u + 2 * s, t, m + 5 * u + s, b};
  layout.deviation = {u, lt, w / 3, lb};
  layout.note = {m - w / 7, lt, m + w / 7 + 1, lb};
  layout.frequency = {w - w / 4 - u, lt, w - u, lb};
  layout.leftMarks = {0, t, u, h};
  layout.rightMarks = {w - u, t, w, h};
}

TunerFonts TunerFontsFor(int w, int h) {
  return {{h / 6, w / 24, 700}, {h / 6, w / 30, 700}, {h / 6, w / 28, 400}, {h / 4, w / 12, 400}};
}
