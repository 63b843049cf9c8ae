#pragma once
// Small deterministic synthesiser for analysis material: drum grooves and
// chord beds on a tempo grid. The self-check, the tests and the benchmark
// build their signals from it.
#include <cstdint>
#include <vector>

namespace vellor::analysis::synth {

struct DrumPattern {
    bool kickOnEveryBeat = false; // else on the first beat (and the third in 4/4)
    bool snareBackbeat = true;    // every beat but the first of each bar
    int hatsPerBeat = 2;          // 0: none, 2: eighths, 4: sixteenths
    float level = 0.5f;
};

// Adds `beats` beats of the pattern starting at `startSec`.
void addDrums(std::vector<float>& out, int rate, double bpm, int beatsPerBar, double startSec, int beats,
              const DrumPattern& pattern, uint32_t seed = 1);

// Adds a sustained chord (MIDI note numbers) with `harmonics` partials at 1/h.
void addChord(std::vector<float>& out, int rate, double startSec, double lengthSec,
              const std::vector<int>& midiNotes, float level, int harmonics = 4);

// A groove: kick on 1 and 3, snare on 2 and 4, hi-hat eighths, in 4/4.
std::vector<float> groove(double bpm, double seconds, int rate);

// A cadence in one key, repeated for `seconds`: I IV I V (major) or
// i iv i V (minor), with a bass note under each chord.
std::vector<float> triads(int tonicPitchClass, bool minor, double seconds, int rate);

// One section of a generated song.
struct SongPart {
    int bars = 8;
    std::vector<std::vector<int>> chords; // one chord per bar, cycled
    DrumPattern drums;
    float chordLevel = 0.15f;
    int harmonics = 4;
};

// Two contrasting 8-bar parts in C major: a sparse verse (C Am F G, kick on
// 1 and 3, eighth hats) and a dense, brighter chorus (F G Em Am, kick on
// every beat, sixteenth hats, louder).
SongPart versePart();
SongPart chorusPart();

// Renders parts one after another on the grid `beatsPerBar` at `bpm`.
std::vector<float> song(const std::vector<SongPart>& parts, double bpm, int beatsPerBar, int rate);

} // namespace vellor::analysis::synth
