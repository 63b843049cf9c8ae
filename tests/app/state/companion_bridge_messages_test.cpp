/*
 * Checks the JSON messages built for a companion page as a set is played: the song change for a
 * real song, for an entry that plays nothing and for a click-only entry, and the setlist's entry
 * list. Each test builds its input from the same two-entry setlist, a song followed by a click,
 * and compares keys and values with literals. Where a relay copy is built too, the tests pin how
 * it differs from the page's message.
 */
#include "app/state/CompanionBridgeMessages.h"

#include <gtest/gtest.h>

using namespace vellor;
using namespace vellor::bridge;

namespace {

// Returns the keys in the order the message iterates them, so the comparisons below fail on a
// reordered key as well as on a missing or extra one.
std::vector<std::string> keysOf(const companion::Message& m) {
    std::vector<std::string> out;
    for (auto it = m.begin(); it != m.end(); ++it) out.push_back(it.key());
    return out;
}

Song song() {
    Song s;
    s.id = "s1";
    s.title = "Alpha";
    s.artist = "Band";
    s.bpm = 128.5;
    s.timeSignature = TimeSignature::waltz;
    s.duration = 201.25;
    s.structure = {{"Verse", 1, 8, 2}};
    return s;
}

PerformanceSetlist setlist() {
    SetlistEntry a("s1", "Alpha", "Band", 128.5, 201.25, "first");
    SetlistEntry click = SetlistEntry::dummy("Click", "Us", 100, TimeSignature::common, true, std::nullopt,
                                             {{"Intro", 1, 4, 1}, {"Verse", 5, 12, 1}}, "count it");
    // With no time signature of its own, the click has to fall back to four beats in a bar, which
    // the click-only test expects.
    click.timeSignature.reset();
    // The override differs from the entry's own 100, so a message that ignored it would show the
    // wrong tempo.
    click.bpmOverride = 120;
    return PerformanceSetlist("Friday", {a, click});
}

} // namespace

TEST(CompanionBridgeMessages, SongMessageHasTwelveKeys) {
    const auto list = setlist();
    const auto next = nextEntry(&list, 0);
    // Stops the test here if the song has no successor, since the expected "Click" and 120 below
    // come from this entry.
    ASSERT_TRUE(next);
    const auto m = songMessage(song(), "Capo 2", "la la", 132, 0, next);
    EXPECT_EQ(keysOf(m), (std::vector<std::string>{"type", "title", "artist", "bpm", "shownBpm", "beatsPerBar",
                                                   "duration", "notes", "lyrics", "index", "nextTitle", "nextBpm"}));
    EXPECT_EQ(m["type"], "song_change");
    // The song's own tempo times its beats; the stage's is shown.
    EXPECT_EQ(m["bpm"], 128.5);
    EXPECT_EQ(m["shownBpm"], 132.0);
    // Three beats come from the song's waltz signature; a fixed default of four would fail here.
    EXPECT_EQ(m["beatsPerBar"], 3);
    EXPECT_EQ(m["duration"], 201.25);
    // The lyrics are lyrics, the leader's notes notes.
    EXPECT_EQ(m["notes"], "Capo 2");
    EXPECT_EQ(m["lyrics"], "la la");
    EXPECT_EQ(m["nextTitle"], "Click");
    EXPECT_EQ(m["nextBpm"], 120.0);

    // Index 1 is the end of the list, so the next entry is null; the keys stay in the message,
    // with an empty title and a tempo of 0.
    const auto last = songMessage(song(), "", "", 128.5, 1, nextEntry(&list, 1));
    EXPECT_EQ(last["nextTitle"], "");
    EXPECT_EQ(last["nextBpm"], 0.0);
    EXPECT_EQ(last["index"], 1);

    // The relay copy carries the same values and no sections.
    const auto relay = companion::songChangeMessage(songChange(song(), "Capo 2", "la la", 132, 1, nullptr),
                                                    companion::NextSong::OmittedWhenAbsent);
    EXPECT_EQ(relay["shownBpm"], 132.0);
    EXPECT_EQ(relay["notes"], "Capo 2");
    EXPECT_EQ(relay["lyrics"], "la la");
    EXPECT_EQ(relay["structure"], companion::Message::array());
    EXPECT_EQ(relay["nextTitle"], "");
    EXPECT_EQ(relay["nextBpm"], 0.0);
}

