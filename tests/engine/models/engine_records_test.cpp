/*
 * Exercises note events, engine status and setlists as plain records: their identity, their string
 * forms and their JSON. The status and setlist tests encode a good record, read it back through
 * text, and then break copies of its JSON one at a time to see the decoder throw. Decoding here is
 * all or nothing, with no field falling back to a default after a bad value. A shared helper
 * supplies the status that the round trip and the decoding table start from.
 */
#include "engine/Models/EngineStatus.h"
#include "engine/Models/NoteEvent.h"
#include "engine/Models/Setlist.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <regex>

using namespace vellor;
using json::Json;

namespace {
// The tests reach the instruments by position, bass at 0 and keys at 1. The song name must be set,
// since the round trip and the null check rely on it being present to begin with.
EngineStatus playingStatus() {
    InstrumentStatus bass{"bass", 0.8f, false, HumanizationProfile::tight, PlaybackMode::stem, false, true};
    InstrumentStatus keys{"keys", 0.5f, true, HumanizationProfile::standard, PlaybackMode::midi, true, false};
    return {TransportState::playing, "Night Drive", 12, 3, 128.5, 0.9f, true, 0.7f, 2, {bass, keys}};
}
} // namespace

TEST(NoteEvent, EachConstructionIsANewEvent) {
    const NoteEvent a(60, 100, 1.5, 0.5, 9, Articulation::sustain);
    const NoteEvent b(60, 100, 1.5, 0.5, 9, Articulation::sustain);
    // The arguments are identical, so the difference can only come from an id generated per
    // construction.
    EXPECT_NE(a.id, b.id);
    EXPECT_FALSE(a.id.isNull());
    EXPECT_EQ(a.pitch, b.pitch);
}

TEST(NoteEvent, ArticulationRawValues) {
    ASSERT_EQ(allArticulations.size(), 11u);
    EXPECT_EQ(allArticulations.front(), Articulation::sustain);
    EXPECT_EQ(allArticulations.back(), Articulation::slap);
    // Goes through the whole list, so an articulation whose two string conversions disagree is
    // caught without being named here.
    for (auto a : allArticulations) EXPECT_EQ(articulationFromString(toString(a)), a);
    EXPECT_EQ(articulationFromString("slideUp"), Articulation::slideUp);
    EXPECT_EQ(toString(Articulation::ghostNote), "ghostNote");
    for (const char* bad : {"slideup", "SlideUp", "slide_up", ""})
        EXPECT_FALSE(articulationFromString(bad).has_value()) << bad;
}

TEST(EngineStatus, EncodesAndRoundTrips) {
    const EngineStatus s = playingStatus();
    const Json j = s.toJson();
    EXPECT_EQ(j["state"], "playing");
    EXPECT_EQ(j["currentSong"], "Night Drive");
    // Floats are written in their short form, not widened digits.
    EXPECT_EQ(json::compact(j["masterVolume"]), "0.9");
    // 0.8f widened to double would print as 0.800000011920929, so the encoder has to shorten the
    // float before it is stored as a JSON number.
    EXPECT_EQ(json::compact(j["instruments"][0]["volume"]), "0.8");
    EXPECT_EQ(j["instruments"][1]["humanization"], HumanizationProfile::standard.toJson());
    EXPECT_EQ(j["instruments"][1]["playbackMode"], "midi");
    EXPECT_EQ(EngineStatus::fromJson(json::parse(json::compact(j))), s);

    EngineStatus idle;
    const Json ij = idle.toJson();
    // An unset song is left out of the object, not written as null, though the decoder accepts
    // null as well.
    EXPECT_FALSE(ij.contains("currentSong"));
    EXPECT_EQ(ij["bpm"], 0.0);
    EXPECT_EQ(ij["instruments"], Json::array());
    EXPECT_EQ(ij["state"], "stopped");

    idle.clickVolume = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(idle.toJson(), json::EncodeError);
}

