#pragma once
// The arithmetic of the transport display: bar and beat of a playback
// position, the count-in's "bar.beat" text, the section a bar lies in, and
// the timed structure text of a click-only song.
//
// Tempo and beats per bar come from song files and setlists. A tempo that is
// not a positive finite number, or fewer than one beat per bar, never reaches
// a division: positions then count no beats, and a bar holds one beat.
#include "engine/Models/Song.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace vellor {
struct SetlistEntry;

namespace transport {

// Beats per bar that are safe to divide by (at least 1).
std::int64_t safeBeatsPerBar(std::int64_t beatsPerBar);

// Beats elapsed at `seconds` as a real number (0 for a time that is not a
// positive finite number, or an unusable tempo).
double beatsAt(double seconds, double bpm);

struct BarBeat {
    std::int64_t total = 0; // whole beats elapsed
    std::int64_t bar = 0;   // from 0
    std::int64_t beat = 0;  // within the bar, from 0
    bool operator==(const BarBeat&) const = default;
};
BarBeat barBeatAt(double seconds, double bpm, std::int64_t beatsPerBar);

// Count-in beat n (from 1, over the whole count-in) as bar and beat, both
// from 1, and the text "bar.beat" the overlay shows.
struct CountInStep {
    std::int64_t bar = 1;
    std::int64_t beat = 1;
    QString text;
};
CountInStep countInStep(std::int64_t n, std::int64_t beatsPerBar);

// Name of the first section, in list order, holding the 1-based bar
// `currentBar` + 1; empty when none does.
QString sectionAt(const std::vector<SongSection>& structure, std::int64_t currentBar);

// One line per section: "[mm:ss.xx][Name] — Bars a-b", the time being the
// section's start at the entry's tempo and metre (4/4 without one); lines
// joined by "\n". Empty without sections.
QString structureText(const SetlistEntry& entry);

} // namespace transport
} // namespace vellor
