#pragma once
// Song sections from audio: per-bar features on the bar grid, a novelty
// curve over their self-similarity, boundaries at its peaks, and names from
// which segments repeat.
#include "analyzer/Tempo.h"

#include <string>
#include <vector>

namespace vellor::analysis {

struct Section {
    std::string name;
    double startTime = 0;
    double endTime = 0;
    int startBar = 1;
    int endBar = 1;
    double confidence = 0;
};

struct SectionResult {
    double bpm = 0;
    int beatsPerBar = 4;
    int totalBars = 0;
    std::vector<Section> sections;
};

// Bar n starts at (n - 1) x beatsPerBar x 60 / bpm seconds. `bpm` > 0 and
// `beatsPerBar` >= 1 are the caller's to check.
SectionResult detectSections(const std::vector<float>& mono, int sampleRate, const OnsetFunction& onsets,
                             double bpm, int beatsPerBar);

// Names for segments given the cluster of each (in song order): the first
// repeated cluster "verse", the second "chorus", later ones "bridge"; an
// unrepeated segment "intro" when first, "outro" when last, else "bridge";
// names used more than once are numbered ("verse 1", "verse 2").
std::vector<std::string> nameSegments(const std::vector<int>& clusterOfSegment);

} // namespace vellor::analysis