TEST(EngineStatus, DecodingTable) {
    struct Case {
        const char* what;
        std::function<void(Json&)> edit;
        bool ok;
    };
    // Null for the optional song and unknown members are accepted. A missing required member, a
    // wrong type or a mode in another case rejects the whole status, even when the fault lies
    // inside a single instrument.
    const Case cases[] = {
        {"currentSong null", [](Json& j) { j["currentSong"] = nullptr; }, true},
        {"unknown members", [](Json& j) { j["uptime"] = 3; j["instruments"][0]["pan"] = 0; }, true},
        {"loading state", [](Json& j) { j["state"] = "loading"; }, true},
        {"hybrid mode", [](Json& j) { j["instruments"][0]["playbackMode"] = "hybrid"; }, true},
        {"no countInBars", [](Json& j) { j.erase("countInBars"); }, false},
        {"state in other case", [](Json& j) { j["state"] = "Playing"; }, false},
        {"fraction in currentBar", [](Json& j) { j["currentBar"] = 1.5; }, false},
        {"string for a switch", [](Json& j) { j["clickEnabled"] = "true"; }, false},
        {"bad entry fails the whole", [](Json& j) { j["instruments"][1].erase("isMuted"); }, false},
        {"humanization incomplete", [](Json& j) { j["instruments"][0]["humanization"].erase("pushPull"); }, false},
        {"unknown mode", [](Json& j) { j["instruments"][0]["playbackMode"] = "MIDI"; }, false},
    };
    for (const auto& c : cases) {
        Json j = playingStatus().toJson();
        c.edit(j);
        if (c.ok)
            EXPECT_NO_THROW(EngineStatus::fromJson(j)) << c.what;
        else
            EXPECT_THROW(EngineStatus::fromJson(j), json::DecodeError) << c.what;
    }
    // The table discards what it decodes, so that null really yields an empty song is checked
    // separately.
    Json j = playingStatus().toJson();
    j["currentSong"] = nullptr;
    EXPECT_FALSE(EngineStatus::fromJson(j).currentSong.has_value());
}

TEST(Setlist, CreateMakesFreshUpperCaseIdAndKeepsOrder) {
    const auto before = QDateTime::currentDateTimeUtc();
    const Setlist s = Setlist::create("Friday", {"b", "a", "b"});
    const auto after = QDateTime::currentDateTimeUtc();
    // The match covers the whole string, so braces around the id or lower-case hex digits fail it.
    EXPECT_TRUE(std::regex_match(s.id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"))) << s.id;
    EXPECT_NE(Setlist::create("Friday", {}).id, s.id);
    EXPECT_EQ(s.name, "Friday");
    // The repeated "b" must survive: the ids are an ordered list, not a set.
    EXPECT_EQ(s.songIds, (std::vector<std::string>{"b", "a", "b"}));
    // The bounds are inclusive because all three clock readings may fall in the same millisecond.
    // Cutting createdAt down to whole seconds would put it before the lower bound.
    EXPECT_LE(before, s.createdAt);
    EXPECT_LE(s.createdAt, after);
}

TEST(Setlist, JsonRoundTripAndErrors) {
    const Setlist s = Setlist::create("Gig", {"x", "y"});
    const Json j = s.toJson();
    EXPECT_TRUE(j["createdAt"].is_string());
    EXPECT_EQ(Setlist::fromJson(json::parse(json::compact(j))), s);

    for (auto edit : std::initializer_list<std::function<void(Json&)>>{
             [](Json& j) { j["createdAt"] = "yesterday"; },
             [](Json& j) { j["songIds"] = Json::array({"a", 2}); },
             [](Json& j) { j.erase("name"); },
             [](Json& j) { j["createdAt"] = 1700000000; },
         }) {
        // Each edit works on its own copy, so exactly one member is wrong when the decoder throws.
        Json bad = j;
        edit(bad);
        EXPECT_THROW(Setlist::fromJson(bad), json::DecodeError) << bad.dump();
    }
}
