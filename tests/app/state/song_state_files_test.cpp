/*
 * Saves and loads each small per-song file in a fresh temporary directory and compares both the
 * loaded value and the bytes on disk. The loaders report trouble in different ways: loadEffects
 * separates a missing file (ok, but empty) from an unreadable one (not ok), while the mix, beat
 * sync and stem order loaders give an empty optional for both, and the lyrics loader an empty
 * string. Failed saves are followed by another load, to show that the earlier content survived.
 * Within a test the steps share one directory, so their order matters.
 */
#include "app/state/SongStateFiles.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <limits>

using namespace vellor;
using namespace vellor::songfiles;
using vellor::test::readFile;
using vellor::test::writeFile;

TEST(SongStateFiles, EffectsRoundTripCompact) {
    QTemporaryDir song;
    // A song without the file is no error: the result is ok and holds nullopt.
    const auto none = loadEffects(song.path());
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(*none, std::nullopt);
    EffectsChain vocals;
    vocals.eq.isEnabled = true;
    vocals.eq.mode = EQMode::parametric;
    vocals.delay.beatDivision = 3;
    EffectsChain master;
    master.reverb.mix = 0.5;
    const EffectsChainMap chains{{"vocals", vocals}, {"master", master}};
    ASSERT_TRUE(saveEffects(song.path(), chains).ok());
    // valueOr turns a failed load into nullopt, which can never equal `chains`, so one comparison
    // covers both failure and wrong content.
    EXPECT_EQ(loadEffects(song.path()).valueOr(std::nullopt), chains);
    const QByteArray text = readFile(song.filePath("effects.json"));
    EXPECT_FALSE(text.contains('\n') || text.contains(": "));
    const auto j = json::parse(text);
    // Only eq and delay were changed on this chain, yet all six entries are written: parts left at
    // their defaults are not dropped.
    EXPECT_EQ(j["vocals"].size(), 6u);

    // A chain that cannot be written leaves the old file.
    EffectsChain bad;
    // JSON has no form for infinity, so the save has to fail as a whole.
    bad.compressor.threshold = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(saveEffects(song.path(), {{"bass", bad}}).ok());
    EXPECT_EQ(loadEffects(song.path()).valueOr(std::nullopt), chains);
}

TEST(SongStateFiles, UnreadableFilesGiveNothing) {
    QTemporaryDir song;
    // Effects: a file that is no object of channels at all; what a file that
    // is one holds is read value by value (hostile_values_test).
    const char* effects[] = {"", "[]", "{"};
    for (const char* text : effects) {
        writeFile(song.filePath("effects.json"), text);
        EXPECT_FALSE(loadEffects(song.path()).ok()) << text;
    }
    // A mix is all or nothing: an object with only masterVolume is refused, not filled up with
    // defaults.
    const char* mixes[] = {"", "{}", R"({"masterVolume": 1})", "null"};
    for (const char* text : mixes) {
        writeFile(song.filePath("mix.json"), text);
        EXPECT_EQ(loadMix(song.path()), std::nullopt) << text;
    }
    writeFile(song.filePath("effects.json"), "{}");
    EXPECT_EQ(loadEffects(song.path()).valueOr(std::nullopt), EffectsChainMap{});
    // An empty object is a chain of defaults, while a channel whose value is no object is dropped
    // without costing the others.
    writeFile(song.filePath("effects.json"), R"({"vocals": {}, "bass": 3})");
    EXPECT_EQ(loadEffects(song.path()).valueOr(std::nullopt), (EffectsChainMap{{"vocals", EffectsChain()}}));
}

TEST(SongStateFiles, MixRoundTrips) {
    QTemporaryDir song;
    MixerSnapshot m;
    m.stemVolumes = {{"drums", 0.5f}, {"bass", 1.0f}};
    // "drums" has a volume but no mute entry; the round trip must not invent one.
    m.stemMutes = {{"bass", true}};
    // Unlike 0.5 and 0.25, 0.9f has no exact binary form, so it is the value that would show
    // digits lost in the text.
    m.masterVolume = 0.9f;
    m.clickEnabled = true;
    m.clickVolume = 0.25f;
    m.countInBars = 1;
    m.countInAudioEnabled = false;
    ASSERT_TRUE(saveMix(song.path(), m).ok());
    EXPECT_EQ(loadMix(song.path()), m);
    EXPECT_FALSE(readFile(song.filePath("mix.json")).contains('\n'));
}

