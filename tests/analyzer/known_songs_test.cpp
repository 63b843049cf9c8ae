// Generated songs with known answers, read the way the import reads them:
// tempo and key, then sections with the detected tempo and the song's time
// signature.
#include "analyzer/Analysis.h"
#include "analyzer/Scores.h"
#include "analyzer/TestSongs.h"

#include <gtest/gtest.h>

using namespace vellor::analysis;
using songs::Block;
using songs::Metre;
using P = songs::Part;

// Renders synthetic songs from a tempo, metre, key and section form, runs the song analysis on
// each, and holds the result against what the song was built from. The first test loops over the
// songs: tempo and key must be right, each song has a floor for its boundary score, and the mean
// over the songs has a higher one. The second test feeds hand-picked values to the scoring
// functions themselves, which gives the thresholds of the first their meaning.
TEST(KnownSongs, TempoKeyAndBoundaries) {
    struct Case {
        const char* label;
        double bpm;
        Metre metre;
        int tonic;
        bool minor;
        std::vector<Block> form;
        // Rows that stop after the form take these defaults. The swung row spells out 2.5 only to
        // reach the field behind it.
        double ring = 2.5;
        bool swing = false;
    };
    const std::vector<Block> shortForm = {{P::intro, 4}, {P::verse, 8}, {P::chorus, 8}, {P::verse, 8}, {P::chorus, 8}, {P::outro, 4}};
    const std::vector<Block> slowForm = {{P::intro, 4}, {P::verse, 8}, {P::chorus, 8}, {P::bridge, 4}, {P::outro, 4}};
    const Case cases[] = {
        {"slow", 70, Metre::common, 0, false, slowForm},
        {"fast", 180, Metre::common, 5, false, shortForm},
        {"minor with a strong relative major", 112, Metre::common, 9, true, shortForm},
        {"crash on every section start, swung", 128, Metre::common, 2, false,
         {{P::verse, 8}, {P::chorus, 8}, {P::verse, 8}, {P::chorus, 8}, {P::bridge, 8}, {P::verse, 8}, {P::outro, 4}},
         2.5, true},
        {"6/8", 66, Metre::sixEight, 4, true, shortForm},
        {"ringing last chord", 96, Metre::waltz, 7, false, shortForm, 6.0},
    };
    uint32_t seed = 7;
    double meanF = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        songs::Description tune;
        tune.bpm = c.bpm;
        tune.metre = c.metre;
        tune.tonic = c.tonic;
        tune.minor = c.minor;
        tune.form = c.form;
        tune.ringSeconds = c.ring;
        tune.swing = c.swing;
        // The six songs get seeds 7 to 12 in table order, so inserting a row changes the seed of
        // those after it.
        tune.seed = seed++;
        const auto song = songs::render(tune, 44100);
        const auto r = readSong(song);
        EXPECT_TRUE(r.tempoRight) << r.bpm << " for " << c.bpm;
        EXPECT_EQ(r.key, song.key);
        // One boundary a bar off is allowed in a song, not more.
        EXPECT_GE(r.boundaryF05, 0.75) << testing::PrintToString(r.boundaries) << " for "
                                       << testing::PrintToString(song.boundaries);
        // Each song adds its share of the mean. With six songs at a mean of 0.9, one may score
        // 0.75 if the other five average 0.93.
        meanF += r.boundaryF05 / static_cast<double>(std::size(cases));
        if (c.metre == Metre::sixEight) {
            // Given the felt beat instead of the eighths, the bars come out the same.
            MonoAudio audio;
            audio.samples = song.audio;
            audio.sampleRate = song.rate;
            const auto felt = sectionsReport(audio, r.bpm, 6);
            // Three eighths make one felt beat, so a felt tempo of 66 must be reported as 198.
            EXPECT_NEAR(felt.value("bpm", 0.0), 3 * r.bpm, 0.01);
            std::vector<double> starts;
            for (const auto& sec : felt.at("sections"))
                if (const double t = sec.value("startTime", 0.0); t > 0) starts.push_back(t);
            EXPECT_EQ(starts, r.boundaries);
        }
    }
    EXPECT_GE(meanF, 0.9);
}

TEST(KnownSongs, Scores) {
    EXPECT_TRUE(tempoMatches(124.7, 120));
    // 124.7 is 3.9% above 120 and passes, 125.0 is 4.2% above and does not.
    EXPECT_FALSE(tempoMatches(125.0, 120));
    EXPECT_TRUE(tempoMatchesAnyLevel(60.5, 120));
    EXPECT_TRUE(tempoMatchesAnyLevel(180, 60));
    EXPECT_FALSE(tempoMatchesAnyLevel(90, 120));
    struct KeyCase { const char* found; const char* truth; double score; };
    const KeyCase keys[] = {{"A minor", "A minor", 1.0}, {"E minor", "A minor", 0.5}, {"D minor", "A minor", 0.5},
                            {"C major", "A minor", 0.3}, {"A minor", "C major", 0.3}, {"A major", "A minor", 0.2},
                            {"B minor", "A minor", 0.0}, {"", "A minor", 0.0}};
    for (const auto& k : keys) EXPECT_DOUBLE_EQ(keyScore(k.found, k.truth), k.score) << k.found << " / " << k.truth;
    // Two of three found match two of three true ones within 0.5 s: precision and recall are both
    // 2/3, and so is F.
    EXPECT_DOUBLE_EQ(boundaryF({10.2, 20.0, 33.0}, {10.0, 20.4, 30.0}, 0.5), 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(boundaryF({10.0, 10.1}, {10.0}, 0.5), 2.0 / 3.0); // one boundary matches once
    EXPECT_DOUBLE_EQ(boundaryF({}, {}, 0.5), 1.0);
}
