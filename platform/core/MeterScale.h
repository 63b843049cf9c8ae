#pragma once
// The master meter's scale. The mixer's meter lights its 16 segments while
// i/16 < fader x level x 3.5; the level published for it is chosen so that,
// at unity fader, the segments span -48 dBFS (bottom) to 0 dBFS (top), 3 dB
// a segment. Silence (and anything not a number) publishes 0.
#include <algorithm>
#include <cmath>

namespace vellor::meter {

inline constexpr float kFloorDbfs = -48.0f;
// The meter's own gain on the published level.
inline constexpr float kMeterGain = 3.5f;

// Position on the meter (0 bottom .. 1 top) of a peak in dBFS.
inline float scalePosition(float dbfs) noexcept {
    if (std::isnan(dbfs)) return 0.0f;
    return std::clamp((dbfs - kFloorDbfs) / -kFloorDbfs, 0.0f, 1.0f);
}

// The level to publish for a linear peak (1.0 = 0 dBFS).
inline float publishedLevel(float peak) noexcept {
    if (!(peak > 0.0f)) return 0.0f;
    return scalePosition(20.0f * std::log10(peak)) / kMeterGain;
}

} // namespace vellor::meter
