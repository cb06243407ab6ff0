// Typed handles on the sound-processing component's three objects. Each operation
// is one member carrying its dispatch number and argument types, so no call site
// names a number. Like every dispatch handle: a call on an empty handle does
// nothing and leaves its outputs as they were; a call the component fails throws
// COleDispatchException.
#pragma once

#include "platform/afx/oledisp.h"

// Finds the dominant frequency of a block of 16-bit mono samples at 44 100 Hz.
class CDominantFrequency : public COleDispatchDriver {
 public:
  static constexpr const WCHAR* kProgID = u"sonarix.DominantFrequency.1";
  BOOL Create() { return CreateDispatch(kProgID); }

  // Bytes in one block (an even number: two per sample).
  void GetBlockSize(ULONG* bytes) const { GetProperty(3, bytes); }
  // Reads BlockSize bytes from `block`; writes the frequency in hertz, below 13.5
  // meaning silence or no clear pitch.
  void Analyze(BYTE* block, FLOAT* frequency) { InvokeMethod(4, block, frequency); }
};

// Names the nearest note of a frequency for an instrument key and a reference A.
class CMapFrequencyTo : public COleDispatchDriver {
 public:
  static constexpr const WCHAR* kProgID = u"sonarix.MapFrequencyTo.1";
  BOOL Create() { return CreateDispatch(kProgID); }

  // 1 to 12 in the order A, Bb/A#, B, C, Db/C#, D, Eb/D#, E, F, Gb/F#, G, Ab/G#.
  void GetInstrumentKey(ULONG* key) const { GetProperty(1, key); }
  void SetInstrumentKey(ULONG key) { SetProperty(1, key); }
  // The pitch of A in hertz, 430 to 450.
  void GetReferenceFrequency(LONG* hertz) const { GetProperty(2, hertz); }
  void SetReferenceFrequency(LONG hertz) { SetProperty(2, hertz); }
  // The note text (the caller frees it with SysFreeString) and the deviation from
  // that note in cents, positive sharp.
  void Map(FLOAT frequency, BSTR* note, FLOAT* cents) { InvokeMethod(3, frequency, note, cents); }
};

// Renders the click track: tempo, measure, volume, and blocks of samples.
class CMetronome : public COleDispatchDriver {
 public:
  static constexpr const WCHAR* kProgID = u"sonarix.Metronome.1";
  BOOL Create() { return CreateDispatch(kProgID); }

  void GetBeatsPerMinute(LONG* bpm) const { GetProperty(2, bpm); }
  void SetBeatsPerMinute(LONG bpm) { SetProperty(2, bpm); }
  void SetBeatsPerMeasure(LONG beats) { SetProperty(3, beats); }
  // Peak amplitude of the loudest click, 0 to 32767.
  void SetVolume(ULONG volume) { SetProperty(7, volume); }
  // The next Render starts a measure, its accented beat at the first sample.
  void Restart() { InvokeMethod(8); }
  // Writes `count` 16-bit mono samples at 44 100 Hz.
  void Render(SHORT* samples, ULONG count) { InvokeMethod(9, samples, count); }
  // Undoes the last `count` samples rendered, so that they are rendered again with
  // the settings written since; `taken` is that count, or 0 when they could not be
  // (then nothing changed).
  void TakeBack(ULONG count, LONG* taken) { InvokeMethod(10, count, taken); }
};
