/*
 * Checks the JSON messages sent to phones: their keys, value types, exact text and size. Builder
 * functions turn plain values or a SongChange into a Message, and messageText writes that as UTF-8
 * or gives nothing when it cannot be sent. heldText shortens free text before it goes into a
 * message, counting bytes as they will be written, and mostEntryNotesBytes shares 32768 bytes
 * among a setlist's entries, with at least 32 for each.
 */
#include "app/companion/CompanionMessages.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vellor;
using namespace vellor::companion;

namespace {

// "name:kind" for every key, kind in {string, integer, number, boolean, array}.
std::vector<std::string> shape(const Message& m) {
    std::vector<std::string> out;
    for (auto it = m.begin(); it != m.end(); ++it) {
        const auto& v = it.value();
        // The integer test must come before the general one, since is_number() is true for
        // integers as well. A tempo of 120 held as a double still counts as "number".
        const char* kind = v.is_string()            ? "string"
                           : v.is_boolean()         ? "boolean"
                           : v.is_number_integer()  ? "integer"
                           : v.is_number()          ? "number"
                           : v.is_array()           ? "array"
                                                    : "other";
        out.push_back(it.key() + ":" + kind);
    }
    // Sorted, so the comparison ignores the order of keys; the expected lists must be in sorted
    // order too.
    std::sort(out.begin(), out.end());
    return out;
}

// Without a next song, nextTitle and nextBpm keep their defaults, which is how a SongChange says
// that nothing follows. The title has letters outside ASCII for the encoding check.
SongChange song(bool withNext) {
    SongChange s;
    s.title = QStringLiteral("Señorita Über");
    s.artist = QStringLiteral("Band");
    s.bpm = 120;
    s.beatsPerBar = 3;
    s.duration = 241.5;
    s.notes = QStringLiteral("capo 2");
    s.lyrics = QStringLiteral("[00:01.00]Hello");
    s.structure = Message::array({Message{{"name", "Verse"}, {"startBar", 1}, {"endBar", 8}}});
    s.index = 2;
    if (withNext) {
        s.nextTitle = QStringLiteral("Next one");
        s.nextBpm = 98.5;
    }
    return s;
}

} // namespace

TEST(CompanionMessages, KeySetsAndTypes) {
    using V = std::vector<std::string>;
    const V songKeys{"artist:string", "beatsPerBar:integer", "bpm:number", "duration:number", "index:integer",
                     "lyrics:string", "notes:string", "structure:array", "title:string", "type:string"};
    // Takes the list by value, so songKeys itself stays unchanged, and sorts again because the
    // extra keys land at the end.
    auto with = [](V v, std::initializer_list<std::string> extra) {
        v.insert(v.end(), extra);
        std::sort(v.begin(), v.end());
        return v;
    };
    struct Case {
        const char* what;
        Message message;
        V expected;
    };
    // By default a song_change carries both "next" keys even when no song follows; with
    // OmittedWhenAbsent they are left out in that case. Tempos must come out as "number" even when
    // given as a whole number, such as the 100 in the setlist entry.
    const Case cases[] = {
        {"beat", beatMessage(3, 1, QString()), {"bar:integer", "beat:integer", "section:string", "type:string"}},
        {"progress", progressMessage(0.25, 30.5, true, false),
         {"elapsed:number", "paused:boolean", "playing:boolean", "progress:number", "type:string"}},
        {"song_change, local, no next", songChangeMessage(song(false)),
         with(songKeys, {"nextBpm:number", "nextTitle:string"})},
        {"song_change, local, next", songChangeMessage(song(true)),
         with(songKeys, {"nextBpm:number", "nextTitle:string"})},
        {"song_change, relay, no next", songChangeMessage(song(false), NextSong::OmittedWhenAbsent), songKeys},
        {"song_change, relay, next", songChangeMessage(song(true), NextSong::OmittedWhenAbsent),
         with(songKeys, {"nextBpm:number", "nextTitle:string"})},
        {"setlist", setlistMessage(Message::array(), 0, QStringLiteral("Friday")),
         {"currentIndex:integer", "entries:array", "name:string", "type:string"}},
        {"setlist entry", setlistEntry("dummy_1", "Click", "", 100, "", true),
         {"artist:string", "bpm:number", "isDummy:boolean", "notes:string", "songId:string", "title:string"}},
    };
    for (const auto& c : cases) EXPECT_EQ(shape(c.message), c.expected) << c.what;
}