// A song entry that plays nothing: the setlist's values, and what went wrong.
TEST(CompanionBridgeMessages, AnEntryThatPlaysNothingSaysWhy) {
    HeldTexts held;
    auto list = setlist();
    list.entries[0].notes = "Start soft";
    // No Song is passed, so title, tempo and notes can come only from the setlist entry, and the
    // lyrics stay empty.
    const auto m = entryMessage(held, list.entries[0], "SONG MISSING", 0, &list.entries[1]);
    EXPECT_EQ(m["type"], "song_change");
    EXPECT_EQ(m["title"], list.entries[0].songTitle);
    EXPECT_EQ(m["bpm"], list.entries[0].effectiveBpm());
    EXPECT_EQ(m["notes"], "Start soft");
    EXPECT_EQ(m["lyrics"], "");
    EXPECT_EQ(m["problem"], "SONG MISSING");
    EXPECT_EQ(m["nextTitle"], "Click");
    const auto relay = entryMessage(held, list.entries[1], "LOAD FAILED", 1, nullptr, companion::NextSong::OmittedWhenAbsent);
    // When asked to omit an absent next song, the message leaves the key out instead of sending it
    // blank.
    EXPECT_FALSE(relay.contains("nextTitle"));
    EXPECT_EQ(relay["problem"], "LOAD FAILED");
}

TEST(CompanionBridgeMessages, ClickOnlyMessageHasElevenKeys) {
    HeldTexts held;
    const auto list = setlist();
    const SetlistEntry& click = list.entries[1];
    const auto m = dummyMessage(held, click, 1, nextEntry(&list, 1));
    // The song message's keys without shownBpm: a click has a single tempo to tell.
    EXPECT_EQ(keysOf(m), (std::vector<std::string>{"type", "title", "artist", "bpm", "beatsPerBar", "duration",
                                                   "notes", "lyrics", "index", "nextTitle", "nextBpm"}));
    EXPECT_EQ(m["bpm"], 120.0);
    EXPECT_EQ(m["beatsPerBar"], 4);
    EXPECT_EQ(m["duration"], 0);
    EXPECT_EQ(m["notes"], "count it");
    // The section times follow the overridden tempo: four bars of four beats are 16 beats, and at
    // 120 a beat lasts 0.5 s, so Verse begins at 8 s. At the entry's own 100 it would be 9.6 s.
    EXPECT_EQ(m["lyrics"], "[00:00.00][Intro] — Bars 1-4\n[00:08.00][Verse] — Bars 5-12");
    EXPECT_EQ(m["nextTitle"], "");

    // Relay copy: the section list, and no next-entry keys after the last entry.
    const auto relay = companion::songChangeMessage(dummyChange(held, click, 1, nullptr), companion::NextSong::OmittedWhenAbsent);
    EXPECT_FALSE(relay.contains("nextTitle") || relay.contains("nextBpm"));
    // Compared as text, so key order counts too; the fourth number of each section is not sent.
    EXPECT_EQ(relay["structure"].dump(), R"([{"name":"Intro","startBar":1,"endBar":4},{"name":"Verse","startBar":5,"endBar":12}])");
    // The next entry is taken as given, not worked out from the index, so the song can stand in as
    // the click's successor.
    const auto withNext = companion::songChangeMessage(dummyChange(held, click, 0, &list.entries[0]),
                                                       companion::NextSong::OmittedWhenAbsent);
    EXPECT_EQ(withNext["nextTitle"], "Alpha");
    EXPECT_EQ(withNext["nextBpm"], 128.5);
}

TEST(CompanionBridgeMessages, SetlistEntriesAndNextEntry) {
    HeldTexts held;
    const auto list = setlist();
    const auto entries = setlistEntries(held, list);
    // Must hold before entries[1] is read below.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(keysOf(entries[1]), (std::vector<std::string>{"songId", "title", "artist", "bpm", "notes", "isDummy"}));
    EXPECT_EQ(entries[0]["songId"], "s1");
    EXPECT_EQ(entries[1]["bpm"], 120.0);
    EXPECT_EQ(entries[1]["isDummy"], true);
    EXPECT_TRUE(QString::fromStdString(entries[1]["songId"].get<std::string>()).startsWith("dummy_"));

    EXPECT_EQ(nextEntry(nullptr, 0), nullptr);
    EXPECT_EQ(nextEntry(&list, std::nullopt), nullptr);
    EXPECT_EQ(nextEntry(&list, 1), nullptr);
    // The result points into the list itself and is not a copy, so the list has to outlive it.
    EXPECT_EQ(nextEntry(&list, 0), &list.entries[1]);
    // An index far past the end gives null, just like the last entry.
    EXPECT_EQ(nextEntry(&list, 57), nullptr);
}
