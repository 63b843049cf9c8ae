#pragma once
// The mixer transport bar's rules as plain functions and values: the
// count-in length cycle and its texts, and whole-number tempo texts.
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

// The tap-tempo series (the engine keeps the one tracker).
using vellor::TapTempo;

} // namespace vellor::mixer
