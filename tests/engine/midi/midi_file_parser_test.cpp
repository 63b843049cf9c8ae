/*
 * Feeds hand-built MIDI bytes to MIDIFileParser and compares the resulting notes, or the error,
 * with what is expected. The bytes come from track and smf; parseNotes runs the parser and reduces
 * its events to the plain Note type, which has equality and printing. Damage to the header or a
 * chunk tag fails the whole parse, whereas data that merely stops early still gives the notes
 * finished by then. The last test goes through real files, where errors arrive as text.
 */
#include "engine/MIDI/MIDIFileParser.h"

#include "MidiBytes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>

using namespace vellor;
using namespace vellor::test;

namespace {

// Leaves out id and articulation. Equality is exact on the doubles too.
struct Note {
    int pitch, velocity;
    double start, duration;
    int channel;
    bool operator==(const Note&) const = default;
};

// Lets a failed comparison print its notes in readable form.
std::ostream& operator<<(std::ostream& os, const Note& n) {
    return os << "{" << n.pitch << ", " << n.velocity << ", " << n.start << ", " << n.duration << ", ch " << n.channel
              << "}";
}

// Also checks that parsed events carry the sustain articulation, since Note has no field for it.
std::vector<Note> notes(const std::vector<NoteEvent>& events) {
    std::vector<Note> out;
    for (const auto& e : events) {
        EXPECT_EQ(e.articulation, Articulation::sustain);
        out.push_back({e.pitch, e.velocity, e.startBeat, e.duration, e.channel});
    }
    return out;
}

// A failed parse is reported here and yields an empty list, so the value of a failed result is
// never read.
std::vector<Note> parseNotes(const Bytes& file) {
    auto r = MIDIFileParser::parseMIDIData(view(file));
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : describe(r.error()).toStdString());
    return r.ok() ? notes(r.value()) : std::vector<Note>{};
}

} // namespace

