/*
 * Covers the song record from its JSON form to the rules computed on it, and the patches that
 * change a song file. One valid JSON song feeds most tests, which alter a fresh copy and then
 * decode, encode or patch it. Decoding is strict about required members and types but ignores
 * unknown members, which are therefore lost when the record is encoded again. Patches work on the
 * raw JSON instead, where folding several into one must give the same file as applying them in
 * turn. Bar counts and the choice of playback mode are checked on records built directly.
 */
#include "engine/Models/Song.h"
#include "engine/Models/SongChange.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace vellor;
using json::Json;

namespace {

// A complete song.json with one instrument and one section; cases below
// change one thing at a time.
Json validSong() {
    // The humanization numbers equal HumanizationProfile::standard, which the decoding test
    // compares against, so the two must change together. The bass has a stem but no midiFile, and
    // later tests depend on that absence.
    return json::parse(std::string_view(R"({
      "id": "song-1", "title": "Night Drive", "artist": "The Band",
      "album": "Roads", "year": 2021, "bpm": 120, "key": "A minor", "duration": 215.5,
      "timeSignature": {"beats": 4, "noteValue": 4},
      "instruments": {
        "bass": {"name": "Bass", "stemFile": "stems/bass.wav", "outputChannel": 2,
                 "humanization": {"timingVariance": 0.012, "velocityVariance": 0.1,
                                  "articulationVariance": 0.05, "pushPull": 0, "feel": 0.7},
                 "playbackMode": "stem"}
      },
      "structure": [{"name": "intro", "startBar": 1, "endBar": 8, "repeatCount": 1}]
    })"));
}

} // namespace

TEST(SongRecords, DecodesCompleteSong) {
    const Song s = Song::fromJson(validSong());
    EXPECT_EQ(s.id, "song-1");
    EXPECT_EQ(s.album, "Roads");
    EXPECT_EQ(s.year, 2021);
    EXPECT_EQ(s.bpm, 120.0);
    EXPECT_EQ(s.key, "A minor");
    EXPECT_EQ(s.duration, 215.5);
    EXPECT_EQ(s.timeSignature, TimeSignature::common);
    ASSERT_EQ(s.instruments.count("bass"), 1u);
    const auto& bass = s.instruments.at("bass");
    EXPECT_EQ(bass.name, "Bass");
    EXPECT_EQ(bass.stemFile, "stems/bass.wav");
    // A member absent from the JSON must decode as an empty optional, not as an empty path.
    EXPECT_FALSE(bass.midiFile.has_value());
    EXPECT_EQ(bass.outputChannel, 2);
    EXPECT_EQ(bass.humanization, HumanizationProfile::standard);
    EXPECT_EQ(bass.playbackMode, PlaybackMode::stem);
    ASSERT_EQ(s.structure.size(), 1u);
    // The id joins the section's name and its start bar with a hyphen.
    EXPECT_EQ(s.structure[0].id(), "intro-1");
    // Both end bars count: 8 - 1 + 1 = 8.
    EXPECT_EQ(s.structure[0].barCount(), 8);
}

