/*
 * Converts the effects chain to JSON and back, one pair of functions for each record. Writing
 * nests the records' objects under the chain's keys. Reading starts from a chain of defaults and
 * lets each reader overwrite the fields in place, so whatever is not read keeps the value it began
 * with. The two directions share no key list: a key must be spelled alike in the reader and in
 * toJson, or a saved value comes back as its default.
 */
#include "engine/Models/EffectsChain.h"

#include "engine/Models/RecordJson.h"

namespace vellor {

using json::Json;
using json::Members;
using records::number;

namespace {

// Each record's members, in the order of its fields.
void readBand(Members& m, ParamBand& b) {
    // Writes into the band it is given, so the fallback is that band's own default. A band2
    // without "freq" stays at the 500 Hz set in EQSettings, not the 1000 Hz of a plain ParamBand.
    m.read("freq", b.freq);
    m.read("gain", b.gain);
    m.read("q", b.q);
    m.read("isEnabled", b.isEnabled);
}

void readEq(Members& m, EQSettings& s) {
    m.read("isEnabled", s.isEnabled);
    // The mode travels as text. An unknown word such as "TUBE" leaves the mode at neve, and the
    // last argument words what was expected.
    m.read("mode", s.mode, eqModeFromString, [](EQMode e) { return toString(e); }, "NEVE or PARAM");
    m.read("hpfEnabled", s.hpfEnabled);
    m.read("hpfFreq", s.hpfFreq);
    m.read("lowGain", s.lowGain);
    m.read("lowMidGain", s.lowMidGain);
    m.read("lowMidFreq", s.lowMidFreq);
    m.read("highMidGain", s.highMidGain);
    m.read("highMidFreq", s.highMidFreq);
    m.read("highGain", s.highGain);
    m.read("lpfEnabled", s.lpfEnabled);
    // Both modes' settings are read whatever the mode is, so switching modes after a load finds
    // the other mode's values intact.
    m.record("band1", s.band1, readBand);
    m.record("band2", s.band2, readBand);
    m.record("band3", s.band3, readBand);
    m.record("band4", s.band4, readBand);
}

void readCompressor(Members& m, CompressorSettings& s) {
    m.read("isEnabled", s.isEnabled);
    m.read("threshold", s.threshold);
    // Kept through a load and save although the processor has no control for it; dropping it here
    // would lose the stored value.
    m.read("ratio", s.ratio);
    m.read("attack", s.attack);
    m.read("release", s.release);
    m.read("makeupGain", s.makeupGain);
    m.read("knee", s.knee);
}

void readReverb(Members& m, ReverbSettings& s) {
    m.read("isEnabled", s.isEnabled);
    m.read("roomSize", s.roomSize);
    m.read("damping", s.damping);
    m.read("preDelay", s.preDelay);
    m.read("mix", s.mix);
}

void readDelay(Members& m, DelaySettings& s) {
    m.read("isEnabled", s.isEnabled);
    m.read("time", s.time);
    m.read("feedback", s.feedback);
    m.read("mix", s.mix);
    m.read("isTempoSynced", s.isTempoSynced);
    // A whole number, used as an index: 2.5 is not rounded but leaves the default of 1. It is read
    // even when isTempoSynced is false, just as time is read when it is true.
    m.read("beatDivision", s.beatDivision);
}

void readPitchShift(Members& m, PitchShiftSettings& s) {
    m.read("isEnabled", s.isEnabled);
    // Semitones and cents stay separate whole numbers and are not folded into one another: 1
    // semitone and 150 cents are read as those two values.
    m.read("semitones", s.semitones);
    m.read("cents", s.cents);
}

void readDistortion(Members& m, DistortionSettings& s) {
    m.read("isEnabled", s.isEnabled);
    // Stored as an index, not a name, so the order of presetNames is part of the saved format:
    // moving an entry would change what existing chains show.
    m.read("preset", s.preset);
    m.read("mix", s.mix);
    m.read("preGain", s.preGain);
}

} // namespace

// These words are the saved form and must match those eqModeFromString accepts. A mode other than
// parametric is written as "NEVE".
std::string_view toString(EQMode m) { return m == EQMode::parametric ? "PARAM" : "NEVE"; }

// The match is exact, case included: "param" gives no mode.
std::optional<EQMode> eqModeFromString(std::string_view s) {
    if (s == "NEVE") return EQMode::neve;
    if (s == "PARAM") return EQMode::parametric;
    return std::nullopt;
}

Json ParamBand::toJson() const {
    // The decimals pass through number, which refuses a value that is not finite, as JSON has no
    // form for infinity or NaN. The switch needs no such check.
    return Json{{"freq", number(freq, "freq")}, {"gain", number(gain, "gain")}, {"q", number(q, "q")},
                {"isEnabled", isEnabled}};
}

Json EQSettings::toJson() const {
    Json j = Json::object();
    j["isEnabled"] = isEnabled;
    j["mode"] = std::string(toString(mode));
    j["hpfEnabled"] = hpfEnabled;
    j["hpfFreq"] = number(hpfFreq, "hpfFreq");
    j["lowGain"] = number(lowGain, "lowGain");
    j["lowMidGain"] = number(lowMidGain, "lowMidGain");
    j["lowMidFreq"] = number(lowMidFreq, "lowMidFreq");
    j["highMidGain"] = number(highMidGain, "highMidGain");
    j["highMidFreq"] = number(highMidFreq, "highMidFreq");
    j["highGain"] = number(highGain, "highGain");
    j["lpfEnabled"] = lpfEnabled;
    // The bands are written even in console mode, so no setting is lost by saving while the other
    // mode is chosen.
    j["band1"] = band1.toJson();
    j["band2"] = band2.toJson();
    j["band3"] = band3.toJson();
    j["band4"] = band4.toJson();
    return j;
}

Json CompressorSettings::toJson() const {
    return Json{{"isEnabled", isEnabled},
                {"threshold", number(threshold, "threshold")},
                {"ratio", number(ratio, "ratio")},
                {"attack", number(attack, "attack")},
                {"release", number(release, "release")},
                {"makeupGain", number(makeupGain, "makeupGain")},
                {"knee", number(knee, "knee")}};
}

Json ReverbSettings::toJson() const {
    return Json{{"isEnabled", isEnabled},
                {"roomSize", number(roomSize, "roomSize")},
                {"damping", number(damping, "damping")},
                {"preDelay", number(preDelay, "preDelay")},
                {"mix", number(mix, "mix")}};
}

Json DelaySettings::toJson() const {
    return Json{{"isEnabled", isEnabled},
                {"time", number(time, "time")},
                {"feedback", number(feedback, "feedback")},
                {"mix", number(mix, "mix")},
                {"isTempoSynced", isTempoSynced},
                {"beatDivision", beatDivision}};
}

Json PitchShiftSettings::toJson() const {
    // Whole numbers are always finite, so they are written without the number check.
    return Json{{"isEnabled", isEnabled}, {"semitones", semitones}, {"cents", cents}};
}

Json DistortionSettings::toJson() const {
    return Json{{"isEnabled", isEnabled},
                {"preset", preset},
                {"mix", number(mix, "mix")},
                {"preGain", number(preGain, "preGain")}};
}

Json EffectsChain::toJson() const {
    Json j = Json::object();
    j["eq"] = eq.toJson();
    j["compressor"] = compressor.toJson();
    j["reverb"] = reverb.toJson();
    j["delay"] = delay.toJson();
    j["pitchShift"] = pitchShift.toJson();
    j["distortion"] = distortion.toJson();
    return j;
}

EffectsChain EffectsChain::fromJson(const Json& j, const json::Members::Report& report) {
    // Checked before any member is read: this is the one case that throws, while trouble inside
    // the object goes to report.
    json::requireObject(j, "effects chain");
    EffectsChain c;
    Members chain(j, "", report);
    // Each effect is read on its own, so a damaged "eq" does not keep "compressor" or the later
    // ones from loading.
    chain.record("eq", c.eq, readEq);
    chain.record("compressor", c.compressor, readCompressor);
    chain.record("reverb", c.reverb, readReverb);
    chain.record("delay", c.delay, readDelay);
    chain.record("pitchShift", c.pitchShift, readPitchShift);
    chain.record("distortion", c.distortion, readDistortion);
    return c;
}

} // namespace vellor
