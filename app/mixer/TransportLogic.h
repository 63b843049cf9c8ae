#pragma once
// The mixer transport bar's and count-in overlay's rules as plain functions
// and values: the count-in length cycle and its texts,
// the beat the overlay lights, and whole-number tempo texts.
#include "app/ui/ChannelDisplay.h"
#include "engine/Sync/TapTempo.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vellor::mixer {

// The count-in button's cycle: 0 -> 1 -> 2 -> 4 -> 0; any other value -> 0.
int nextCountInBars(int bars);
// Its caption: "—" at 0 or less, else the number.
QString countInLabel(int bars);
// Its hover help: "Count-in: OFF (click to enable)", "Count-in: 1 bar (click
// to change)", "Count-in: 2 bars (click to change)".
QString countInHelp(int bars);

using ui::wholeBpmText;

// The beat the count-in overlay lights for its display text: the number after
// the last "." (the text split at "." without empty pieces; "0" when none),
// read as a decimal integer with an optional sign; 0 when it is not one.
// "2.3" gives 3; "GO!" and "" give 0.
int countInBeat(const QString& display);

// Its tempo line: the click's tempo, an override (a setlist entry's or a
// nudged one) before the song's own, as "120 BPM".
QString countInTempo(std::optional<double> clickBpm, double songBpm);

// The tap-tempo series (the engine keeps the one tracker).
using vellor::TapTempo;

} // namespace vellor::mixer
