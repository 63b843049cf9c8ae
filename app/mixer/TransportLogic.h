#pragma once
// The mixer transport bar's and count-in overlay's rules as plain functions
// and values: the count-in length cycle and its texts, the tap-tempo series,
// the beat the overlay lights, and whole-number tempo texts.
#include "app/ui/ChannelDisplay.h"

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

// Taps of the tap-tempo button, timed in seconds on any steady clock.
class TapTempo {
public:
    static constexpr double kSeriesGap = 2.0; // more than this starts a new series
    static constexpr std::size_t kComputeAt = 3;
    static constexpr std::size_t kApplyAt = 4;
    static constexpr std::size_t kKept = 8;
    static constexpr double kMinBpm = 30.0;
    static constexpr double kMaxBpm = 300.0;

    struct Outcome {
        bool computed = false; // bpm() holds this series' tempo
        bool apply = false;    // the fourth tap or later: the tempo is to be applied
    };

    Outcome tap(double seconds);
    // The last computed tempo; 0 until the first computation (never reset).
    double bpm() const { return bpm_; }
    std::size_t tapsInSeries() const { return taps_.size(); }

    // The tempo of a mean tap interval: 60 / mean, below 30 -> 30, above 300
    // -> 300, else to the nearest half beat per minute (halves away from zero).
    static double tempoForInterval(double meanSeconds);

private:
    std::vector<double> taps_;
    double bpm_ = 0.0;
};

} // namespace vellor::mixer
