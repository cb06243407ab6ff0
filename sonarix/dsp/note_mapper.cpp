#include "sonarix/dsp/note_mapper.h"

#include <cmath>

namespace sonarix::dsp {
namespace {

// Pitch class (0 = C) that a written C sounds for each key, in key-number order.
constexpr int kKeyPitchClass[12] = {9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7, 8};

enum class Spelling { Mixed, Sharps, Flats };

// Letter and accidental (0 none, +1 sharp, -1 flat) per pitch class.
struct Name {
  char16_t letter;
  int accidental;
};
constexpr Name kSharpNames[12] = {{u'C', 0}, {u'C', 1}, {u'D', 0}, {u'D', 1}, {u'E', 0}, {u'F', 0},
                                  {u'F', 1}, {u'G', 0}, {u'G', 1}, {u'A', 0}, {u'A', 1}, {u'B', 0}};
constexpr Name kFlatNames[12] = {{u'C', 0}, {u'D', -1}, {u'D', 0}, {u'E', -1}, {u'E', 0}, {u'F', 0},
                                 {u'G', -1}, {u'G', 0}, {u'A', -1}, {u'A', 0}, {u'B', -1}, {u'B', 0}};
constexpr Name kMixedNames[12] = {{u'C', 0}, {u'C', 1}, {u'D', 0}, {u'E', -1}, {u'E', 0}, {u'F', 0},
                                  {u'F', 1}, {u'G', 0}, {u'A', -1}, {u'A', 0}, {u'B', -1}, {u'B', 0}};

// Major keys with sharps in their signature (G D A E B) or flats (F Bb Eb Ab Db Gb),
// by tonic; the key list names Gb before F#.
Spelling SignatureOf(int tonicPitchClass) {
  switch (tonicPitchClass) {
    case 0: return Spelling::Mixed;
    case 7: case 2: case 9: case 4: case 11: return Spelling::Sharps;
    default: return Spelling::Flats;
  }
}

int FloorMod(int a, int m) { return ((a % m) + m) % m; }

}  // namespace

int Transposition(int instrumentKey) {
  // The written C sounds the key's note at or below it: C itself, or up to a
  // major seventh (C-sharp) down.
  return -FloorMod(12 - kKeyPitchClass[(instrumentKey - 1) % 12], 12);
}

NoteReading MapFrequency(double hertz, int instrumentKey, double referenceHz) {
  NoteReading r;
  if (!std::isfinite(hertz) || hertz <= 0 || hertz > kHighestMappedHz) {
    r.text[0] = u'-';
    r.length = 1;
    return r;
  }
  const double semis = 69.0 + 12.0 * std::log2(hertz / referenceHz);
  const double nearest = std::floor(semis + 0.5);
  r.cents = 100.0 * (semis - nearest);
  r.midiNote = static_cast<int>(nearest);

  const int t = Transposition(instrumentKey);
  const int written = r.midiNote - t;
  const int pc = FloorMod(written, 12);
  const int octave = (written - pc) / 12 - 1;
  const Spelling sp = SignatureOf(kKeyPitchClass[(instrumentKey - 1) % 12]);
  const Name& name = sp == Spelling::Sharps ? kSharpNames[pc] : sp == Spelling::Flats ? kFlatNames[pc] : kMixedNames[pc];

  std::size_t n = 0;
  r.text[n++] = name.letter;
  if (name.accidental > 0) r.text[n++] = u'\u266F';
  if (name.accidental < 0) r.text[n++] = u'\u266D';
  int o = octave;
  if (o < 0) {
    r.text[n++] = u'-';
    o = -o;
  }
  // Positive frequencies far below hearing reach octave -150 at most: three digits.
  if (o >= 100) r.text[n++] = static_cast<char16_t>(u'0' + o / 100);
  if (o >= 10) r.text[n++] = static_cast<char16_t>(u'0' + o / 10 % 10);
  r.text[n++] = static_cast<char16_t>(u'0' + o % 10);
  r.text[n] = 0;
  r.length = n;
  return r;
}

}  // namespace sonarix::dsp
