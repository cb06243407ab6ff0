// The partial series of a note: pieces shared by the stages that read a note from
// its partials (partial_series.cpp: a stiff string, partials that disagree with
// the period; moving_pitch.cpp: a pitch that moves inside the block).
#pragma once

namespace sonarix::dsp {

// A partial more than this share of its frequency (3 %) away from the period's
// reading, or the series fitted to the partials that far from it, is not the same
// note's partial series.
inline constexpr double kPartialMaxShift = 0.03;

// The stiff-string series (f_k / k)^2 = a + b k^2, b >= 0, fitted to the
// frequencies of partials k = 1 .. count weighted by their power (0: left out);
// b = 0 with fewer than three partials. False, and a and b untouched, without any.
bool FitSeries(const double* freq, const double* weight, int count, double* a, double* b);

}  // namespace sonarix::dsp