TEST(MIDIFileParser, RefusesWhatIsNotAMidiFile) {
    const Bytes good = smf(0, 1, 480, {track({0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0})});
    Bytes wrongLength = good;
    // Byte 7 is the low byte of the header length, which smf sets to 6.
    wrongLength[7] = 8;
    Bytes riff = good;
    std::copy_n("RIFF", 4, riff.begin());
    struct Case {
        const char* name;
        Bytes data;
        MIDIParseError error;
    } cases[] = {
        {"13 bytes", Bytes(good.begin(), good.begin() + 13), MIDIParseError::invalidHeader},
        {"not MThd", riff, MIDIParseError::invalidHeader},
        {"header length 8", wrongLength, MIDIParseError::invalidHeader},
        {"empty", {}, MIDIParseError::invalidHeader},
        {"second chunk is not a track",
         smf(1, 2, 480, {track({0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0}), Bytes{'X', 'T', 'r', 'k', 0, 0, 0, 0}}),
         MIDIParseError::invalidTrackHeader},
        {"division 0", smf(0, 1, 0, {track({0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0})}),
         MIDIParseError::invalidDivision},
    };
    // The 13-byte case is one byte short of the 14-byte header. In the bad chunk case the first
    // track is sound, yet no notes are returned.
    for (const auto& c : cases) {
        auto r = MIDIFileParser::parseMIDIData(view(c.data));
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
    EXPECT_EQ(describe(MIDIParseError::invalidHeader), "Invalid MIDI file header");
    EXPECT_EQ(describe(MIDIParseError::invalidTrackHeader), "Invalid MIDI track header");
    EXPECT_EQ(describe(MIDIParseError::unexpectedEndOfData), "Unexpected end of MIDI data");
}

TEST(MIDIFileParser, PairsNotesWithinATrack) {
    // Times are ticks divided by the division. Deltas hold seven bits per byte, the top bit
    // meaning that more follow: 0x81 0x70 is 1 * 128 + 112 = 240 ticks, half a beat at 480, and
    // 0x83 0x60 is 480 ticks.
    struct Case {
        const char* name;
        // With the top bit dropped, 0xE728 becomes 0x6728, or 26408 ticks per beat. The delta 0x81
        // 0xCE 0x28 in that case is also 26408, hence a duration of 1.0.
        std::uint16_t division;
        Bytes events;
        // Only closed notes appear: a restarted note loses its first part, and a note left open
        // gives nothing.
        std::vector<Note> expected;
    } cases[] = {
        {"note on, note off half a beat later", 480,
         {0x00, 0x90, 60, 100, 0x81, 0x70, 0x80, 60, 64},
         {{60, 100, 0.0, 0.5, 0}}},
        {"off at the same tick lasts 0.01", 480, {0x00, 0x90, 60, 100, 0x00, 0x80, 60, 0}, {{60, 100, 0.0, 0.01, 0}}},
        {"velocity 0 closes", 480, {0x00, 0x90, 60, 100, 0x81, 0x70, 0x90, 60, 0}, {{60, 100, 0.0, 0.5, 0}}},
        {"a second note-on restarts the note", 480,
         {0x00, 0x90, 60, 100, 0x83, 0x60, 0x90, 60, 80, 0x83, 0x60, 0x80, 60, 0},
         {{60, 80, 1.0, 1.0, 0}}},
        {"running status", 480,
         {0x00, 0x90, 60, 100, 0x00, 62, 90, 0x81, 0x70, 60, 0, 0x00, 62, 0},
         {{60, 100, 0.0, 0.5, 0}, {62, 90, 0.0, 0.5, 0}}},
        {"channels are told apart", 96,
         {0x00, 0x95, 60, 100, 0x00, 0x93, 60, 70, 0x60, 0x85, 60, 0, 0x60, 0x83, 60, 0},
         {{60, 100, 0.0, 1.0, 5}, {60, 70, 0.0, 2.0, 3}}},
        {"other messages are read past", 96,
         {0x00, 0xB0, 7, 100,                       // controller
          0x00, 0xC0, 5,                            // program change
          0x00, 0xE0, 0x00, 0x40,                   // pitch bend
          0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7,       // system exclusive
          0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, // tempo
          0x00, 0xFF, 0x2F, 0x00,                   // end of track: only the chunk length ends it
          0x00, 0xF8,                               // clock, no data
          0x00, 0x91, 64, 50, 0x30, 0xD1, 10, 0x00, 0xA1, 64, 3, 0x00, 0x81, 64, 0},
         {{64, 50, 0.0, 0.5, 1}}},
        {"unpaired note-off and a note left open", 96,
         {0x00, 0x80, 50, 0, 0x00, 0x90, 60, 100, 0x60, 0x90, 61, 100, 0x60, 0x80, 60, 0},
         {{60, 100, 0.0, 2.0, 0}}},
        {"data byte before any status is read as a delta", 96,
         {0x00, 0x30, 0x90, 60, 100, 0x60, 0x80, 60, 0},
         {{60, 100, 0.5, 1.0, 0}}},
        {"the top bit of the division is dropped", 0xE728,
         {0x00, 0x90, 60, 100, 0x81, 0xCE, 0x28, 0x80, 60, 0},
         {{60, 100, 0.0, 1.0, 0}}},
        {"long delta times", 1,
         {0x00, 0x90, 60, 100, 0xFF, 0xFF, 0xFF, 0x7F, 0x80, 60, 0},
         {{60, 100, 0.0, 268435455.0, 0}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseNotes(smf(0, 1, c.division, {track(c.events)})), c.expected) << c.name;
}

TEST(MIDIFileParser, MergesTracksSortedByStart) {
    // At division 96 a delta of 0x60 is one beat. Notes 60 and 67 both start at beat 1, and the
    // one from the earlier track is expected first.
    const Bytes first = track({0x60, 0x90, 60, 100, 0x60, 0x80, 60, 0});                     // beat 1
    const Bytes second = track({0x00, 0x91, 64, 90, 0x60, 0x81, 64, 0, 0x00, 0x91, 67, 80, // beat 0
                                0x60, 0x81, 67, 0});                                       // beat 1
    // Format 1, tracks as declared; and a header declaring more tracks than the file holds.
    const std::vector<Note> expected{{64, 90, 0.0, 1.0, 1}, {60, 100, 1.0, 1.0, 0}, {67, 80, 1.0, 1.0, 1}};
    EXPECT_EQ(parseNotes(smf(1, 2, 96, {first, second})), expected);
    EXPECT_EQ(parseNotes(smf(1, 5, 96, {first, second})), expected);
    // The declared count is also an upper limit: the second chunk is not read here, and with a
    // count of 0 none is.
    EXPECT_EQ(parseNotes(smf(1, 1, 96, {first, second})), (std::vector<Note>{{60, 100, 1.0, 1.0, 0}}));
    EXPECT_TRUE(parseNotes(smf(1, 0, 96, {first})).empty());
}

TEST(MIDIFileParser, ATruncatedFileGivesTheNotesCompletedSoFar) {
    Bytes events;
    for (int i = 0; i < 6; ++i) {
        const std::uint8_t key = static_cast<std::uint8_t>(60 + i);
        // Each round is 14 bytes, a text event followed by a one-beat note, so the cuts below also
        // land inside meta events and deltas.
        const Bytes note{0x00, 0xFF, 0x01, 0x02, 'h', 'i', 0x00, 0x90, key, 100, 0x60, 0x80, key, 0};
        events.insert(events.end(), note.begin(), note.end());
    }
    const Bytes full = smf(0, 1, 96, {track(events)});
    const std::vector<Note> all = parseNotes(full);
    ASSERT_EQ(all.size(), 6u);
    size_t previous = 0;
    // Starts at 14 because a shorter header is an error. Eight bytes of chunk header and 14 of
    // events follow, so the first note is complete at 36 bytes.
    for (size_t cut = 14; cut <= full.size(); ++cut) {
        auto r = MIDIFileParser::parseMIDIData(view(full).first(cut));
        ASSERT_TRUE(r.ok()) << cut;
        const std::vector<Note> got = notes(r.value());
        // Keeps std::equal below from running past the end of all.
        ASSERT_LE(got.size(), all.size());
        // The notes follow one another in time, so sorting by start keeps file order and a shorter
        // result must be a prefix of the full one.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin())) << cut;
        EXPECT_GE(got.size(), previous) << cut;
        previous = got.size();
    }
    EXPECT_EQ(previous, all.size());
    // A chunk length that runs past the data reads what is there.
    Bytes longChunk = full;
    // Byte 21 is the low byte of the chunk length, raised from 84 to 255.
    longChunk[21] = 0xFF;
    EXPECT_EQ(parseNotes(longChunk), all);
}

TEST(MIDIFileParser, ParsesAFile) {
    QTemporaryDir dir;
    const QString midi = dir.filePath("part.mid");
    const Bytes bytes = smf(0, 1, 480, {track({0x00, 0x90, 60, 100, 0x81, 0x70, 0x80, 60, 0})});
    writeFile(midi, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    auto ok = MIDIFileParser::parse(midi);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(notes(ok.value()), (std::vector<Note>{{60, 100, 0.0, 0.5, 0}}));

    const QString wav = dir.filePath("stem.wav");
    // The explicit size is needed because the literal contains zero bytes. At 16 bytes the data is
    // long enough for a header, so it is refused for its tag and not its length.
    writeFile(wav, QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16));
    auto bad = MIDIFileParser::parse(wav);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "Invalid MIDI file header");

    auto missing = MIDIFileParser::parse(dir.filePath("missing.mid"));
    ASSERT_FALSE(missing.ok());
    EXPECT_FALSE(missing.error().isEmpty());
}