TEST(SongRecords, DecodingTable) {
    struct Case {
        const char* what;
        std::function<void(Json&)> edit;
        bool ok;
    };
    // Null is the same as absent for an optional member but an error for a required one. Integer
    // fields go by value, not by notation: 2021.0 is a valid year and 2021.5 is not. Empty
    // instruments and structure are valid, yet leaving either out is an error.
    const Case cases[] = {
        {"optional members missing", [](Json& j) { j.erase("album"); j.erase("year"); j.erase("key"); }, true},
        {"optional member null", [](Json& j) { j["year"] = nullptr; j["album"] = nullptr; }, true},
        {"unknown members everywhere",
         [](Json& j) {
             // Unknown members are placed at the top level, in an instrument, in a section and in
             // the time signature, since each of those objects is decoded on its own.
             j["future"] = 1;
             j["instruments"]["bass"]["gainDb"] = -3;
             j["structure"][0]["color"] = "red";
             j["timeSignature"]["x"] = true;
         },
         true},
        {"empty instruments and structure", [](Json& j) { j["instruments"] = Json::object(); j["structure"] = Json::array(); }, true},
        {"hybrid mode", [](Json& j) { j["instruments"]["bass"]["playbackMode"] = "hybrid"; }, true},
        {"integral double for year", [](Json& j) { j["year"] = 2021.0; }, true},
        {"required member null", [](Json& j) { j["title"] = nullptr; }, false},
        {"required member missing", [](Json& j) { j.erase("artist"); }, false},
        {"no structure", [](Json& j) { j.erase("structure"); }, false},
        {"no instruments", [](Json& j) { j.erase("instruments"); }, false},
        {"string for a number", [](Json& j) { j["bpm"] = "120"; }, false},
        {"fraction in startBar", [](Json& j) { j["structure"][0]["startBar"] = 4.5; }, false},
        {"fraction in year", [](Json& j) { j["year"] = 2021.5; }, false},
        {"fraction in beats", [](Json& j) { j["timeSignature"]["beats"] = 3.5; }, false},
        {"mode in other case", [](Json& j) { j["instruments"]["bass"]["playbackMode"] = "Stem"; }, false},
        {"unknown mode", [](Json& j) { j["instruments"]["bass"]["playbackMode"] = "sample"; }, false},
        {"instrument without humanization", [](Json& j) { j["instruments"]["bass"].erase("humanization"); }, false},
        {"humanization member missing", [](Json& j) { j["instruments"]["bass"]["humanization"].erase("feel"); }, false},
        {"number for a path", [](Json& j) { j["instruments"]["bass"]["stemFile"] = 3; }, false},
        {"instruments as array", [](Json& j) { j["instruments"] = Json::array(); }, false},
        {"section not an object", [](Json& j) { j["structure"][0] = "intro"; }, false},
        {"top level not an object", [](Json& j) { j = Json::array({1}); }, false},
    };
    for (const auto& c : cases) {
        // A fresh song per case keeps one edit from hiding or causing the failure of the next.
        Json j = validSong();
        c.edit(j);
        if (c.ok)
            EXPECT_NO_THROW(Song::fromJson(j)) << c.what;
        else
            EXPECT_THROW(Song::fromJson(j), json::DecodeError) << c.what;
    }
}

TEST(SongRecords, EncodesOnlyPresentOptionalsAndRoundTrips) {
    Json in = validSong();
    in.erase("album");
    in.erase("key");
    // A null year and an erased album must end up alike: empty in the record and left out of the
    // output, not written back as null.
    in["year"] = nullptr;
    in["extra"] = "dropped";
    in["instruments"]["bass"]["extra"] = 1;
    const Song s = Song::fromJson(in);
    const Json out = s.toJson();
    for (const char* k : {"album", "year", "key", "extra"}) EXPECT_FALSE(out.contains(k)) << k;
    EXPECT_FALSE(out["instruments"]["bass"].contains("extra"));
    EXPECT_FALSE(out["instruments"]["bass"].contains("midiFile"));
    EXPECT_EQ(out["instruments"]["bass"]["playbackMode"], "stem");
    // Compares with the decoded record, not with the input JSON, which still holds the extra
    // members that decoding dropped.
    EXPECT_EQ(Song::fromJson(out), s);

    Song empty;
    empty.id = "e";
    const Json e = empty.toJson();
    // Empty containers are written out as {} and [], because a song without either member would be
    // refused when read back.
    EXPECT_EQ(e["instruments"], Json::object());
    EXPECT_EQ(e["structure"], Json::array());

    // A full song survives text and back unchanged, field by field.
    Song full = Song::fromJson(validSong());
    // This instrument has a MIDI file and samples but no stem, the reverse of the bass, so between
    // them each path is tested both set and empty.
    full.instruments["keys"] = InstrumentConfig{"Keys", "midi/keys.mid", "samples/keys", std::nullopt, 3,
                                                HumanizationProfile::loose, PlaybackMode::hybrid};
    full.structure.push_back({"verse 1", 9, 24, 2});
    // 92.37 has no exact binary form, so the text must carry enough digits to give back the same
    // double.
    full.bpm = 92.37;
    EXPECT_EQ(Song::fromJson(json::parse(json::pretty(full.toJson()))), full);
}

