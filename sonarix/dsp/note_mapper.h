// Names the nearest equal-tempered note of a frequency as a transposing
// instrument reads it, with the deviation from that note in cents.
//
// The instrument key is the concert pitch class that sounds when the player reads a
// written C (keys 1..12: A, Bb/A#, B, C, Db/C#, D, Eb/D#, E, F, Gb/F#, G, Ab/G#).
// A written C sounds the key's note at or below it, as on the common transposing
// instruments: written = concert + (12 - key pitch class) mod 12 semitones. So a
// B-flat instrument reads concert C4 as D4, a horn in F as G4 and an alto
// saxophone in E-flat as A4 (the key's note above the written C would put their
// parts an octave too low). Sharps or flats follow
// the signature of the instrument's own key, as its players name their notes: a
// B-flat or E-flat instrument sees flats, an A or D instrument sharps; a
// concert-pitch instrument uses the common C-sharp, E-flat, F-sharp, A-flat and
// B-flat.
#pragma once

#include <cstddef>

namespace sonarix::dsp {

struct NoteReading {
  // UTF-16 note text, zero-terminated: letter, optional U+266F or U+266D, octave;
  // "-" when the frequency has no note.
  char16_t text[8] = {};
  std::size_t length = 0;
  double cents = 0;  // -50 <= cents < +50, positive sharp
  int midiNote = -1;  // sounding (concert) note number, 69 = A4; -1 when none
};

inline constexpr int kMinInstrumentKey = 1;
inline constexpr int kMaxInstrumentKey = 12;
inline constexpr int kDefaultInstrumentKey = 4;  // C: concert pitch
inline constexpr int kMinReference = 430;
inline constexpr int kMaxReference = 450;
inline constexpr int kDefaultReference = 440;
inline constexpr double kHighestMappedHz = 20000.0;

// Semitones from the written to the sounding pitch for a key (-11 .. 0).
int Transposition(int instrumentKey);

// instrumentKey 1..12 and reference 430..450 are the caller's to check.
NoteReading MapFrequency(double hertz, int instrumentKey, double referenceHz);

}  // namespace sonarix::dsp
