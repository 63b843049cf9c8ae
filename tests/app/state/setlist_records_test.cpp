/*
 * Checks how setlist records are read from and written to JSON, how they total their running time,
 * and which identifiers and defaults new ones get. The decoding tests start from small JSON
 * literals: the entry from minimalEntry is decoded alone and also nested in the setlist from
 * validSetlist, which the failure cases then damage one key at a time. Other tests build records
 * through constructors and the dummy factory. The tests share no mutable state, so their order
 * does not matter.
 */
#include "app/state/SetlistRecords.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace vellor;
using json::Json;

namespace {

// Holds just the keys an entry cannot lack plus none of the optional ones, so whatever else the
// decoded entry contains must come from defaults.
Json minimalEntry() {
    return json::parse(std::string_view(
        R"({"id": "E1", "songId": "song-a", "songTitle": "A", "songArtist": "Band", "songBpm": 120, "notes": ""})"));
}

// Builds a new value at each call, so a caller may damage its copy without affecting the next one.
Json validSetlist() {
    Json s = json::parse(std::string_view(R"({"id": "S1", "name": "Friday", "transitionMode": "autoAdvance",
        "gapSeconds": 4.5, "createdAt": "2025-03-01T20:15:00Z", "updatedAt": "2025-03-02T09:00:01Z"})"));
    s["entries"] = Json::array({minimalEntry()});
    return s;
}

// Accepts upper-case hex digits only, in groups of 8-4-4-4-12; lower-case or braced forms do not
// match.
bool isUuid(const std::string& s) {
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return form.match(QString::fromStdString(s)).hasMatch();
}

} // namespace

TEST(SetlistRecords, OldEntryDecodesWithDefaultsAndWritesOnlyPresentKeys) {
    const SetlistEntry e = SetlistEntry::fromJson(minimalEntry());
    EXPECT_FALSE(e.isDummy);
    EXPECT_TRUE(e.clickEnabled);
    EXPECT_TRUE(e.structure.empty());
    EXPECT_FALSE(e.songDuration || e.mixerSnapshot || e.bpmOverride || e.countInBars || e.durationOverride ||
                 e.timeSignature || e.key);

    const Json written = e.toJson();
    std::vector<std::string> keys;
    for (const auto& [k, v] : written.items()) keys.push_back(k);
    // The vector comparison depends on order, so the names are listed alphabetically, as the JSON
    // object iterates them.
    EXPECT_EQ(keys, (std::vector<std::string>{"clickEnabled", "id", "isDummy", "notes", "songArtist", "songBpm",
                                              "songId", "songTitle", "structure"}));

    // An explicit null counts as a missing key here: clickEnabled falls back to true instead of
    // failing the decode.
    Json nullClick = minimalEntry();
    nullClick["clickEnabled"] = nullptr;
    EXPECT_TRUE(SetlistEntry::fromJson(nullClick).clickEnabled);
}

TEST(SetlistRecords, FullSetlistRoundTrips) {
    SetlistEntry song("song-a", "A", "Band", 120, 181.5, "capo 2");
    song.bpmOverride = 128.5;
    song.countInBars = 1;
    song.durationOverride = 200;
    song.clickEnabled = false;
    song.mixerSnapshot = MixerSnapshot{{{"bass", 0.8f}, {"drums", 1.0f}}, {{"bass", true}}, {{"drums", false}},
                                       0.9f, true, 0.55f, 2, false};
    const SetlistEntry click = SetlistEntry::dummy("Intro", "", 92.6, TimeSignature::waltz, true, "Am",
                                                   {SongSection{"Verse", 1, 8, 1}}, "");
    const PerformanceSetlist setlist("Friday", {song, click}, TransitionMode::immediate, 3);

    // Comparing JSON with JSON covers the nested entries, snapshot and sections in one check,
    // without needing equality operators on the records.
    const Json j = setlist.toJson();
    EXPECT_EQ(PerformanceSetlist::fromJson(j).toJson(), j);
    // Floats are written in their shortest form.
    EXPECT_NE(json::compact(j).find(R"("bass":0.8)"), std::string::npos) << json::compact(j);
    EXPECT_EQ(j["transitionMode"], "immediate");
    // The override of 128.5 wins over the song's own 120, while the dummy entry has no override
    // and keeps its 92.6.
    EXPECT_EQ(song.effectiveBpm(), 128.5);
    EXPECT_EQ(click.effectiveBpm(), 92.6);
}

