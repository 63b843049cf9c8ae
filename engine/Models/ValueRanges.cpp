/*
 * Holds numbers, names and whole records to their permitted ranges, and logs what it had to
 * change. The clamp functions and whole return the value to use, while metre, sections, key,
 * humanization and effects correct the caller's record in place. Corrections end in report, for a
 * number held at a value, or in note, for a free-form line; both raise the same counter, changes_,
 * and start the line with the source's name. Values already in range pass without a count or a log
 * line.
 */
#include "engine/Models/ValueRanges.h"

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Numeric.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace vellor {

namespace {
QString num(double v) { return QString::fromStdString(fmt::shortest(v)); }
} // namespace

RangeCheck::RangeCheck(QString source, std::string_view tag) : source_(std::move(source)), tag_(tag) {}

void RangeCheck::report(std::string_view field, const QString& was, ValueRange r, const QString& now) {
    ++changes_;
    // A range with an infinite lower bound prints as "at most 6"; any other prints both ends, as
    // in "0 to 6".
    const QString bounds = std::isinf(r.lo) ? QStringLiteral("at most ") + num(r.hi) : num(r.lo) + QStringLiteral(" to ") + num(r.hi);
    // All five texts go in with one arg call, so a "%1" inside the source's name or a value is not
    // taken for a placeholder.
    log(tag_, QStringLiteral("⚠️ %1: %2 %3 is out of range (%4), held at %5")
                  .arg(oneLine(source_), QString::fromUtf8(field.data(), static_cast<qsizetype>(field.size())), was,
                       bounds, now));
}

double RangeCheck::clamp(std::string_view field, double v, ValueRange r, std::optional<double> nanValue) {
    if (r.contains(v)) return v;
    // NaN is nearer to neither bound, so it takes nanValue, or the lower bound when the caller
    // gave none.
    const double now = std::isnan(v) ? nanValue.value_or(r.lo) : ranges::clamp(v, r);
    report(field, num(v), r, num(now));
    return now;
}

float RangeCheck::clamp(std::string_view field, float v, ValueRange r, std::optional<double> nanValue) {
    // Every float is exact as a double, so widening it cannot move a value across a bound.
    return static_cast<float>(clamp(field, static_cast<double>(v), r, nanValue));
}

std::int64_t RangeCheck::clamp(std::string_view field, std::int64_t v, ValueRange r) {
    // The bounds become whole numbers here, so a range used with integers needs finite bounds that
    // fit in int64.
    const auto lo = static_cast<std::int64_t>(r.lo), hi = static_cast<std::int64_t>(r.hi);
    if (v >= lo && v <= hi) return v;
    const std::int64_t now = v < lo ? lo : hi;
    report(field, QString::number(v), r, QString::number(now));
    return now;
}

// Brings a double to an integer in the range. Only the whole result is compared, so a lost
// fraction is not reported; with a range of 0 to 10, 12 is reported and becomes 10.
std::int64_t RangeCheck::whole(std::string_view field, double v, ValueRange r) {
    const std::int64_t cut = saturatingCast<std::int64_t>(v);
    const auto lo = static_cast<std::int64_t>(r.lo), hi = static_cast<std::int64_t>(r.hi);
    // NaN is tested apart because the integer made from it could happen to lie in the range.
    if (!std::isnan(v) && cut >= lo && cut <= hi) return cut;
    const std::int64_t now = std::isnan(v) ? lo : (cut < lo ? lo : hi);
    report(field, num(v), r, QString::number(now));
    return now;
}

void RangeCheck::metre(std::string_view field, TimeSignature& t) {
    const QString name = QString::fromUtf8(field.data(), static_cast<qsizetype>(field.size()));
    // The two halves are judged separately and fall back to 4, not to the nearest bound: a bad
    // beat count over an accepted note value of 8 leaves 4/8. Two bad halves count as two changes.
    if (!ranges::kBeatsPerBar.contains(static_cast<double>(t.beats))) {
        note(QStringLiteral("%1.beats %2 read as 4").arg(name).arg(t.beats));
        t.beats = 4;
    }
    if (!ranges::isNoteValue(t.noteValue)) {
        note(QStringLiteral("%1.noteValue %2 read as 4").arg(name).arg(t.noteValue));
        t.noteValue = 4;
    }
}

void RangeCheck::sections(std::string_view field, std::vector<SongSection>& structure) {
    const QString name = QString::fromUtf8(field.data(), static_cast<qsizetype>(field.size()));
    // Surplus sections go from the end, before the names are looked at, so names of dropped
    // sections are not counted below.
    if (static_cast<std::int64_t>(structure.size()) > ranges::kMaxSections) {
        note(QStringLiteral("%1 holds %2 sections; the first %3 kept").arg(name).arg(structure.size()).arg(ranges::kMaxSections));
        structure.resize(static_cast<std::size_t>(ranges::kMaxSections));
    }
    int longNames = 0;
    // Long names are gathered into one line and one change, so a song with hundreds of them does
    // not flood the log.
    for (SongSection& s : structure)
        if (cut(s.name, ranges::kMaxSectionNameChars) > 0) ++longNames;
    if (longNames > 0)
        note(QStringLiteral("%1: %2 section names longer than %3 characters cut there")
                 .arg(name)
                 .arg(longNames)
                 .arg(ranges::kMaxSectionNameChars));
}

void RangeCheck::key(std::string_view field, std::optional<std::string>& key) {
    // A song without a key stays without one; an absent key is not a change.
    if (!key) return;
    if (const std::int64_t had = cut(*key, ranges::kMaxKeyChars); had > 0)
        note(QStringLiteral("%1 of %2 characters cut to %3")
                 .arg(QString::fromUtf8(field.data(), static_cast<qsizetype>(field.size())))
                 .arg(had)
                 .arg(ranges::kMaxKeyChars));
}

// Returns the former length in characters when the text was cut and 0 when it was left alone,
// which is why callers test for more than 0. With a limit of 2, an "a", an emoji and a "b" take 4
// UTF-16 units but 3 characters: at moves to 1, then 3, the "b" goes and 3 is returned.
std::int64_t RangeCheck::cut(QString& text, std::int64_t maxChars) {
    // Characters as code points: a pair of surrogates is never split.
    if (text.size() <= maxChars) return 0;
    const std::int64_t had = text.toUcs4().size();
    if (had <= maxChars) return 0;
    qsizetype at = 0;
    for (std::int64_t n = 0; n < maxChars && at < text.size(); ++n)
        at += (text.at(at).isHighSurrogate() && at + 1 < text.size()) ? 2 : 1;
    text.truncate(at);
    return had;
}

std::int64_t RangeCheck::cut(std::string& text, std::int64_t maxChars) {
    if (static_cast<std::int64_t>(text.size()) <= maxChars) return 0; // bytes bound characters
    QString q = QString::fromStdString(text);
    const std::int64_t had = cut(q, maxChars);
    // Written back only after a cut, so text within the limit keeps its exact bytes and never
    // takes on the conversion's replacements.
    if (had > 0) text = q.toStdString();
    return had;
}

// Does its own counting, as report does; calling both for one correction would count it twice.
void RangeCheck::note(const QString& line) {
    ++changes_;
    log(tag_, QStringLiteral("⚠️ ") + oneLine(source_) + QStringLiteral(": ") + line);
}

json::Members::Report RangeCheck::unreadable() {
    // The callback holds this object's address, so the RangeCheck must outlive the returned Report
    // and stay where it is.
    return [this](const std::string& field, const std::string& problem) {
        note(oneLine(QString::fromStdString(field + " " + problem)));
    };
}

void RangeCheck::humanization(const std::string& field, HumanizationProfile& h) {
    using namespace ranges;
    const HumanizationProfile& fallback = HumanizationProfile::standard;
    // The default profile's value stands in for NaN only: a NaN timingVariance becomes 0.012,
    // while one that is merely too large is held at the upper bound.
    auto d = [&](const char* name, double& v, double nanValue, ValueRange r) { v = clamp(field + "." + name, v, r, nanValue); };
    d("timingVariance", h.timingVariance, fallback.timingVariance, kTimingVariance);
    d("velocityVariance", h.velocityVariance, fallback.velocityVariance, kVariance);
    d("articulationVariance", h.articulationVariance, fallback.articulationVariance, kVariance);
    d("pushPull", h.pushPull, fallback.pushPull, kPushPull);
    d("feel", h.feel, fallback.feel, kFeel);
}

void RangeCheck::effects(const QString& channel, EffectsChain& c) {
    using namespace ranges;
    // Where a knob travels past what its unit takes, what it writes reads back.
    constexpr auto span = [](ValueRange a, ValueRange b) { return ValueRange{std::min(a.lo, b.lo), std::max(a.hi, b.hi)}; };
    constexpr ValueRange threshold = span(unit::kThresholdDb, kThresholdDb);
    // Q is taken as the inverse of bandwidth, so the ends change places: widths of 0.5 to 4
    // octaves would give a q of 0.25 to 2.
    constexpr ValueRange q = span({1.0 / unit::kBandwidthOctaves.hi, 1.0 / unit::kBandwidthOctaves.lo}, kBandQ);
    // Puts the channel before each field in the log, as in "bass.eq.band1.freq".
    const std::string p = channel.toStdString() + ".";
    // No NaN value is passed on, so a NaN in these fields becomes the lower bound of its range.
    auto d = [&](const std::string& name, double& v, ValueRange r) { v = clamp(p + name, v, r); };
    auto i = [&](const char* name, std::int64_t& v, ValueRange r) { v = clamp(p + name, v, r); };
    auto band = [&](const std::string& name, ParamBand& b) {
        d(name + ".freq", b.freq, unit::kFrequencyHz);
        d(name + ".gain", b.gain, unit::kEqGainDb);
        // A q of 0 or less plays one octave wide, as a q of 1.
        if (!(b.q > 0)) {
            // The negated test catches NaN as well. This has to come before the clamp below, which
            // would hold such a q at the range's lowest value instead of 1.
            report(p + name + ".q", num(b.q), q, num(1.0));
            b.q = 1.0;
        }
        d(name + ".q", b.q, q);
    };
    d("eq.hpfFreq", c.eq.hpfFreq, unit::kHighPassHz);
    d("eq.lowGain", c.eq.lowGain, unit::kEqGainDb);
    d("eq.lowMidGain", c.eq.lowMidGain, unit::kEqGainDb);
    d("eq.lowMidFreq", c.eq.lowMidFreq, unit::kFrequencyHz);
    d("eq.highMidGain", c.eq.highMidGain, unit::kEqGainDb);
    d("eq.highMidFreq", c.eq.highMidFreq, unit::kFrequencyHz);
    d("eq.highGain", c.eq.highGain, unit::kEqGainDb);
    band("eq.band1", c.eq.band1);
    band("eq.band2", c.eq.band2);
    band("eq.band3", c.eq.band3);
    band("eq.band4", c.eq.band4);
    d("compressor.threshold", c.compressor.threshold, threshold);
    d("compressor.ratio", c.compressor.ratio, kRatio);
    d("compressor.attack", c.compressor.attack, unit::kAttackMs);
    d("compressor.release", c.compressor.release, unit::kReleaseMs);
    d("compressor.makeupGain", c.compressor.makeupGain, unit::kMakeupDb);
    d("compressor.knee", c.compressor.knee, unit::kKneeDb);
    d("reverb.roomSize", c.reverb.roomSize, kFraction);
    d("reverb.damping", c.reverb.damping, kFraction);
    d("reverb.preDelay", c.reverb.preDelay, kPreDelayMs);
    d("reverb.mix", c.reverb.mix, kFraction);
    d("delay.time", c.delay.time, unit::kDelaySeconds);
    d("delay.feedback", c.delay.feedback, unit::kFeedback);
    d("delay.mix", c.delay.mix, kFraction);
    // A division outside the range is replaced by the fixed fallback and not by the nearest bound.
    if (auto& division = c.delay.beatDivision; !kBeatDivision.contains(static_cast<double>(division))) {
        note(QStringLiteral("%1delay.beatDivision %2 read as %3 (half a beat)")
                 .arg(QString::fromStdString(p))
                 .arg(division)
                 .arg(kOtherBeatDivision));
        division = kOtherBeatDivision;
    }
    // The pitch heard is the pair's sum, held to unit::kPitchCents: a pair
    // with a part past that is read as the pair that sounds the same.
    auto& pitch = c.pitchShift;
    // One semitone is 100 cents, so limits of -1200 and 1200 cents would allow -12 to 12
    // semitones.
    const ValueRange semitones{unit::kPitchCents.lo / 100, unit::kPitchCents.hi / 100};
    // Each part is tested alone. Under those same limits, 12 semitones with 50 cents is left as
    // written although its sum lies past them.
    if (!semitones.contains(static_cast<double>(pitch.semitones)) || !unit::kPitchCents.contains(static_cast<double>(pitch.cents))) {
        const std::int64_t heard = pitchCents(pitch.semitones, pitch.cents);
        note(QStringLiteral("%1pitchShift %2 semitones %3 cents is out of range (%4 to %5 cents), held at %6 semitones %7 cents")
                 .arg(QString::fromStdString(p))
                 .arg(pitch.semitones)
                 .arg(pitch.cents)
                 .arg(num(unit::kPitchCents.lo), num(unit::kPitchCents.hi))
                 .arg(heard / 100)
                 .arg(heard % 100));
        // Division and remainder both round towards zero, so the parts share a sign and add up
        // again: -1150 cents becomes -11 semitones and -50 cents.
        pitch.semitones = heard / 100;
        pitch.cents = heard % 100;
    }
    // The preset is an integer and goes through the whole-number clamp, which logs it without a
    // detour through double.
    i("distortion.preset", c.distortion.preset, unit::kDistortionPreset);
    d("distortion.mix", c.distortion.mix, kFraction);
    d("distortion.preGain", c.distortion.preGain, unit::kDriveDb);
}

} // namespace vellor
