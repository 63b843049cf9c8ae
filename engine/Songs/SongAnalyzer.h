#pragma once
// Tempo, key and section structure estimated from MIDI notes (not audio):
// tempo by votes over the intervals between onsets, key by correlating a
// pitch-class histogram with the Krumhansl-Kessler major and minor profiles,
// structure from each bar's note count, velocity and most frequent pitch
// class. Pure functions: they read nothing else, write nothing, log nothing
// and never fail. Tallies and groupings enumerate in ascending order, which
// settles ties (equal votes: the lower tempo first).
#include "engine/Models/NoteEvent.h"
#include "engine/Models/Song.h"

#include <QUuid>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace vellor {

struct BPMCandidate {
    double bpm = 0; // a whole number of beats per minute
    int votes = 0;
    bool operator==(const BPMCandidate&) const = default;
};

struct BPMDetectionResult {
    double bpm = 120;
    double confidence = 0; // 0 to 1
    std::vector<BPMCandidate> candidates; // at most 5, most votes first
    bool operator==(const BPMDetectionResult&) const = default;
};

enum class KeyMode { major, minor };
std::string_view toString(KeyMode m);

struct KeyDetectionResult {
    std::string key = "C"; // pitch-class name, sharps only
    KeyMode mode = KeyMode::major;
    double confidence = 0; // 0 to 1
    std::string displayName() const; // "F# minor"
    bool operator==(const KeyDetectionResult&) const = default;
};

struct BarAnalysis {
    int barNumber = 1; // 1 for the first bar
    int noteCount = 0; // notes that start in the bar
    std::optional<std::string> rootNote; // most frequent pitch class; none for an empty bar
    double avgVelocity = 0;
};

struct DetectedSection {
    QUuid id = QUuid::createUuid();
    std::string name;
    int startBar = 1; // counted from 1, included
    int endBar = 1;   // included
    double avgDensity = 0;
    double avgVelocity = 0;
    std::optional<std::string> dominantRoot;
    double confidence = 0.7;

    int barCount() const { return endBar - startBar + 1; }
    SongSection toSongSection() const; // repeat count 1
};

class SongAnalyzer {
public:
    // Names of pitch classes 0-11 ("C", "C#", ... "B").
    static const std::array<const char*, 12>& pitchClassNames();

    // Onsets in the order given (not sorted). Fewer than 4 onsets, no kept
    // interval or no candidate in range: tempo 120, confidence 0.
    static BPMDetectionResult detectBPM(const std::vector<double>& onsetTimes, double minBPM, double maxBPM);
    // The events' startBeat values, in list order, serve as the onset times.
    static BPMDetectionResult detectBPM(const std::vector<NoteEvent>& events, double minBPM, double maxBPM);

    static KeyDetectionResult detectKey(const std::vector<NoteEvent>& events);

    // Sections in song order. No events, a tempo that is not a positive
    // number or fewer than one beat per bar give none; at most 10,000 bars
    // are looked at.
    static std::vector<DetectedSection> detectStructure(const std::vector<NoteEvent>& events, double bpm,
                                                        int beatsPerBar);

    static constexpr int maxBars = 10000;
};

} // namespace vellor
