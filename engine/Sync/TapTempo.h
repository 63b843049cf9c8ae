#pragma once
// Tap tempo: a series of taps, timed in seconds on any steady clock, gives a
// tempo. From the third tap of a series the tempo is known (shown); from the
// fourth every tap applies it. A gap of more than kSeriesGap starts a new
// series.
#include <cstddef>
#include <vector>

namespace vellor {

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

    // A tap at `seconds`. One timed by its event's own stamp (`stamped`)
    // moves with moveStampedTaps() when that stamp's clock is better known.
    Outcome tap(double seconds, bool stamped = false);
    // The series' stamped taps happened `seconds` earlier than they were
    // timed (EventClock::Placement::earlier); the next tap computes with them.
    void moveStampedTaps(double seconds);
    // Ends the series; the last tempo stays.
    void reset() { taps_.clear(); }
    // The last computed tempo; 0 until the first computation (never reset).
    double bpm() const { return bpm_; }
    std::size_t tapsInSeries() const { return taps_.size(); }

    // The tempo of a mean tap interval: 60 / mean, below 30 -> 30, above 300
    // -> 300, else to the nearest half beat per minute (halves away from zero).
    static double tempoForInterval(double meanSeconds);

private:
    struct Tap {
        double at;
        bool stamped;
    };
    std::vector<Tap> taps_;
    double bpm_ = 0.0;
};

} // namespace vellor
