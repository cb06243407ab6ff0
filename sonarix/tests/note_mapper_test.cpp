#include "sonarix/dsp/note_mapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using sonarix::dsp::MapFrequency;

std::string Utf8(const char16_t* s) {
  std::string out;
  for (; *s; ++s) {
    if (*s < 0x80) out += static_cast<char>(*s);
    else if (*s == u'\u266F') out += "\u266F";
    else if (*s == u'\u266D') out += "\u266D";
    else out += '?';
  }
  return out;
}

// Frequency of concert MIDI note `note` plus `cents`, for a reference A.
double Hz(double note, double cents, double ref) { return ref * std::pow(2.0, (note + cents / 100.0 - 69.0) / 12.0); }

enum Key { A = 1, Bb, B, C, Db, D, Eb, E, F, Gb, G, Ab };

TEST(NoteMapper, MapsTheTable) {
  struct Row {
    double hz;
    int key;
    double ref;
    const char* text;
    double cents;
  };
  const Row rows[] = {
      // Concert pitch at the three references.
      {440.0, C, 440, "A4", 0},
      {430.0, C, 430, "A4", 0},
      {450.0, C, 450, "A4", 0},
      {440.0, C, 430, "A4", 100 * 12 * std::log2(440.0 / 430.0)},
      {Hz(60, 0, 440), C, 440, "C4", 0},
      {Hz(61, 0, 440), C, 440, "C\u266F4", 0},
      {Hz(63, 0, 440), C, 440, "E\u266D4", 0},
      {Hz(66, 0, 440), C, 440, "F\u266F4", 0},
      {Hz(68, 0, 440), C, 440, "A\u266D4", 0},
      {Hz(70, 0, 440), C, 440, "B\u266D4", 0},
      // Octave changes between B and C, low and high ends.
      {Hz(59, 20, 440), C, 440, "B3", 20},
      {Hz(59, 60, 440), C, 440, "C4", -40},
      {Hz(24, 0, 440), C, 440, "C1", 0},
      {13.75, C, 440, "A-1", 0},
      {Hz(108, -10, 450), C, 450, "C8", -10},
      // Either side of the +-50 cent boundaries.
      {Hz(69, 49.999, 440), C, 440, "A4", 49.999},
      {Hz(69, 50.001, 440), C, 440, "B\u266D4", -49.999},
      {Hz(69, -49.999, 440), C, 440, "A4", -49.999},
      {Hz(69, -50.001, 440), C, 440, "A\u266D4", 49.999},
      {Hz(69, 50.001, 430), Bb, 430, "C5", -49.999},
      // Spelling follows the key: a B-flat instrument sees flats, an A instrument sharps.
      {Hz(68, 0, 440), Bb, 440, "B\u266D4", 0},
      {Hz(65, 0, 440), A, 440, "G\u266F4", 0},
      {Hz(61, 5, 450), D, 450, "B4", 5},
      {Hz(63, 0, 440), Eb, 440, "C5", 0},
      // Written octave crosses with the transposition.
      {Hz(62, 0, 440), Bb, 440, "E4", 0},
      {Hz(59, 0, 440), Bb, 440, "D\u266D4", 0},
  };
  for (const auto& r : rows) {
    const auto got = MapFrequency(r.hz, r.key, r.ref);
    EXPECT_EQ(Utf8(got.text), r.text) << r.hz << " Hz, key " << r.key << ", A = " << r.ref;
    EXPECT_NEAR(got.cents, r.cents, 1e-6) << r.hz << " Hz, key " << r.key << ", A = " << r.ref;
    EXPECT_GE(got.cents, -50.0);
    EXPECT_LT(got.cents, 50.0);
  }
}

// The written C sounds the key's note at or below it: written = concert + (12 - key
// pitch class) mod 12. A horn in F reads concert C4 as G4 and an alto saxophone in
// E-flat as A4, as their parts are written.
TEST(NoteMapper, WritesEachKeyWithItsNoteAtOrBelowTheWrittenC) {
  struct Row {
    int key;
    int pitchClass;              // of the key's note, 0 = C
    const char* concertC4;       // how concert C4 is written
  };
  const Row rows[] = {
      {A, 9, "D\u266F4"},  {Bb, 10, "D4"},        {B, 11, "C\u266F4"}, {C, 0, "C4"},
      {Db, 1, "B4"},        {D, 2, "A\u266F4"},   {Eb, 3, "A4"},        {E, 4, "G\u266F4"},
      {F, 5, "G4"},         {Gb, 6, "G\u266D4"},  {G, 7, "F4"},         {Ab, 8, "E4"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(Utf8(MapFrequency(Hz(60, 0, 440), r.key, 440).text), r.concertC4) << "key " << r.key;
    // The key's own note at or below C4 is written C4.
    const int sounding = 60 - (12 - r.pitchClass) % 12;
    const auto own = MapFrequency(Hz(sounding, 0, 440), r.key, 440);
    EXPECT_EQ(Utf8(own.text), "C4") << "key " << r.key;
    EXPECT_EQ(own.midiNote, sounding) << "key " << r.key;
    EXPECT_EQ(sonarix::dsp::Transposition(r.key), -((12 - r.pitchClass) % 12)) << "key " << r.key;
  }
}

TEST(NoteMapper, GivesNoNoteOutsideTheAudibleRange) {
  for (double hz : {0.0, -440.0, 20000.5, std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::quiet_NaN()}) {
    const auto got = MapFrequency(hz, C, 440);
    EXPECT_EQ(Utf8(got.text), "-") << hz;
    EXPECT_EQ(got.cents, 0) << hz;
  }
  EXPECT_EQ(Utf8(MapFrequency(20000.0, C, 440).text), "E\u266D10");
  // The tiniest positive frequency still has a (very low) name that fits.
  const auto tiny = MapFrequency(std::numeric_limits<float>::denorm_min(), C, 440);
  EXPECT_LT(tiny.length, sizeof tiny.text / sizeof tiny.text[0]);
}

}  // namespace
