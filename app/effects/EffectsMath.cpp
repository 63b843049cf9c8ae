/*
 * Converts between knob positions and stored values and formats the values as captions. Linear
 * controls share linearPosition and its inverse, band frequencies share the logarithmic pair, and
 * Q, attack and release do their own logarithms. The FromPosition side does not clamp: a position
 * outside 0..1 gives a value outside the range, so the caller must clamp first.
 */
#include "app/effects/EffectsMath.h"

#include "engine/Audio/ChannelEffectsProcessor.h"
#include "engine/Models/EffectsChain.h"
#include "engine/Models/ValueRanges.h"
#include "platform/core/Numeric.h"

#include <algorithm>
#include <cmath>

namespace vellor::effects {

namespace {

// Whole number truncated toward zero, as text ("-20", "0").
QString truncated(double v) { return QString::number(saturatingCast<std::int64_t>(v)); }

// Logarithmic position of `value` between lo and hi; values with no
// logarithm sit at the start.
double logPosition(double value, double lo, double hi) {
    // Written as a negated test so that NaN, which fails the comparison, lands here along with
    // zero and negatives.
    if (!(value > 0.0)) return 0.0;
    return (std::log10(value) - std::log10(lo)) / (std::log10(hi) - std::log10(lo));
}

// Inverse of logPosition: for 20 to 500 Hz, 0.5 gives 20 * 25^0.5 = 100, and 100 Hz maps back to
// log10(5) / log10(25) = 0.5.
double logFromPosition(double v, double lo, double hi) { return lo * std::pow(hi / lo, v); }

// A control's travel over its value range (ValueRanges.h), linear.
double linearPosition(double value, ValueRange r) { return (value - r.lo) / (r.hi - r.lo); }
double linearFromPosition(double v, ValueRange r) { return r.lo + v * (r.hi - r.lo); }

// The decades that attack and release sweep (both ranges span a factor of 200).
const double kTimeDecades = std::log10(ranges::kAttackMs.hi / ranges::kAttackMs.lo);
// Affects the caption alone: 18.6 reads 19:1 and 19.0 reads ∞:1, but the stored ratio stays a
// finite number.
constexpr double kInfiniteRatio = 19.0;

} // namespace

// ---- console equaliser ------------------------------------------------------

double eqGainPosition(double db) { return linearPosition(db, ranges::kEqGainDb); }
double eqGainFromPosition(double v) { return linearFromPosition(v, ranges::kEqGainDb); }

QString eqGainLabel(double db) {
    if (std::isnan(db)) return QStringLiteral("0");
    // Without this, -0.04 would print as -0.0.
    if (std::fabs(db) < 0.1) return QStringLiteral("0");
    return QString::asprintf(db >= 0 ? "+%.1f" : "%.1f", db);
}

QString consoleFreqLabel(double hz) {
    if (hz < 1000) return truncated(hz);
    return QString::asprintf("%.0fk", hz / 1000.0);
}

// Matches by exact equality, so 359.9 is not the 360 choice and gives -1, as NaN does.
int choiceIndex(std::span<const double> choices, double value) {
    const auto it = std::find(choices.begin(), choices.end(), value);
    return it == choices.end() ? -1 : static_cast<int>(it - choices.begin());
}

QStringList consoleFreqLabels(std::span<const double> choices) {
    QStringList out;
    for (double hz : choices) out << consoleFreqLabel(hz);
    return out;
}

// ---- parametric equaliser -------------------------------------------------

double bandFreqPosition(double hz, FreqRange range) {
    // NaN is replaced first because std::clamp would not bring it into the range.
    const double f = std::isnan(hz) ? range.lo : std::clamp(hz, range.lo, range.hi);
    return logPosition(f, range.lo, range.hi);
}

double bandFreqFromPosition(double v, FreqRange range) { return logFromPosition(v, range.lo, range.hi); }

// The two decades from 0.1 to 10 fill the travel: log10(q) runs from -1 to 1, so a q of 1 gives
// 0.5. A q of 0.01 gives -0.5, outside the travel.
double qPosition(double q) {
    if (!(q > 0.0)) return 0.0;
    return (std::log10(q) + 1.0) * 0.5;
}

double qFromPosition(double v) { return std::pow(10.0, 2.0 * v - 1.0); }

QString paramFreqLabel(double hz) {
    if (hz < 1000) return truncated(hz);
    return QString::asprintf("%.1fk", hz / 1000.0);
}

QString qLabel(double q) { return QString::asprintf("%.1f", q); }

// ---- compressor -------------------------------------------------------------

double thresholdPosition(double db) { return linearPosition(db, ranges::kThresholdDb); }
double thresholdFromPosition(double v) { return linearFromPosition(v, ranges::kThresholdDb); }
// Truncation goes toward zero, so -20.7 reads -20dB.
QString thresholdLabel(double db) { return truncated(db) + QStringLiteral("dB"); }

double ratioPosition(double ratio) { return linearPosition(ratio, ranges::kRatio); }
double ratioFromPosition(double v) { return linearFromPosition(v, ranges::kRatio); }

QString ratioLabel(double ratio) {
    if (ratio >= kInfiniteRatio) return QStringLiteral("∞:1");
    return QString::asprintf("%.0f:1", ratio);
}

double attackPosition(double ms) {
    if (!(ms > 0.0)) return 0.0;
    return (std::log10(ms) - std::log10(ranges::kAttackMs.lo)) / kTimeDecades;
}

double attackFromPosition(double v) { return ranges::kAttackMs.lo * std::pow(ranges::kAttackMs.hi / ranges::kAttackMs.lo, v); }

// Divides by the attack range's decades, which works only while both ranges span the same factor;
// if one changes alone, positions stop matching releaseFromPosition. With 10 to 2000 ms, 200 ms
// sits at log10(20) / log10(200), about 0.57.
double releasePosition(double ms) {
    if (!(ms > 0.0)) return 0.0;
    return (std::log10(ms) - std::log10(ranges::kReleaseMs.lo)) / kTimeDecades;
}

double releaseFromPosition(double v) {
    return ranges::kReleaseMs.lo * std::pow(ranges::kReleaseMs.hi / ranges::kReleaseMs.lo, v);
}

QString millisecondsLabel(double ms) { return truncated(ms) + QStringLiteral("ms"); }

double makeupPosition(double db) { return linearPosition(db, ranges::kMakeupDb); }
double makeupFromPosition(double v) { return linearFromPosition(v, ranges::kMakeupDb); }
QString makeupLabel(double db) { return QStringLiteral("+") + truncated(db) + QStringLiteral("dB"); }

// Finds the first scale point at or above the reduction and interpolates from the one before it:
// 7.5 dB lies halfway between 5 and 10, giving 0.25 + 0.5 * 0.25 = 0.375. Zero, negative and NaN
// input gives 0, and above 30 dB the result is 1.
double gainReductionLevel(double reductionDb) {
    // Points of the printed scale: dB of reduction -> fraction of the width.
    static constexpr std::array<std::array<double, 2>, 5> scale{{{0, 0}, {5, 0.25}, {10, 0.5}, {20, 0.75}, {30, 1}}};
    if (!(reductionDb > 0.0)) return 0.0;
    for (size_t i = 1; i < scale.size(); ++i) {
        const auto [db1, at1] = scale[i];
        if (reductionDb <= db1) {
            const auto [db0, at0] = scale[i - 1];
            return at0 + (reductionDb - db0) / (db1 - db0) * (at1 - at0);
        }
    }
    return 1.0;
}

// ---- FX -------------------------------------------------------------------------

QString percentLabel(double fraction) { return truncated(fraction * 100.0) + QStringLiteral("%"); }

double preDelayPosition(double ms) { return linearPosition(ms, ranges::kPreDelayMs); }
double preDelayFromPosition(double v) { return linearFromPosition(v, ranges::kPreDelayMs); }

double delayTimePosition(double seconds) { return linearPosition(seconds, ranges::kDelaySeconds); }
double delayTimeFromPosition(double v) { return linearFromPosition(v, ranges::kDelaySeconds); }
QString delayTimeLabel(double seconds) { return QString::asprintf("%.2fs", seconds); }

QStringList beatDivisionLabels() {
    return {QStringLiteral("1/4"), QStringLiteral("1/8"), QStringLiteral("1/16"), QStringLiteral("3/8")};
}

// Needs a bpm above 0, which is not checked here. At 120 BPM a beat lasts 0.5 s, which is then
// scaled by the division's beats.
double syncedDelaySeconds(double bpm, std::int64_t division) {
    return 60.0 / bpm * ChannelEffectsProcessor::delayBeats(division);
}

QString delayReadout(double bpm, std::int64_t division, double storedSeconds) {
    // The same rule the channel's delay follows: the tempo counts when it is above 0.
    if (!(bpm > 0.0)) return QStringLiteral("≈ ") + truncated(storedSeconds * 1000.0) + QStringLiteral(" ms");
    const double ms = 60000.0 / bpm * ChannelEffectsProcessor::delayBeats(division);
    // The tempo is rounded before truncated() turns it into text, so 119.6 reads 120; the time is
    // cut, so 333.3 reads 333.
    return QStringLiteral("≈ ") + truncated(ms) + QStringLiteral(" ms @ ") + truncated(std::round(bpm)) + QStringLiteral(" BPM");
}

std::int64_t semitonesStep(std::int64_t semitones, int direction) {
    constexpr auto lo = static_cast<std::int64_t>(ranges::kSemitones.lo), hi = static_cast<std::int64_t>(ranges::kSemitones.hi);
    // The INT64_MIN test avoids signed overflow, which is undefined. Each direction applies one
    // bound: -15 stepped down gives max(-16, -12) = -12, stepped up min(-14, 12) = -14.
    if (direction < 0) return std::max<std::int64_t>(semitones > INT64_MIN ? semitones - 1 : semitones, lo);
    if (direction > 0) return std::min<std::int64_t>(semitones < INT64_MAX ? semitones + 1 : semitones, hi);
    return semitones;
}

QString semitonesLabel(std::int64_t semitones) {
    return (semitones >= 0 ? QStringLiteral("+") : QString()) + QString::number(semitones);
}

double centsPosition(std::int64_t cents) { return linearPosition(static_cast<double>(cents), ranges::kCents); }
// Truncation gives zero a wider stretch than its neighbours: with -100 to +100, positions strictly
// between 0.495 and 0.505 are less than one cent either way and store 0.
std::int64_t centsFromPosition(double v) { return saturatingCast<std::int64_t>(linearFromPosition(v, ranges::kCents)); }

QString centsLabel(std::int64_t cents) {
    return (cents >= 0 ? QStringLiteral("+") : QString()) + QString::number(cents) + QStringLiteral("¢");
}

double drivePosition(double db) { return linearPosition(db, ranges::kDriveDb); }
double driveFromPosition(double v) { return linearFromPosition(v, ranges::kDriveDb); }
QString driveLabel(double db) { return QString::asprintf("%.0f dB", db); }

QStringList distortionPresetLabels() {
    QStringList out;
    // A string_view need not end in a null, so its length is passed. The place of a name in
    // presetNames is the index that distortion.preset stores.
    for (std::string_view name : DistortionSettings::presetNames)
        out << QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    return out;
}

} // namespace vellor::effects
