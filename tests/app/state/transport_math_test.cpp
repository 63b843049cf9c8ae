/*
 * Checks the arithmetic that turns time and tempo into beats, bars, count-in labels, section names
 * and timestamped structure text. Positions and current bars count from 0, but section bars and
 * count-in steps count from 1, and much of the tables probes that shift. The other rows feed
 * unusable tempos, metres and times, which must give defined results.
 */
#include "app/state/SetlistRecords.h"
#include "app/state/TransportMath.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vellor;
using namespace vellor::transport;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
} // namespace

TEST(TransportMath, BarAndBeatOfAPosition) {
    struct Case {
        double seconds, bpm;
        std::int64_t perBar;
        // Holds whole beats, bar and beat within the bar, all from 0. At 120 BPM, 2.75 s is 5.5
        // beats: 5 whole beats, bar 5 / 4 = 1, beat 5 % 4 = 1.
        BarBeat expected;
    };
    // A perBar of 0 or less counts as 1, so 3 s at 120 BPM is beat 6 of bar 6. A beat count too
    // large for the integer stops at its maximum, but one that overflows the double to infinity
    // counts as nothing.
    const Case cases[] = {
        {0.0, 120, 4, {0, 0, 0}},
        {0.49, 120, 4, {0, 0, 0}},
        {0.5, 120, 4, {1, 0, 1}},
        {2.75, 120, 4, {5, 1, 1}},
        {4.0, 90, 3, {6, 2, 0}},
        {59.9, 60, 7, {59, 8, 3}},
        // Unusable inputs count nothing and divide by nothing.
        {10.0, 0, 4, {0, 0, 0}},
        {10.0, -120, 4, {0, 0, 0}},
        {10.0, kNaN, 4, {0, 0, 0}},
        {10.0, kInf, 4, {0, 0, 0}},
        {kNaN, 120, 4, {0, 0, 0}},
        {-3.0, 120, 4, {0, 0, 0}},
        {3.0, 120, 0, {6, 6, 0}},
        {3.0, 120, -2, {6, 6, 0}},
        {1e300, 120, 4, {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max() / 4, 3}},
        {1e300, 1e300, 4, {0, 0, 0}}, // beats beyond a double
    };
    for (const auto& c : cases)
        EXPECT_EQ(barBeatAt(c.seconds, c.bpm, c.perBar), c.expected) << c.seconds << " s at " << c.bpm << " BPM";
    // beatsAt keeps the fraction that barBeatAt drops.
    EXPECT_DOUBLE_EQ(beatsAt(2.75, 120), 5.5);
}

TEST(TransportMath, CountInStepsOfTwoBars) {
    QStringList threeFour, fourFour;
    for (int n = 1; n <= 6; ++n) threeFour << countInStep(n, 3).text;
    // Steps start at 1: step 5 in four is bar (5 - 1) / 4 + 1 = 2, beat (5 - 1) % 4 + 1 = 1, hence
    // "2.1".
    for (int n = 1; n <= 8; ++n) fourFour << countInStep(n, 4).text;
    EXPECT_EQ(threeFour, (QStringList{"1.1", "1.2", "1.3", "2.1", "2.2", "2.3"}));
    EXPECT_EQ(fourFour, (QStringList{"1.1", "1.2", "1.3", "1.4", "2.1", "2.2", "2.3", "2.4"}));
    EXPECT_EQ(countInStep(6, 4).beat, 2);
    EXPECT_EQ(countInStep(3, 0).text, "3.1"); // no beats per bar: one beat a bar
}

TEST(TransportMath, SectionOfABar) {
    // The first two numbers are the first and last bar, from 1 and both inclusive. "Overlap"
    // shares bars 5 to 16 with the others, and the earlier list entry wins there.
    const std::vector<SongSection> s{{"Verse", 1, 8, 1}, {"Chorus", 9, 16, 1}, {"Overlap", 5, 20, 1}};
    struct Case {
        std::int64_t currentBar;
        const char* section;
    };
    // currentBar counts from 0: 7 is bar 8, the last of "Verse", and 8 is bar 9, the first of
    // "Chorus". At 16, bar 17, only "Overlap" is left.
    const Case cases[] = {{0, "Verse"}, {7, "Verse"}, {8, "Chorus"}, {15, "Chorus"}, {16, "Overlap"}, {20, ""},
                          {-5, ""}};
    for (const auto& c : cases) EXPECT_EQ(sectionAt(s, c.currentBar), c.section) << c.currentBar;
    EXPECT_EQ(sectionAt({{"Verse", 1, 8, 1}, {"Chorus", 9, 16, 1}}, 16), "");
}

TEST(TransportMath, StructureTextOfAClickOnlyEntry) {
    auto entry = [](double bpm, std::optional<TimeSignature> ts, std::vector<SongSection> sections) {
        SetlistEntry e = SetlistEntry::dummy("T", "A", bpm, TimeSignature::common, true, std::nullopt,
                                             std::move(sections), "");
        // Set afterwards so that a case can also have no metre at all.
        e.timeSignature = ts;
        return e;
    };
    // Without a metre a bar has four beats: four bars lie before bar 5, so 16 beats of 0.5 s give
    // 8 s.
    EXPECT_EQ(structureText(entry(120, std::nullopt, {{"Intro", 1, 4, 1}, {"Verse", 5, 12, 2}})),
              "[00:00.00][Intro] — Bars 1-4\n[00:08.00][Verse] — Bars 5-12");
    EXPECT_TRUE(structureText(entry(100, TimeSignature::common, {{"Solo", 10, 12, 1}})).startsWith("[00:21.60]"));
    // Forty bars of three beats at 90 BPM are 120 beats, or 80 s, which carries over into the
    // minutes.
    EXPECT_TRUE(structureText(entry(90, TimeSignature::waltz, {{"Out", 41, 48, 1}})).startsWith("[01:20.00]"));
    EXPECT_EQ(structureText(entry(120, std::nullopt, {})), "");

    // The override is the tempo that counts.
    SetlistEntry faster = entry(60, std::nullopt, {{"B", 3, 4, 1}});
    faster.bpmOverride = 120;
    // Two bars of four beats take 4 s at 120 BPM; the entry's own 60 would give 8 s.
    EXPECT_EQ(structureText(faster), "[00:04.00][B] — Bars 3-4");
    // No usable tempo or metre: every section starts at 0, nothing divides by 0.
    for (const double bpm : {0.0, -10.0, kNaN}) EXPECT_EQ(structureText(entry(bpm, std::nullopt, {{"X", 9, 9, 1}})), "[00:00.00][X] — Bars 9-9");
    // A metre of zero beats counts as one beat a bar, so two bars at 60 BPM put bar 3 at 2 s.
    EXPECT_EQ(structureText(entry(60, TimeSignature{0, 4}, {{"X", 3, 3, 1}})), "[00:02.00][X] — Bars 3-3");
}
