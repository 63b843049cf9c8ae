/*
 * Averages the gaps between the latest taps and turns the mean into a tempo within fixed limits.
 */
#include "engine/Sync/TapTempo.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace vellor {

double TapTempo::tempoForInterval(double meanSeconds) {
    const double raw = 60.0 / meanSeconds;
    if (std::isnan(raw) || raw < kMinBpm) return kMinBpm;
    // A zero mean gives infinity, capped here to 300; a mean of 0.51 s gives 117.65, doubled and
    // rounded to 235, then halved to 117.5.
    return std::round(std::min(raw, kMaxBpm) * 2.0) / 2.0;
}

void TapTempo::moveStampedTaps(double seconds) {
    for (Tap& t : taps_)
        if (t.stamped) t.at -= seconds;
}

TapTempo::Outcome TapTempo::tap(double seconds, bool stamped) {
    if (!taps_.empty() && seconds - taps_.back().at > kSeriesGap) taps_.clear();
    taps_.push_back({seconds, stamped});
    if (taps_.size() < kComputeAt) return {};
    // Eight taps span seven gaps, so older playing stops weighing on the mean.
    if (taps_.size() > kKept) taps_.erase(taps_.begin(), taps_.end() - static_cast<std::ptrdiff_t>(kKept));
    double sum = 0.0;
    for (std::size_t i = 1; i < taps_.size(); ++i) sum += taps_[i].at - taps_[i - 1].at;
    const double mean = sum / double(taps_.size() - 1);
    bpm_ = tempoForInterval(mean);
    return {true, taps_.size() >= kApplyAt};
}

} // namespace vellor