TEST(SongRecords, NonFiniteNumbersCannotBeWritten) {
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        Song s = Song::fromJson(validSong());
        s.bpm = bad;
        EXPECT_THROW(s.toJson(), json::EncodeError);
        // Starting again from a valid song makes the nested feel the one bad number, so the second
        // throw cannot come from bpm.
        s = Song::fromJson(validSong());
        s.instruments["bass"].humanization.feel = bad;
        EXPECT_THROW(s.toJson(), json::EncodeError);
    }
}

// MIDI is playable only with both a MIDI file and samples. Stem mode keeps the stem if there is
// one, else turns to playable MIDI; midi and hybrid modes try MIDI first, then the stem. With
// nothing playable, stem stays stem and the other two give midi. For example, midi mode with a
// MIDI file, no samples and a stem gives stem. No case yields hybrid, which is a preference and
// not a result.
TEST(SongRecords, EffectiveModeTable) {
    struct Case {
        PlaybackMode mode;
        bool midi, samples, stem;
        PlaybackMode expected;
    };
    using M = PlaybackMode;
    const Case cases[] = {
        {M::stem, false, false, true, M::stem},   {M::stem, true, true, false, M::midi},
        {M::stem, true, true, true, M::stem},     {M::stem, false, false, false, M::stem},
        {M::stem, true, false, false, M::stem},   // a MIDI file alone cannot play
        {M::midi, true, true, false, M::midi},    {M::midi, true, false, true, M::stem},
        {M::midi, true, false, false, M::midi},   {M::midi, false, false, false, M::midi},
        {M::hybrid, true, true, true, M::midi},   {M::hybrid, false, false, true, M::stem},
        {M::hybrid, false, false, false, M::midi},
    };
    for (const auto& c : cases) {
        InstrumentConfig cfg;
        cfg.playbackMode = c.mode;
        // A path left unset stays an empty optional, and that is how the record knows the material
        // is lacking. The files named here need not exist.
        if (c.midi) cfg.midiFile = "midi/x.mid";
        if (c.samples) cfg.sampleDir = "samples/x";
        if (c.stem) cfg.stemFile = "stems/x.wav";
        EXPECT_EQ(cfg.canPlayMIDI(), c.midi && c.samples);
        EXPECT_EQ(cfg.canPlayStem(), c.stem);
        EXPECT_EQ(cfg.effectiveMode(), c.expected)
            << toString(c.mode) << " midi=" << c.midi << " samples=" << c.samples << " stem=" << c.stem;
    }
}

TEST(SongRecords, SectionsConstantsAndModeStrings) {
    EXPECT_EQ((SongSection{"intro", 1, 8, 1}).barCount(), 8);
    // An end just before the start gives 4 - 5 + 1 = 0 bars.
    EXPECT_EQ((SongSection{"x", 5, 4, 1}).barCount(), 0);
    // The true count, maximum minus minimum plus 1, does not fit in 64 bits, and signed overflow
    // is undefined in C++. The count must therefore be capped at the maximum before the arithmetic
    // can overflow.
    EXPECT_EQ((SongSection{"x", std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), 1})
                  .barCount(),
              std::numeric_limits<std::int64_t>::max());
    // The name goes into the id unaltered, space included, and the start bar tells apart sections
    // that share a name.
    EXPECT_EQ((SongSection{"chorus 2", 33, 40, 1}).id(), "chorus 2-33");

    EXPECT_EQ(HumanizationProfile::loose.pushPull, -0.1);
    EXPECT_EQ(HumanizationProfile::tight.feel, 0.3);
    EXPECT_EQ(HumanizationProfile::standard.timingVariance, 0.012);
    EXPECT_EQ(TimeSignature::waltz.beats, 3);
    EXPECT_EQ(TimeSignature::waltz.noteValue, 4);

    for (auto m : {PlaybackMode::stem, PlaybackMode::midi, PlaybackMode::hybrid})
        EXPECT_EQ(playbackModeFromString(toString(m)), m);
    // Unknown text gives no value instead of a default mode, which lets the song decoder reject
    // it.
    EXPECT_FALSE(playbackModeFromString("MIDI").has_value());
    EXPECT_FALSE(playbackModeFromString("").has_value());
}

