/*
 * Checks that an effects chain survives the trip to JSON and back, and that its decoder gives up
 * one field at a time. A default chain and an edited one are encoded and decoded. Then one stored
 * chain is encoded afresh for each table case, damaged by that case's edit, and compared with a
 * copy of the stored chain that the case's expect has adjusted. The decoder's reports are gathered
 * through a callback and compared as whole strings. The remaining tests cover infinity on encoding
 * and the exact-case lookup of modes.
 */
#include "engine/Models/EffectsChain.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace vellor;
using json::Json;

namespace {
// Counts every key in an object tree (objects only; the chain has no arrays).
int keyCount(const Json& j) {
    int n = 0;
    for (auto it = j.begin(); it != j.end(); ++it) {
        // A key holding an object counts itself and then its members, so {"a": {"b": 1}} gives 2.
        ++n;
        if (it->is_object()) n += keyCount(*it);
    }
    return n;
}
} // namespace

TEST(EffectsChain, DefaultsEncodeEveryKeyAndRoundTrip) {
    const EffectsChain def;
    const Json j = def.toJson();
    // Nested members are in this total, so a field added to or dropped from any effect or band
    // changes it, even where no check below names the field.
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
    // Equality between JSON numbers also holds for 1 and 1.0, so the type needs its own check to
    // prove the field is written as an integer.
    EXPECT_TRUE(j["delay"]["beatDivision"].is_number_integer());
    EXPECT_EQ(j["distortion"]["preGain"], -6.0);
    EXPECT_EQ(EffectsChain::fromJson(json::parse(json::compact(j))), def);

    // The round trip of the defaults would also pass if the decoder ignored its input and returned
    // a fresh chain. Values away from the defaults rule that out.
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

// A value that cannot be read costs only its field: the field keeps its
// default, the rest of the chain reads, and the report names the field.
TEST(EffectsChain, DecodingTakesWhatItCan) {
    // The stored values differ from the defaults so that each outcome can be told apart. For
    // hpfFreq the default is 80, the stored value 120 and the edited one 90, so a result of 90 can
    // come from neither a fallback nor a stale value.
    EffectsChain stored;
    stored.eq.isEnabled = true;
    stored.eq.mode = EQMode::parametric;
    stored.eq.hpfFreq = 120;
    stored.eq.band4 = ParamBand{8000, 3, 2, false};
    stored.compressor = {true, -12, 6, 5, 200, 2, 6};
    stored.reverb = {true, 0.8, 0.2, 40, 0.5};
    stored.delay = {true, 0.5, 0.6, 0.4, false, 3};
    stored.pitchShift = {true, -3, 25};
    stored.distortion = {true, 13, 0.7, -10};
    struct Case {
        const char* what;
        // Damages the encoded JSON, while expect makes the matching change to the decoded chain.
        // An empty expect means the edit must have no effect on what is read.
        std::function<void(Json&)> edit;
        std::function<void(EffectsChain&)> expect; // on the stored chain
        // Holds the full text of each report, the field's dotted path followed by the problem, in
        // the order the decoder raises them. It is empty where the value is accepted.
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {"extra keys at every level",
         [](Json& j) {
             j["chorus"] = Json::object();
             j["eq"]["band1"]["slope"] = 12;
             j["delay"]["pingPong"] = true;
         },
         [](EffectsChain&) {}, {}},
        {"whole number in a double field", [](Json& j) { j["eq"]["hpfFreq"] = 90; },
         [](EffectsChain& c) { c.eq.hpfFreq = 90; }, {}},
        {"whole number written with a point in an integer field", [](Json& j) { j["delay"]["beatDivision"] = 2.0; },
         [](EffectsChain& c) { c.delay.beatDivision = 2; }, {}},
        {"lower-case mode", [](Json& j) { j["eq"]["mode"] = "param"; }, [](EffectsChain& c) { c.eq.mode = EQMode::neve; },
         {R"(eq.mode "param" is not NEVE or PARAM; read as NEVE)"}},
        {"no distortion", [](Json& j) { j.erase("distortion"); },
         [](EffectsChain& c) { c.distortion = DistortionSettings(); }, {"distortion is missing; read as its defaults"}},
        {"delay without beatDivision", [](Json& j) { j["delay"].erase("beatDivision"); },
         [](EffectsChain& c) { c.delay.beatDivision = 1; }, {"delay.beatDivision is missing; read as 1"}},
        {"band without q", [](Json& j) { j["eq"]["band4"].erase("q"); }, [](EffectsChain& c) { c.eq.band4.q = 1; },
         {"eq.band4.q is missing; read as 1"}},
        {"null value", [](Json& j) { j["reverb"]["mix"] = nullptr; }, [](EffectsChain& c) { c.reverb.mix = 0.25; },
         {"reverb.mix null is not a number; read as 0.25"}},
        {"fraction in beatDivision", [](Json& j) { j["delay"]["beatDivision"] = 1.5; },
         [](EffectsChain& c) { c.delay.beatDivision = 1; }, {"delay.beatDivision 1.5 is not a whole number; read as 1"}},
        {"number for a switch", [](Json& j) { j["compressor"]["isEnabled"] = 1; },
         [](EffectsChain& c) { c.compressor.isEnabled = false; }, {"compressor.isEnabled 1 is not true or false; read as false"}},
        {"string for a number", [](Json& j) { j["distortion"]["mix"] = "0.25"; },
         [](EffectsChain& c) { c.distortion.mix = 0.25; }, {R"(distortion.mix "0.25" is not a number; read as 0.25)"}},
        {"effect not an object", [](Json& j) { j["reverb"] = true; }, [](EffectsChain& c) { c.reverb = ReverbSettings(); },
         {"reverb true is not a record; read as its defaults"}},
        {"two at once", [](Json& j) {
             // The vectors are compared in order, so the eq report has to come before the
             // pitchShift one.
             j["eq"]["band4"]["gain"] = "loud";
             j["pitchShift"]["cents"] = Json::array();
         },
         [](EffectsChain& c) {
             c.eq.band4.gain = 0;
             c.pitchShift.cents = 0;
         },
         {R"(eq.band4.gain "loud" is not a number; read as 0)", "pitchShift.cents [] is not a whole number; read as 0"}},
    };
    for (const auto& c : cases) {
        // Each case encodes the stored chain again, so no edit carries over into the next case.
        Json j = stored.toJson();
        c.edit(j);
        std::vector<std::string> reports;
        const EffectsChain read =
            EffectsChain::fromJson(j, [&](const std::string& field, const std::string& problem) { reports.push_back(field + " " + problem); });
        // Starting from the stored chain makes the comparison cover the untouched fields too: a
        // decoder that reset a whole effect over one bad member would fail here.
        EffectsChain expected = stored;
        c.expect(expected);
        EXPECT_EQ(read, expected) << c.what;
        EXPECT_EQ(reports, c.reports) << c.what;
    }
    // Falling back stops at the top level. An effect that is not an object reads as its defaults
    // with a report, but a chain that is not an object throws.
    EXPECT_THROW(EffectsChain::fromJson(Json::array()), json::DecodeError);
    // Extra keys are dropped when written again.
    Json j = EffectsChain().toJson();
    j["eq"]["future"] = 1;
    EXPECT_FALSE(EffectsChain::fromJson(j).toJson()["eq"].contains("future"));
}

TEST(EffectsChain, NonFiniteCannotBeWritten) {
    EffectsChain c;
    // JSON has no notation for infinity, so encoding has to throw. A null written in its place
    // would be unreadable as a number and come back as the default.
    c.eq.band3.gain = std::numeric_limits<double>::infinity();
    EXPECT_THROW(c.toJson(), json::EncodeError);
}

TEST(EffectsChain, PresetNamesAndModes) {
    // This is an ASSERT because the indexes below run up to 18, the last of 19 entries, and must
    // not be evaluated on a shorter list.
    ASSERT_EQ(DistortionSettings::presetNames.size(), 19u);
    EXPECT_EQ(DistortionSettings::presetNames[0], "Bit Brush");
    EXPECT_EQ(DistortionSettings::presetNames[4], "Cellist");
    EXPECT_EQ(DistortionSettings::presetNames[12], "Everything Broken");
    EXPECT_EQ(DistortionSettings::presetNames[18], "Waves");
    ASSERT_EQ(allEQModes.size(), 2u);
    EXPECT_EQ(allEQModes[0], EQMode::neve);
    EXPECT_EQ(eqModeFromString("NEVE"), EQMode::neve);
    EXPECT_EQ(eqModeFromString("PARAM"), EQMode::parametric);
    // The lookup is case-sensitive and returns no value on a mismatch, which is why the lower-case
    // mode in the decoding table falls back to NEVE.
    EXPECT_FALSE(eqModeFromString("neve").has_value());
}