TEST(CompanionMessages, ValuesAndText) {
    const Message local = songChangeMessage(song(false));
    // With no next song the keys are present but hold an empty title and a tempo of 0.
    EXPECT_EQ(local["nextTitle"], "");
    EXPECT_EQ(local["nextBpm"], 0.0);
    EXPECT_EQ(local["type"], "song_change");
    EXPECT_EQ(local["structure"][0]["name"], "Verse");
    const Message relay = songChangeMessage(song(true), NextSong::OmittedWhenAbsent);
    EXPECT_EQ(relay["nextTitle"], "Next one");
    EXPECT_EQ(relay["nextBpm"], 98.5);

    // Compared as text, which also fixes the order of the keys, with "type" first. In the progress
    // message a whole 1 must be written as 1.0.
    EXPECT_EQ(*messageText(beatMessage(3, 1, "")), R"({"type":"beat","bar":3,"beat":1,"section":""})");
    EXPECT_EQ(*messageText(progressMessage(1, 2.5, true, false)),
              R"({"type":"progress","progress":1.0,"elapsed":2.5,"playing":true,"paused":false})");
    // Non-ASCII text travels as UTF-8, not as escapes.
    const QByteArray text = *messageText(local);
    // The literal is split after \x9c because a hex escape takes in all hex digits that follow,
    // and the "b" and "e" of "ber" are such digits.
    EXPECT_TRUE(text.contains("\"title\":\"Se\xc3\xb1orita \xc3\x9c" "ber\"")) << text.toStdString();

    // A number JSON cannot hold drops the whole message.
    EXPECT_FALSE(messageText(progressMessage(std::numeric_limits<double>::quiet_NaN(), 0, true, false)));
    // The bad number sits deep inside the structure array, so the check has to cover nested values
    // and not just the top level.
    SongChange bad = song(false);
    bad.structure = Message::array({Message{{"startTime", std::numeric_limits<double>::infinity()}}});
    EXPECT_FALSE(messageText(songChangeMessage(bad)));
    // A message must be an object; a bare array gives no text, even though it is valid JSON.
    EXPECT_FALSE(messageText(Message::array()));
}

// Free text held to a size in bytes as the message writes it: whole when it
// fits, else whole characters and the mark, never past the size.
TEST(CompanionMessages, HeldTextIsCutOnWholeCharactersWithAMark) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t most;
        std::string held;
    };
    const Case cases[] = {
        {"fits", "abc", 8, "abc"},
        {"fits exactly, escapes counted", "ab\"de\n", 8, "ab\"de\n"},
        {"letters", "abcdefghij", 8, "abcde…"},
        {"two-byte letters", "ééééé", 8, "éé…"},
        {"emoji", "😀😀😀", 10, "😀…"},
        {"quotes take two bytes", "a\"b\"c\"", 8, "a\"b…"},
        {"control characters take six", std::string("ab\x01\x01"), 9, "ab…"},
        {"empty", "", 4, ""},
    };
    for (const auto& c : cases) {
        bool cut = false;
        const std::string held = heldText(c.text, c.most, &cut);
        EXPECT_EQ(held, c.held) << c.what;
        EXPECT_EQ(cut, held != c.text) << c.what;
        // Measures the text as it is really written: the 8 bytes of the empty message {"t":""} are
        // taken off, and what remains, escapes included, must not exceed the limit.
        const QByteArray written = *messageText(Message{{"t", held}});
        EXPECT_LE(std::size_t(written.size()) - std::string_view(R"({"t":""})").size(), c.most) << c.what;
    }

    // Each entry's notes in a setlist: its share of the list's room, within bounds.
    for (const auto& [entries, most] : std::initializer_list<std::pair<std::size_t, std::size_t>>{
             {0, 32768}, {1, 32768}, {5, 6553}, {32, 1024}, {40, 819}, {1024, 32}, {100000, 32}})
        EXPECT_EQ(mostEntryNotesBytes(entries), most) << entries;
}