TEST(SetlistRecords, UndecodableRecordsFailWhole) {
    struct Case { const char* what; std::function<void(Json&)> spoil; };
    const Case cases[] = {
        {"entry without notes", [](Json& s) { s["entries"][0].erase("notes"); }},
        {"entry songBpm as text", [](Json& s) { s["entries"][0]["songBpm"] = "120"; }},
        {"no gapSeconds", [](Json& s) { s.erase("gapSeconds"); }},
        {"no updatedAt", [](Json& s) { s.erase("updatedAt"); }},
        {"null name", [](Json& s) { s["name"] = nullptr; }},
        {"unknown transition", [](Json& s) { s["transitionMode"] = "crossfade"; }},
        {"date with fraction", [](Json& s) { s["createdAt"] = "2025-03-01T20:15:00.250Z"; }},
        {"date with offset", [](Json& s) { s["createdAt"] = "2025-03-01T20:15:00+01:00"; }},
        {"snapshot without countInAudioEnabled", [](Json& s) {
             // Starts from a complete default snapshot, so the erased key is the sole reason for
             // the failure.
             Json snap = MixerSnapshot{}.toJson();
             snap.erase("countInAudioEnabled");
             s["entries"][0]["mixerSnapshot"] = snap;
         }},
        {"structure not a list", [](Json& s) { s["entries"][0]["structure"] = "intro"; }},
    };
    // The undamaged setlist must decode first, otherwise each case below could throw for an
    // unrelated reason.
    ASSERT_NO_THROW(PerformanceSetlist::fromJson(validSetlist()));
    for (const auto& c : cases) {
        Json s = validSetlist();
        c.spoil(s);
        EXPECT_THROW(PerformanceSetlist::fromJson(s), json::DecodeError) << c.what;
    }
    // Unknown keys are tolerated, unlike missing or mistyped ones.
    Json extra = validSetlist();
    extra["colour"] = "red";
    EXPECT_NO_THROW(PerformanceSetlist::fromJson(extra));
}

TEST(SetlistRecords, TotalsAndDurationText) {
    SetlistEntry overridden("x", "X", "", 100, 180, "");
    overridden.durationOverride = 200;
    const PerformanceSetlist three("S", {overridden, SetlistEntry("y", "Y", "", 100, 95.5, ""),
                                          SetlistEntry::dummy("Z", "", 90, TimeSignature::common, true, {}, {}, "")});
    // The override of 200 replaces 180, the second song adds 95.5 and the dummy, having no
    // duration, adds nothing: 295.5. As text the half second is dropped, leaving 4 minutes 55.
    EXPECT_EQ(three.totalDuration(), 295.5);
    EXPECT_EQ(three.formattedDuration(), "4:55");
    EXPECT_EQ(PerformanceSetlist("empty").totalDuration(), 0.0);

    struct Case { double seconds; const char* text; };
    // Seconds are cut, not rounded (59.9 gives 0:59), and minutes never roll over into hours: 3725
    // is 62 * 60 + 5. A null text marks a total whose exact wording is not fixed.
    for (const Case c : {Case{59.9, "0:59"}, Case{3600, "60:00"}, Case{3725, "62:05"}, Case{1e300, nullptr}}) {
        const PerformanceSetlist s("S", {SetlistEntry("a", "A", "", 100, c.seconds, "")});
        if (c.text) EXPECT_EQ(s.formattedDuration(), c.text) << c.seconds;
        else EXPECT_FALSE(s.formattedDuration().isEmpty()); // huge totals still give a text
    }
}

TEST(SetlistRecords, FreshIdentifiers) {
    const auto a = SetlistEntry::dummy("Click", "", 100, TimeSignature::common, true, {}, {}, "");
    const auto b = SetlistEntry::dummy("Click", "", 100, TimeSignature::common, true, {}, {}, "");
    for (const auto* e : {&a, &b}) {
        // Asserts rather than expects, because the substr(6) calls below skip this six-character
        // prefix and would throw on a shorter string.
        ASSERT_EQ(e->songId.rfind("dummy_", 0), 0u);
        EXPECT_TRUE(isUuid(e->songId.substr(6)));
        EXPECT_TRUE(isUuid(e->id));
        EXPECT_NE(e->songId.substr(6), e->id);
        EXPECT_TRUE(e->isDummy);
        EXPECT_FALSE(e->songDuration);
    }
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a.songId, b.songId);

    const PerformanceSetlist s("New");
    EXPECT_TRUE(isUuid(s.id));
    // Leaves up to a second between the two stamps, so the test does not require them to come from
    // one clock reading.
    EXPECT_LE(s.createdAt.msecsTo(s.updatedAt), 1000);
    EXPECT_EQ(s.transitionMode, TransitionMode::manual);
    EXPECT_EQ(s.gapSeconds, 5.0);
}
