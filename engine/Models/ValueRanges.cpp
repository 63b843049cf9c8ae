#include "engine/Models/ValueRanges.h"

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Numeric.h"

#include <cmath>
#include <string>

namespace vellor {

namespace {
QString num(double v) { return QString::fromStdString(fmt::shortest(v)); }
} // namespace

RangeCheck::RangeCheck(QString source, std::string_view tag) : source_(std::move(source)), tag_(tag) {}

void RangeCheck::report(std::string_view field, const QString& was, ValueRange r, const QString& now) {
    ++changes_;
    log(tag_, QStringLiteral("⚠️ %1: %2 %3 is out of range (%4 to %5), held at %6")
                  .arg(oneLine(source_), QString::fromUtf8(field.data(), static_cast<qsizetype>(field.size())), was,
                       num(r.lo), num(r.hi), now));
}

double RangeCheck::clamp(std::string_view field, double v, ValueRange r, std::optional<double> nanValue) {
    if (r.contains(v)) return v;
    const double now = std::isnan(v) ? nanValue.value_or(r.lo) : ranges::clamp(v, r);
    report(field, num(v), r, num(now));
    return now;
}

float RangeCheck::clamp(std::string_view field, float v, ValueRange r, std::optional<double> nanValue) {
    return static_cast<float>(clamp(field, static_cast<double>(v), r, nanValue));
}

std::int64_t RangeCheck::clamp(std::string_view field, std::int64_t v, ValueRange r) {
    const auto lo = static_cast<std::int64_t>(r.lo), hi = static_cast<std::int64_t>(r.hi);
    if (v >= lo && v <= hi) return v;
    const std::int64_t now = v < lo ? lo : hi;
    report(field, QString::number(v), r, QString::number(now));
    return now;
}

std::int64_t RangeCheck::whole(std::string_view field, double v, ValueRange r) {
    const std::int64_t cut = saturatingCast<std::int64_t>(v);
    const auto lo = static_cast<std::int64_t>(r.lo), hi = static_cast<std::int64_t>(r.hi);
    if (!std::isnan(v) && cut >= lo && cut <= hi) return cut;
    const std::int64_t now = std::isnan(v) ? lo : (cut < lo ? lo : hi);
    report(field, num(v), r, QString::number(now));
    return now;
}

void RangeCheck::metre(std::string_view field, TimeSignature& t) {
    const QString name = QString::fromUtf8(field.data(), static_cast<qsizetype>(field.size()));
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
    if (static_cast<std::int64_t>(structure.size()) > ranges::kMaxSections) {
        note(QStringLiteral("%1 holds %2 sections; the first %3 kept").arg(name).arg(structure.size()).arg(ranges::kMaxSections));
        structure.resize(static_cast<std::size_t>(ranges::kMaxSections));
    }
    int longNames = 0;
    for (SongSection& s : structure)
        if (cut(s.name, ranges::kMaxSectionNameChars) > 0) ++longNames;
    if (longNames > 0)
        note(QStringLiteral("%1: %2 section names longer than %3 characters cut there")
                 .arg(name)
                 .arg(longNames)
                 .arg(ranges::kMaxSectionNameChars));
}

void RangeCheck::key(std::string_view field, std::optional<std::string>& key) {
    if (!key) return;
    if (const std::int64_t had = cut(*key, ranges::kMaxKeyChars); had > 0)
        note(QStringLiteral("%1 of %2 characters cut to %3")
                 .arg(QString::fromUtf8(field.data(), static_cast<qsizetype>(field.size())))
                 .arg(had)
                 .arg(ranges::kMaxKeyChars));
}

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
    if (had > 0) text = q.toStdString();
    return had;
}

void RangeCheck::note(const QString& line) {
    ++changes_;
    log(tag_, QStringLiteral("⚠️ ") + oneLine(source_) + QStringLiteral(": ") + line);
}

void RangeCheck::humanization(const std::string& field, HumanizationProfile& h) {
    using namespace ranges;
    const HumanizationProfile& fallback = HumanizationProfile::standard;
    auto d = [&](const char* name, double& v, double nanValue, ValueRange r) { v = clamp(field + "." + name, v, r, nanValue); };
    d("timingVariance", h.timingVariance, fallback.timingVariance, kTimingVariance);
    d("velocityVariance", h.velocityVariance, fallback.velocityVariance, kVariance);
    d("articulationVariance", h.articulationVariance, fallback.articulationVariance, kVariance);
    d("pushPull", h.pushPull, fallback.pushPull, kPushPull);
    d("feel", h.feel, fallback.feel, kFeel);
}

void RangeCheck::effects(const QString& channel, EffectsChain& c) {
    using namespace ranges;
    const std::string p = channel.toStdString() + ".";
    auto d = [&](const char* name, double& v, ValueRange r) { v = clamp(p + name, v, r); };
    auto i = [&](const char* name, std::int64_t& v, ValueRange r) { v = clamp(p + name, v, r); };
    auto band = [&](const char* name, ParamBand& b) {
        const std::string n(name);
        d((n + ".freq").c_str(), b.freq, kFrequencyHz);
        d((n + ".gain").c_str(), b.gain, kEqGainDb);
        d((n + ".q").c_str(), b.q, kBandQ);
    };
    d("eq.hpfFreq", c.eq.hpfFreq, kHighPassHz);
    d("eq.lowGain", c.eq.lowGain, kEqGainDb);
    d("eq.lowMidGain", c.eq.lowMidGain, kEqGainDb);
    d("eq.lowMidFreq", c.eq.lowMidFreq, kFrequencyHz);
    d("eq.highMidGain", c.eq.highMidGain, kEqGainDb);
    d("eq.highMidFreq", c.eq.highMidFreq, kFrequencyHz);
    d("eq.highGain", c.eq.highGain, kEqGainDb);
    band("eq.band1", c.eq.band1);
    band("eq.band2", c.eq.band2);
    band("eq.band3", c.eq.band3);
    band("eq.band4", c.eq.band4);
    d("compressor.threshold", c.compressor.threshold, kThresholdDb);
    d("compressor.ratio", c.compressor.ratio, kRatio);
    d("compressor.attack", c.compressor.attack, kAttackMs);
    d("compressor.release", c.compressor.release, kReleaseMs);
    d("compressor.makeupGain", c.compressor.makeupGain, kMakeupDb);
    d("compressor.knee", c.compressor.knee, kKneeDb);
    d("reverb.roomSize", c.reverb.roomSize, kFraction);
    d("reverb.damping", c.reverb.damping, kFraction);
    d("reverb.preDelay", c.reverb.preDelay, kPreDelayMs);
    d("reverb.mix", c.reverb.mix, kFraction);
    d("delay.time", c.delay.time, kDelaySeconds);
    d("delay.feedback", c.delay.feedback, kFeedback);
    d("delay.mix", c.delay.mix, kFraction);
    i("delay.beatDivision", c.delay.beatDivision, kBeatDivision);
    i("pitchShift.semitones", c.pitchShift.semitones, kSemitones);
    i("pitchShift.cents", c.pitchShift.cents, kCents);
    i("distortion.preset", c.distortion.preset, kDistortionPreset);
    d("distortion.mix", c.distortion.mix, kFraction);
    d("distortion.preGain", c.distortion.preGain, kDriveDb);
}

} // namespace vellor
