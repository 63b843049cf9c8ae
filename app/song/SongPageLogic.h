#pragma once
// What the song page shows of a song, as plain functions: the header's
// badges, the transport's texts, the stem cards' symbols and counter, and the
// structure map's segment widths, colours and row texts.
#include "engine/Models/Song.h"

#include <QColor>
#include <QSize>
#include <QString>

#include <vector>

namespace vellor::song {

// A song holds at most this many stems (the counter turns red there).
inline constexpr int kMaxStems = 12;

struct MetaBadge {
    QString label;
    QString value;
    bool operator==(const MetaBadge&) const = default;
};

// BPM (tempo rounded to a whole number), KEY (only when the song has one),
// TIME ("6/8") and DURATION (minutes and two-digit seconds, as
// ui::formatTime writes the transport's elapsed time).
std::vector<MetaBadge> metaBadges(const Song& song);

// "Bar 3 · Beat 2" from the zero-based bar and beat.
QString positionText(int bar, int beat);
// "6/12".
QString stemCounterText(int count);

// The symbol of a stem card, by the exact key: vocals "mic.fill", bass
// "guitars", drums "waveform.path", guitar "guitars.fill", piano "pianokeys",
// click "metronome.fill", anything else "music.note".
QString instrumentSymbol(const QString& key);
// The colour of the section at this position (green, blue, purple, orange,
// pink, cyan, mint, indigo, then green again), at 60 % opacity.
QColor sectionColor(int position);

// The bars the map spans: the last section's end bar (not the largest), at
// least 1; 1 without sections.
std::int64_t structureTotalBars(const std::vector<SongSection>& structure);
// The segments of a map `available` wide, one per section: each its share
// of the bars (both end bars included) less the 1 pt gap, never below 12.
// The map never runs past its width: when the shares and the 12 pt floors
// together need more, the segments above the floor give up width in
// proportion to their share, and when even the floors do not fit (a long
// song of many sections) every segment gets the same smaller floor.
std::vector<double> segmentWidths(const std::vector<SongSection>& structure, double available);
inline constexpr double kMinSegmentWidth = 12;

// "Bar 9–16" (an en dash) and "(8 bars)" (the count may be zero or below).
QString barRangeText(const SongSection& section);
QString barCountText(const SongSection& section);

} // namespace vellor::song
