#include "engine/Models/EffectsChain.h"

#include "engine/Models/RecordJson.h"

namespace vellor {

using json::Json;
using records::number;

std::string_view toString(EQMode m) { return m == EQMode::parametric ? "PARAM" : "NEVE"; }

std::optional<EQMode> eqModeFromString(std::string_view s) {
    if (s == "NEVE") return EQMode::neve;
    if (s == "PARAM") return EQMode::parametric;
    return std::nullopt;
}

Json ParamBand::toJson() const {
    return Json{{"freq", number(freq, "freq")}, {"gain", number(gain, "gain")}, {"q", number(q, "q")},
                {"isEnabled", isEnabled}};
}

ParamBand ParamBand::fromJson(const Json& j) {
    json::requireObject(j, "band");
    return {json::required<double>(j, "freq"), json::required<double>(j, "gain"), json::required<double>(j, "q"),
            json::required<bool>(j, "isEnabled")};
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
    j["band1"] = band1.toJson();
    j["band2"] = band2.toJson();
    j["band3"] = band3.toJson();
    j["band4"] = band4.toJson();
    return j;
}

EQSettings EQSettings::fromJson(const Json& j) {
    json::requireObject(j, "eq");
    EQSettings s;
    s.isEnabled = json::required<bool>(j, "isEnabled");
    s.mode = json::required(j, "mode", [](const Json& v) {
        return records::enumFromJson<EQMode>(v, "mode", eqModeFromString);
    });
    s.hpfEnabled = json::required<bool>(j, "hpfEnabled");
    s.hpfFreq = json::required<double>(j, "hpfFreq");
    s.lowGain = json::required<double>(j, "lowGain");
    s.lowMidGain = json::required<double>(j, "lowMidGain");
    s.lowMidFreq = json::required<double>(j, "lowMidFreq");
    s.highMidGain = json::required<double>(j, "highMidGain");
    s.highMidFreq = json::required<double>(j, "highMidFreq");
    s.highGain = json::required<double>(j, "highGain");
    s.lpfEnabled = json::required<bool>(j, "lpfEnabled");
    s.band1 = json::required(j, "band1", ParamBand::fromJson);
    s.band2 = json::required(j, "band2", ParamBand::fromJson);
    s.band3 = json::required(j, "band3", ParamBand::fromJson);
    s.band4 = json::required(j, "band4", ParamBand::fromJson);
    return s;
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

CompressorSettings CompressorSettings::fromJson(const Json& j) {
    json::requireObject(j, "compressor");
    return {json::required<bool>(j, "isEnabled"), json::required<double>(j, "threshold"),
            json::required<double>(j, "ratio"),   json::required<double>(j, "attack"),
            json::required<double>(j, "release"), json::required<double>(j, "makeupGain"),
            json::required<double>(j, "knee")};
}

Json ReverbSettings::toJson() const {
    return Json{{"isEnabled", isEnabled},
                {"roomSize", number(roomSize, "roomSize")},
                {"damping", number(damping, "damping")},
                {"preDelay", number(preDelay, "preDelay")},
                {"mix", number(mix, "mix")}};
}

ReverbSettings ReverbSettings::fromJson(const Json& j) {
    json::requireObject(j, "reverb");
    return {json::required<bool>(j, "isEnabled"), json::required<double>(j, "roomSize"),
            json::required<double>(j, "damping"), json::required<double>(j, "preDelay"),
            json::required<double>(j, "mix")};
}

Json DelaySettings::toJson() const {
    return Json{{"isEnabled", isEnabled},
                {"time", number(time, "time")},
                {"feedback", number(feedback, "feedback")},
                {"mix", number(mix, "mix")},
                {"isTempoSynced", isTempoSynced},
                {"beatDivision", beatDivision}};
}

DelaySettings DelaySettings::fromJson(const Json& j) {
    json::requireObject(j, "delay");
    return {json::required<bool>(j, "isEnabled"), json::required<double>(j, "time"),
            json::required<double>(j, "feedback"), json::required<double>(j, "mix"),
            json::required<bool>(j, "isTempoSynced"), json::required<std::int64_t>(j, "beatDivision")};
}

Json PitchShiftSettings::toJson() const {
    return Json{{"isEnabled", isEnabled}, {"semitones", semitones}, {"cents", cents}};
}

PitchShiftSettings PitchShiftSettings::fromJson(const Json& j) {
    json::requireObject(j, "pitchShift");
    return {json::required<bool>(j, "isEnabled"), json::required<std::int64_t>(j, "semitones"),
            json::required<std::int64_t>(j, "cents")};
}

Json DistortionSettings::toJson() const {
    return Json{{"isEnabled", isEnabled},
                {"preset", preset},
                {"mix", number(mix, "mix")},
                {"preGain", number(preGain, "preGain")}};
}

DistortionSettings DistortionSettings::fromJson(const Json& j) {
    json::requireObject(j, "distortion");
    return {json::required<bool>(j, "isEnabled"), json::required<std::int64_t>(j, "preset"),
            json::required<double>(j, "mix"), json::required<double>(j, "preGain")};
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

EffectsChain EffectsChain::fromJson(const Json& j) {
    json::requireObject(j, "effects chain");
    EffectsChain c;
    c.eq = json::required(j, "eq", EQSettings::fromJson);
    c.compressor = json::required(j, "compressor", CompressorSettings::fromJson);
    c.reverb = json::required(j, "reverb", ReverbSettings::fromJson);
    c.delay = json::required(j, "delay", DelaySettings::fromJson);
    c.pitchShift = json::required(j, "pitchShift", PitchShiftSettings::fromJson);
    c.distortion = json::required(j, "distortion", DistortionSettings::fromJson);
    return c;
}

} // namespace vellor
