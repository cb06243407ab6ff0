// The choice among candidate notes for a period found in a block.
//
// The period at which a block repeats best can belong to no note at all: two
// notes a third, fourth or fifth apart repeat together only at their common
// subharmonic, and a lone sine repeats at two of its periods as well as one. The
// partials at the multiples of that period's frequency tell them apart: a note's
// own series fills them from the first; a common subharmonic leaves its own
// fundamental empty and fills only the multiples of two numbers (2 and 3 for a
// fifth, 3 and 4 for a fourth, 4 and 5 or 5 and 6 for a third), each the series
// of one of the notes; an octave error fills only the multiples of one.
#pragma once

namespace sonarix::dsp {

struct SeriesChoice {
  int multiple = 1;      // the note lies at this multiple of the candidate frequency
  bool mixture = false;  // two notes sound: the louder one was chosen
};

// power[j]: the block's power at multiple j + 1 of the candidate frequency, for
// `count` multiples (at most 64), measured under a Hann window on which the
// multiples lie `spacingBins` bins apart. A partial at or below `absentBelow` (the
// noise floor) is absent. The note is taken at a multiple only where the period's
// own partials are truly empty: 50 dB under the loudest and under what the window
// leaks into them from their neighbours.
SeriesChoice ChooseSeries(const double* power, int count, double absentBelow, double spacingBins);

}  // namespace sonarix::dsp
