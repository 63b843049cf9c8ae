#include "engine/Models/EffectsChain.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace vellor;
using json::Json;

namespace {
// Counts every key in an object tree (objects only; the chain has no arrays).
int keyCount(const Json& j) {
    int n = 0;
    for (auto it = j.begin(); it != j.end(); ++it) {
        ++n;
        if (it->is_object()) n += keyCount(*it);
    }
    return n;
}
} // namespace

TEST(EffectsChain, DefaultsEncodeEveryKeyAndRoundTrip) {
    const EffectsChain def;
    const Json j = def.toJson();
    EXPECT_EQ(keyCount(j), 62);
    EXPECT_EQ(j["eq"]["mode"], "NEVE");
    for (const char* fx : {"eq", "compressor", "reverb", "delay", "pitchShift", "distortion"})
        EXPECT_EQ(j[fx]["isEnabled"], false) << fx;
    for (const char* band : {"band1", "band2", "band3", "band4"}) EXPECT_EQ(j["eq"][band]["isEnabled"], true) << band;
    EXPECT_EQ(j["eq"]["band3"]["freq"], 2500.0);
    EXPECT_EQ(j["eq"]["hpfFreq"], 80.0);
    EXPECT_EQ(j["compressor"]["threshold"], -20.0);
    EXPECT_EQ(j["delay"]["time"], 0.375);
    EXPECT_EQ(j["delay"]["beatDivision"], 1);
    EXPECT_TRUE(j["delay"]["beatDivision"].is_number_integer());
    EXPECT_EQ(j["distortion"]["preGain"], -6.0);
    EXPECT_EQ(EffectsChain::fromJson(json::parse(json::compact(j))), def);

    EffectsChain changed;
    changed.eq.mode = EQMode::parametric;
    changed.eq.band2 = ParamBand{640.5, -4.25, 2.2, false};
    changed.pitchShift = {true, -3, 25};
    changed.distortion.preset = 13;
    changed.reverb.mix = 0.61;
    const Json cj = changed.toJson();
    EXPECT_EQ(cj["eq"]["mode"], "PARAM");
    EXPECT_EQ(EffectsChain::fromJson(cj), changed);
}

TEST(EffectsChain, DecodingTable) {
    struct Case {
        const char* what;
        std::function<void(Json&)> edit;
        bool ok;
    };
    const Case cases[] = {
        {"extra keys at every level",
         [](Json& j) {
             j["chorus"] = Json::object();
             j["eq"]["band1"]["slope"] = 12;
             j["delay"]["pingPong"] = true;
         },
         true},
        {"whole number in a double field", [](Json& j) { j["eq"]["hpfFreq"] = 80; }, true},
        {"PARAM mode", [](Json& j) { j["eq"]["mode"] = "PARAM"; }, true},
        {"lower-case mode", [](Json& j) { j["eq"]["mode"] = "param"; }, false},
        {"long mode name", [](Json& j) { j["eq"]["mode"] = "Parametric"; }, false},
        {"no distortion", [](Json& j) { j.erase("distortion"); }, false},
        {"delay without beatDivision", [](Json& j) { j["delay"].erase("beatDivision"); }, false},
        {"band without q", [](Json& j) { j["eq"]["band4"].erase("q"); }, false},
        {"null value", [](Json& j) { j["reverb"]["mix"] = nullptr; }, false},
        {"fraction in beatDivision", [](Json& j) { j["delay"]["beatDivision"] = 1.5; }, false},
        {"fraction in semitones", [](Json& j) { j["pitchShift"]["semitones"] = 0.5; }, false},
        {"number for a switch", [](Json& j) { j["compressor"]["isEnabled"] = 1; }, false},
        {"string for a number", [](Json& j) { j["distortion"]["mix"] = "0.25"; }, false},
        {"effect not an object", [](Json& j) { j["reverb"] = true; }, false},
    };
    for (const auto& c : cases) {
        Json j = EffectsChain().toJson();
        c.edit(j);
        if (c.ok)
            EXPECT_NO_THROW(EffectsChain::fromJson(j)) << c.what;
        else
            EXPECT_THROW(EffectsChain::fromJson(j), json::DecodeError) << c.what;
    }
    // Extra keys are dropped when written again.
    Json j = EffectsChain().toJson();
    j["eq"]["future"] = 1;
    EXPECT_FALSE(EffectsChain::fromJson(j).toJson()["eq"].contains("future"));
}

TEST(EffectsChain, NonFiniteCannotBeWritten) {
    EffectsChain c;
    c.eq.band3.gain = std::numeric_limits<double>::infinity();
    EXPECT_THROW(c.toJson(), json::EncodeError);
}

TEST(EffectsChain, PresetNamesAndModes) {
    ASSERT_EQ(DistortionSettings::presetNames.size(), 19u);
    EXPECT_EQ(DistortionSettings::presetNames[0], "Bit Brush");
    EXPECT_EQ(DistortionSettings::presetNames[4], "Cellist");
    EXPECT_EQ(DistortionSettings::presetNames[12], "Everything Broken");
    EXPECT_EQ(DistortionSettings::presetNames[18], "Waves");
    ASSERT_EQ(allEQModes.size(), 2u);
    EXPECT_EQ(allEQModes[0], EQMode::neve);
    EXPECT_EQ(eqModeFromString("NEVE"), EQMode::neve);
    EXPECT_EQ(eqModeFromString("PARAM"), EQMode::parametric);
    EXPECT_FALSE(eqModeFromString("neve").has_value());
}
