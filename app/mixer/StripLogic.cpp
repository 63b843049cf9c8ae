/*
 * Turns strip values into the texts, tempo and beat-light looks the mixer shows. The functions
 * keep no state, and each result depends on the arguments alone.
 */
#include "app/mixer/StripLogic.h"

#include "platform/core/Numeric.h"

#include <cmath>
#include <cstdint>

namespace vellor::mixer {

QString stripGainText(double volume) {
    // Written as a negated test so that NaN also reads "-inf" and never reaches the logarithm.
    if (!(volume > 0.0)) return QStringLiteral("-inf");
    const double db = 20.0 * std::log10(volume);
    // The sign is chosen before rounding, so -0.04 dB reads "-0.0".
    return QString::asprintf(db >= 0.0 ? "+%.1f" : "%.1f", db);
}

QString clickVolumeText(double volume) { return QString::number(saturatingCast<std::int64_t>(volume * 100.0)); }

QString beatOffsetText(double seconds) {
    return QString::asprintf(seconds >= 0.0 ? "+%.0fms" : "%.0fms", seconds * 1000.0);
}

QString clickTempoText(double bpm) { return QString::asprintf("%.1f", bpm); }

QString clickTempoDifferenceText(double clickBpm, double songBpm) {
    return QString::asprintf("%+.1f", clickBpm - songBpm);
}

double stripTempo(std::optional<double> songBpm) {
    return songBpm && isPositiveFinite(*songBpm) ? *songBpm : 120.0;
}

// At 100 BPM a beat is 0.6 s, so this gives 0.36 s. stripTempo keeps the divisor positive.
double beatPulseSeconds(std::optional<double> songBpm) { return 60.0 / stripTempo(songBpm) * 0.6; }

BeatLightLook channelBeatLight(bool muted, bool active, bool beatPulse) {
    // Mute is tested first, so a muted stem stays dim even while it is active and the beat pulses.
    if (muted) return {0.0, 0.0, 1.0, 0.12};
    if (!active) return {0.0, 0.0, 1.0, 0.25};
    if (beatPulse) return {1.0, 10.0, 1.5, 1.0};
    return {0.4, 4.0, 1.1, 0.6};
}

BeatLightLook clickBeatLight(bool enabled, bool clickActive, bool beatPulse) {
    // The click's light follows the same steps, its switch standing for the mute.
    return channelBeatLight(!enabled, clickActive, beatPulse);
}

} // namespace vellor::mixer
