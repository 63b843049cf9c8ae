#pragma once
// Songs with known answers for measuring the analyser: a small band (drums
// with crash cymbals, bass, keys, pad, strummed guitar, lead) plays a form of
// intro, verses, choruses, bridges and outro, each section with its own
// harmony, instruments and density, boundaries on bar lines. The songs are
// made, not stored: the same description renders the same samples on every
// machine.
#include <cstdint>
#include <string>
#include <vector>

namespace vellor::analysis::songs {

enum class Metre {
    common,   // 4/4
    waltz,    // 3/4
    sixEight, // 6/8, felt in two dotted quarters
};

enum class Part { intro, verse, chorus, bridge, outro };

struct Block {
    Part part = Part::verse;
    int bars = 8;
};

struct Description {
    std::string label;
    double bpm = 120;     // the felt beat: a quarter, or a dotted quarter in 6/8
    Metre metre = Metre::common;
    bool swing = false;   // eighths played long-short (triplet feel)
    int tonic = 0;        // pitch class, 0 = C
    bool minor = false;
    std::vector<Block> form;
    bool crashOnEveryStart = true; // else only on chorus starts
    double ringSeconds = 3.0;      // the last chord rings this long after the last bar
    uint32_t seed = 1;
};

// What the analyser should find, in the form the import hands it on.
struct Song {
    std::vector<float> audio; // mono
    int rate = 44100;
    double bpm = 120;         // felt beat
    int beatsPerBar = 4;      // as the time signature reads: 4, 3 or 6
    int noteValue = 4;        // 4, or 8 for 6/8
    std::string key;          // "A minor"
    std::vector<double> boundaries; // section starts after the first, seconds
    // Each instrument on its own (asked for in render()): "drums", "bass",
    // "keys" (keys, arpeggio and pad), "guitar", "lead"; mono, scaled as
    // `audio` is, so that they add up to it.
    struct Stem {
        std::string name;
        std::vector<float> audio;
    };
    std::vector<Stem> stems;
    double duration() const { return rate > 0 ? static_cast<double>(audio.size()) / rate : 0.0; }
};

Song render(const Description& tune, int rate, bool withStems = false);

// The measuring set: 24 songs, tempos 70 to 180, every tonic once major and
// once minor, 4/4, 3/4 and 6/8, some swung.
std::vector<Description> evaluationSet();

} // namespace vellor::analysis::songs