TEST(SongStateFiles, BeatSyncWritesOnlyWhatIsSet) {
    QTemporaryDir song;
    // The extra parentheses are needed: the preprocessor would take the comma inside the braces as
    // a separator of macro arguments.
    ASSERT_TRUE((BeatSync{0.02, 125.0}).save(song.path()).ok());
    EXPECT_EQ(json::parse(readFile(song.filePath("beat_sync.json"))), json::parse(std::string_view(R"({"beatOffset":0.02,"clickBpm":125.0})")));
    EXPECT_EQ(BeatSync::load(song.path()), (BeatSync{0.02, 125.0}));
    // An unset tempo leaves its key out instead of writing null, and the 125.0 saved before does
    // not linger.
    ASSERT_TRUE((BeatSync{-0.5, std::nullopt}).save(song.path()).ok());
    EXPECT_EQ(readFile(song.filePath("beat_sync.json")), R"({"beatOffset":-0.5})");
    EXPECT_FALSE((BeatSync{std::numeric_limits<double>::quiet_NaN(), std::nullopt}).save(song.path()).ok());
    EXPECT_EQ(BeatSync::load(song.path()), (BeatSync{-0.5, std::nullopt}));
    // A file it cannot read is kept aside, not overwritten.
    writeFile(song.filePath("beat_sync.json"), "{\"beatOffset\": 0.3,");
    // The save still succeeds: the broken text moves to a name ending in .unreadable and the new
    // record takes its place.
    ASSERT_TRUE((BeatSync{0.2, std::nullopt}).save(song.path()).ok());
    EXPECT_EQ(readFile(song.filePath("beat_sync.json.unreadable")), "{\"beatOffset\": 0.3,");
    EXPECT_EQ(BeatSync::load(song.path()), (BeatSync{0.2, std::nullopt}));
}

TEST(SongStateFiles, BeatSyncReadsNumbersOnly) {
    struct Case {
        const char* text;
        // nullopt means that the load gave no record at all; `BeatSync{}` is a record of defaults,
        // as an empty object yields.
        std::optional<BeatSync> expected;
    };
    // Each value is judged alone. 1e999 overflows a double and falls back to offset 0.0, while the
    // 98 beside it is kept; even the bare word NaN, which is not valid JSON, costs only the tempo.
    const Case cases[] = {
        {R"({"beatOffset": 0.015})", BeatSync{0.015, std::nullopt}},
        {R"({"clickBpm": 98})", BeatSync{0.0, 98.0}},
        {R"({"beatOffset": 0.1, "clickBpm": 90, "other": 3})", BeatSync{0.1, 90.0}},
        {R"({})", BeatSync{}},
        // Not a tempo: no override, the offset stays.
        {R"({"beatOffset": 0.1, "clickBpm": 0})", BeatSync{0.1, std::nullopt}},
        {R"({"beatOffset": 0.1, "clickBpm": -40})", BeatSync{0.1, std::nullopt}},
        // A value that is not a number costs only itself.
        {R"({"beatOffset": "0.1", "clickBpm": 98})", BeatSync{0.0, 98.0}},
        {R"({"beatOffset": 0.1, "clickBpm": null})", BeatSync{0.1, std::nullopt}},
        {R"({"beatOffset": 0.1, "note": "x"})", BeatSync{0.1, std::nullopt}},
        {R"({"beatOffset": 1e999, "clickBpm": 98})", BeatSync{0.0, 98.0}},
        {R"({"beatOffset": 0.1, "clickBpm": NaN})", BeatSync{0.1, std::nullopt}},
        {R"([0.1])", std::nullopt},
        {"", std::nullopt},
    };
    QTemporaryDir song;
    // Must run before the loop writes the file, as it covers the missing one.
    EXPECT_EQ(BeatSync::load(song.path()), std::nullopt);
    for (const auto& c : cases) {
        writeFile(song.filePath("beat_sync.json"), c.text);
        EXPECT_EQ(BeatSync::load(song.path()), c.expected) << c.text;
    }
}

TEST(SongStateFiles, StemOrderRoundTripsAndRefusesOtherContent) {
    QTemporaryDir dir;
    EXPECT_FALSE(loadStemOrder(dir.path()));
    const QStringList order{QStringLiteral("vocals"), QStringLiteral("bass")};
    ASSERT_TRUE(saveStemOrder(dir.path(), order).ok());
    EXPECT_EQ(readFile(dir.filePath("stem_order.json")), QByteArray(R"(["vocals","bass"])"));
    EXPECT_EQ(loadStemOrder(dir.path()), order);
    // Stricter than beat sync: one element that is not a string refuses the whole list, so
    // ["bass", 3] does not load as just "bass".
    for (const char* bad : {R"({"order":["bass"]})", R"(["bass", 3])", "not json", ""}) {
        writeFile(dir.filePath("stem_order.json"), bad);
        EXPECT_FALSE(loadStemOrder(dir.path())) << bad;
    }
}

TEST(SongStateFiles, LyricsAreReadWhole) {
    QTemporaryDir song;
    // A missing file reads as empty text. QString compares null and empty as equal, so this does
    // not tell them apart.
    EXPECT_EQ(loadLyrics(song.path()), "");
    writeFile(song.filePath("lyrics.txt"), "Line one\nZwei — drei\n");
    // The dash lies outside ASCII, so it survives only if the bytes are read as UTF-8; the final
    // line break is kept too.
    EXPECT_EQ(loadLyrics(song.path()), QString::fromUtf8("Line one\nZwei — drei\n"));
}
