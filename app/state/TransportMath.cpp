/*
 * Turns playback seconds, tempo and metre into the beats, bars and section texts of the transport
 * display. The functions keep no state. Divisions by a metre go through safeBeatsPerBar, and
 * barBeatAt builds on beatsAt, so unusable input ends as zero beats instead of a bad division.
 */
#include "app/state/TransportMath.h"

#include "app/state/SetlistRecords.h"
#include "platform/core/Numeric.h"

#include <QStringList>

#include <cmath>

namespace vellor::transport {

std::int64_t safeBeatsPerBar(std::int64_t beatsPerBar) { return beatsPerBar < 1 ? 1 : beatsPerBar; }

double beatsAt(double seconds, double bpm) {
    if (!isPositiveFinite(seconds) || !isPositiveFinite(bpm)) return 0.0;
    const double beats = seconds * bpm / 60.0;
    // Two finite inputs can still overflow to infinity when multiplied, so the result is checked
    // as well.
    return std::isfinite(beats) ? beats : 0.0;
}

BarBeat barBeatAt(double seconds, double bpm, std::int64_t beatsPerBar) {
    const std::int64_t perBar = safeBeatsPerBar(beatsPerBar);
    BarBeat b;
    // At 5 seconds, 120 BPM and 4 beats per bar the total is 10, giving bar 2 and beat 2, both
    // from 0.
    b.total = saturatingCast<std::int64_t>(beatsAt(seconds, bpm));
    b.bar = b.total / perBar;
    b.beat = b.total % perBar;
    return b;
}

CountInStep countInStep(std::int64_t n, std::int64_t beatsPerBar) {
    const std::int64_t perBar = safeBeatsPerBar(beatsPerBar);
    // Any n below 1 counts as the first beat, "1.1". With 4 beats per bar, n = 6 gives index 5 and
    // so "2.2".
    const std::int64_t index = n < 1 ? 0 : n - 1;
    CountInStep s;
    s.bar = index / perBar + 1;
    s.beat = index % perBar + 1;
    s.text = QStringLiteral("%1.%2").arg(s.bar).arg(s.beat);
    return s;
}

QString sectionAt(const std::vector<SongSection>& structure, std::int64_t currentBar) {
    // Sections number bars from 1, so a currentBar of 4 looks up bar 5. The largest value is left
    // as it is because adding 1 would overflow a signed integer.
    const std::int64_t bar = currentBar == std::numeric_limits<std::int64_t>::max() ? currentBar : currentBar + 1;
    for (const auto& s : structure)
        if (s.startBar <= bar && bar <= s.endBar) return QString::fromStdString(s.name);
    return {};
}

QString structureText(const SetlistEntry& entry) {
    const std::int64_t perBar = safeBeatsPerBar(entry.timeSignature.value_or(TimeSignature::common).beats);
    const double bpm = entry.effectiveBpm();
    // Without a usable tempo a bar lasts 0 seconds, so every section is listed at 00:00.00.
    const double secondsPerBar = isPositiveFinite(bpm) ? static_cast<double>(perBar) * 60.0 / bpm : 0.0;
    QStringList lines;
    for (const auto& s : entry.structure) {
        // Bar 1 starts at time 0. At 120 BPM in 4/4 a bar lasts 2 seconds, so bar 41 starts at 80
        // seconds and reads [01:20.00].
        double start = (static_cast<double>(s.startBar) - 1.0) * secondsPerBar;
        if (!std::isfinite(start)) start = 0.0;
        const std::int64_t minutes = saturatingCast<std::int64_t>(start) / 60;
        const double secs = start - static_cast<double>(minutes) * 60.0;
        lines << QString::asprintf("[%02lld:%05.2f]", static_cast<long long>(minutes), secs) + QLatin1Char('[') +
                     QString::fromStdString(s.name) + QStringLiteral("] — Bars %1-%2").arg(s.startBar).arg(s.endBar);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace vellor::transport