// Held changes folded into one make, on the file, what they make one after
// the other: a stem deleted and a stem of that name added again is the new
// stem alone, none of the old one's fields (its MIDI file) kept.
TEST(SongRecords, FoldedChangesMakeWhatTheyMakeOneAfterTheOther) {
    const auto change = [](const char* patch) { return SongChange{json::parse(std::string_view(patch))}; };
    // The old bass carries a MIDI file and a nested member the song record does not know. A
    // removal must take both away, while a mere change must keep both.
    const Json withMidi = [] {
        Json j = validSong();
        j["instruments"]["bass"]["midiFile"] = "midi/bass.mid";
        j["instruments"]["bass"]["theirs"] = {{"deep", {{"kept", 1}}}};
        return j;
    }();
    // This patch does not mention midiFile. Merged plainly over {"bass": null}, it would replace
    // the null, and the folded patch would then land on the old bass and leave its MIDI file in
    // place. Folding has to remember the removal.
    const char* readded = R"({"instruments": {"bass": {"name": "Bass 2", "stemFile": "stems/bass.wav"}}})";
    // In the last case the folded patch must hold beats 3 and noteValue 8 together, while for bpm
    // the later null wins over 90.
    const struct {
        const char* name;
        std::vector<SongChange> changes;
    } cases[] = {
        {"removed, then added", {change(R"({"instruments": {"bass": null}})"), change(readded)}},
        {"removed, added, then changed", {change(R"({"instruments": {"bass": null}})"), change(readded),
                                          change(R"({"instruments": {"bass": {"outputChannel": 3}}})")}},
        {"changed, removed, then added", {change(R"({"instruments": {"bass": {"outputChannel": 3}}})"),
                                          change(R"({"instruments": {"bass": null}})"), change(readded)}},
        {"added, then removed", {change(readded), change(R"({"instruments": {"bass": null}})")}},
        {"nested members merged", {change(R"({"timeSignature": {"beats": 3}, "bpm": 90})"),
                                   change(R"({"timeSignature": {"noteValue": 8}, "bpm": null})")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json oneByOne = withMidi;
        // The fold starts as a copy of the first change, so the loop that folds begins at index 1,
        // whereas the one applying changes in turn runs through all of them.
        SongChange folded = c.changes.front();
        for (const SongChange& each : c.changes) oneByOne = each.appliedTo(oneByOne);
        for (size_t i = 1; i < c.changes.size(); ++i) folded.fold(c.changes[i]);
        // Both sides start from the same file, so any difference comes from the folding.
        EXPECT_EQ(folded.appliedTo(withMidi), oneByOne);
    }
    // The loop above compares two routes with each other and would pass if both kept the old
    // fields. This states the outcome outright for a removal followed by an addition.
    SongChange both = change(R"({"instruments": {"bass": null}})");
    both.fold(change(readded));
    const Json bass = both.appliedTo(withMidi)["instruments"]["bass"];
    EXPECT_FALSE(bass.contains("midiFile"));
    EXPECT_FALSE(bass.contains("theirs"));
    EXPECT_EQ(bass["name"], "Bass 2");
}
