// The panel's value mappings and texts, as tables of the cases that matter.
#include "app/effects/EffectsMath.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace vellor::effects {
namespace {

// NaN compares false with every number, so a check such as "value <= 0" lets it through. The tests
// feed it in as a tempo, a Q and a gain reduction to pin down what comes back.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The call is wrapped in a lambda so that label functions with different parameters, such as
// delayReadout with three, fit in one table.
struct LabelCase {
    const char* what;
    std::function<QString()> text;
    const char* expected;
};

TEST(EffectsMath, LabelsReadAsTheConsoleShowsThem) {
    const LabelCase cases[] = {
        // Console EQ captions: whole hertz truncated, whole kilohertz rounded.
        {"console 360", [] { return consoleFreqLabel(360); }, "360"},
        {"console 99.9", [] { return consoleFreqLabel(99.9); }, "99"},
        {"console 1600", [] { return consoleFreqLabel(1600); }, "2k"},
        {"console 3200", [] { return consoleFreqLabel(3200); }, "3k"},
        {"console 6400", [] { return consoleFreqLabel(6400); }, "6k"},
        {"console 8000", [] { return consoleFreqLabel(8000); }, "8k"},
        {"console 12000", [] { return consoleFreqLabel(12000); }, "12k"},
        // Gains of both equalisers.
        {"gain 0.05", [] { return eqGainLabel(0.05); }, "0"},
        {"gain -0.05", [] { return eqGainLabel(-0.05); }, "0"},
        {"gain 0.1", [] { return eqGainLabel(0.1); }, "+0.1"},
        {"gain 2.5", [] { return eqGainLabel(2.5); }, "+2.5"},
        {"gain -6", [] { return eqGainLabel(-6); }, "-6.0"},
        {"gain -12", [] { return eqGainLabel(-12); }, "-12.0"},
        // Parametric captions: one decimal of kilohertz.
        {"param 100", [] { return paramFreqLabel(100); }, "100"},
        {"param 632.5", [] { return paramFreqLabel(632.5); }, "632"},
        {"param 2500", [] { return paramFreqLabel(2500); }, "2.5k"},
        {"param 10000", [] { return paramFreqLabel(10000); }, "10.0k"},
        {"q 1", [] { return qLabel(1); }, "1.0"},
        {"q 10", [] { return qLabel(10); }, "10.0"},
        {"q 0.1", [] { return qLabel(0.1); }, "0.1"},
        // Compressor: truncation for dB and ms, rounding for the ratio.
        {"threshold -20", [] { return thresholdLabel(-20); }, "-20dB"},
        {"threshold -20.7", [] { return thresholdLabel(-20.7); }, "-20dB"},
        {"ratio 4", [] { return ratioLabel(4); }, "4:1"},
        {"ratio 18.6", [] { return ratioLabel(18.6); }, "19:1"},
        {"ratio 19", [] { return ratioLabel(19); }, "∞:1"},
        {"ratio 20", [] { return ratioLabel(20); }, "∞:1"},
        {"attack 10", [] { return millisecondsLabel(10); }, "10ms"},
        {"release 2000", [] { return millisecondsLabel(2000); }, "2000ms"},
        {"makeup 0", [] { return makeupLabel(0); }, "+0dB"},
        {"makeup 5.9", [] { return makeupLabel(5.9); }, "+5dB"},
        // FX.
        {"pct 0.25", [] { return percentLabel(0.25); }, "25%"},
        {"pct 0.29", [] { return percentLabel(0.29); }, "28%"},
        {"pct 0.375", [] { return percentLabel(0.375); }, "37%"},
        {"pre-delay 20", [] { return millisecondsLabel(20); }, "20ms"},
        {"time 0.5", [] { return delayTimeLabel(0.5); }, "0.50s"},
        {"time 2", [] { return delayTimeLabel(2); }, "2.00s"},
        {"semitones 0", [] { return semitonesLabel(0); }, "+0"},
        {"semitones 7", [] { return semitonesLabel(7); }, "+7"},
        {"semitones -3", [] { return semitonesLabel(-3); }, "-3"},
        {"cents 0", [] { return centsLabel(0); }, "+0¢"},
        {"cents -49", [] { return centsLabel(-49); }, "-49¢"},
        {"drive -6", [] { return driveLabel(-6); }, "-6 dB"},
        // Delay readout at a tempo, each division; the time truncated, the tempo rounded.
        {"1/4 @120", [] { return delayReadout(120, 0, 0.375); }, "≈ 500 ms @ 120 BPM"},
        {"1/8 @120", [] { return delayReadout(120, 1, 0.375); }, "≈ 250 ms @ 120 BPM"},
        {"1/16 @120", [] { return delayReadout(120, 2, 0.375); }, "≈ 125 ms @ 120 BPM"},
        {"3/8 @120", [] { return delayReadout(120, 3, 0.375); }, "≈ 375 ms @ 120 BPM"},
        {"1/8 @128.5", [] { return delayReadout(128.5, 1, 0.375); }, "≈ 233 ms @ 129 BPM"},
        // Without a usable tempo the delay plays its stored time.
        {"no tempo", [] { return delayReadout(0, 1, 0.375); }, "≈ 375 ms"},
        {"NaN tempo", [] { return delayReadout(kNaN, 1, 0.8); }, "≈ 800 ms"},
    };
    // Decoded as UTF-8 because some expected texts hold ∞, ¢ or ≈.
    for (const auto& c : cases) EXPECT_EQ(c.text(), QString::fromUtf8(c.expected)) << c.what;
}

// Plain function pointers are enough here, as both directions take and return one double. The band
// frequencies also need a range and have their own test.
struct MapCase {
    const char* what;
    double (*toPosition)(double);
    double (*fromPosition)(double);
    double stored;   // a stored value ...
    double position; // ... and the knob position that shows it
};

TEST(EffectsMath, KnobPositionsAndStoredValuesMapBothWays) {
    // Linear knobs follow (value - low) / (high - low): a threshold of -20 in -60..0 gives 40 /
    // 60, a ratio of 4 in 1..20 gives 3 / 19. Q, attack and release are logarithmic: attack runs
    // over 1..200 and release over 10..2000, both a factor of 200, so attack 10 and release 100
    // share the position 1 / log10(200), about 0.435.
    const MapCase cases[] = {
        {"eq gain 0", eqGainPosition, eqGainFromPosition, 0, 0.5},
        {"eq gain top", eqGainPosition, eqGainFromPosition, 18, 1},
        {"eq gain bottom", eqGainPosition, eqGainFromPosition, -18, 0},
        {"q centre", qPosition, qFromPosition, 1, 0.5},
        {"q top", qPosition, qFromPosition, 10, 1},
        {"q bottom", qPosition, qFromPosition, 0.1, 0},
        {"threshold -20", thresholdPosition, thresholdFromPosition, -20, 2.0 / 3.0},
        {"threshold bottom", thresholdPosition, thresholdFromPosition, -60, 0},
        {"ratio 4", ratioPosition, ratioFromPosition, 4, 3.0 / 19.0},
        {"ratio end", ratioPosition, ratioFromPosition, 20, 1},
        {"attack 10", attackPosition, attackFromPosition, 10, std::log10(10.0) / std::log10(200.0)},
        {"attack start", attackPosition, attackFromPosition, 1, 0},
        {"attack end", attackPosition, attackFromPosition, 200, 1},
        {"release 100", releasePosition, releaseFromPosition, 100, 1 / std::log10(200.0)},
        {"release start", releasePosition, releaseFromPosition, 10, 0},
        {"release end", releasePosition, releaseFromPosition, 2000, 1},
        {"makeup 0", makeupPosition, makeupFromPosition, 0, 0},
        {"makeup 24", makeupPosition, makeupFromPosition, 24, 1},
        {"pre-delay 20", preDelayPosition, preDelayFromPosition, 20, 0.2},
        {"time 0.5", delayTimePosition, delayTimeFromPosition, 0.5, 0.25},
        {"time end", delayTimePosition, delayTimeFromPosition, 2, 1},
        {"drive -6", drivePosition, driveFromPosition, -6, 0.74},
        {"drive top", drivePosition, driveFromPosition, 20, 1},
    };
    // Each row is checked both ways, so a change to one function of a pair without the other fails
    // here. The tolerance on the stored value grows with its size, 2e-6 for 2000, and the floor of
    // 1 keeps it at 1e-9 for a stored 0.
    for (const auto& c : cases) {
        EXPECT_NEAR(c.toPosition(c.stored), c.position, 1e-12) << c.what;
        EXPECT_NEAR(c.fromPosition(c.position), c.stored, 1e-9 * std::max(1.0, std::fabs(c.stored))) << c.what;
    }
    // The reset compressor's knobs, as the panel shows them.
    EXPECT_NEAR(thresholdPosition(-20), 0.667, 5e-4);
    EXPECT_NEAR(ratioPosition(4), 0.158, 5e-4);
    EXPECT_NEAR(attackPosition(10), 0.435, 5e-4);
    EXPECT_NEAR(releasePosition(100), 0.435, 5e-4);
    // Half travel: about 14 ms attack and 141 ms release.
    EXPECT_NEAR(attackFromPosition(0.5), 14.14, 0.01);
    // Half of a logarithmic travel is the geometric mean of the ends: 10 * sqrt(200) is about
    // 141.4, and sqrt(200) about 14.14 for attack.
    EXPECT_NEAR(releaseFromPosition(0.5), 141.4, 0.1);
    // A ratio reads infinite from 18/19 of the travel on.
    EXPECT_EQ(ratioLabel(ratioFromPosition(18.0 / 19.0)), QStringLiteral("∞:1"));
    // Times with no logarithm sit at the start of the travel.
    EXPECT_EQ(attackPosition(0), 0.0);
    EXPECT_EQ(releasePosition(-5), 0.0);
    // A NaN result would fail this check, since NaN is not equal even to itself.
    EXPECT_EQ(qPosition(kNaN), 0.0);
}

// A position is log(value / low) / log(high / low). LF runs from 20 to 500, a factor of 25, so its
// 100 Hz centre gives log(5) / log(25) = 0.5. For the one-decade bands the divisor is 1: 500 Hz in
// LMF, which starts at 200, gives log10(2.5). Values outside a band stop at its ends.
TEST(EffectsMath, BandFrequenciesSweepTheirOwnRangeLogarithmically) {
    // band is the index into kBandRanges, so the order of that array matters to each row.
    struct Case {
        int band;
        double stored, position;
    };
    // LMF, HMF and HF span one decade each.
    const Case cases[] = {
        {0, 100, 0.5},                        // LF centre
        {1, 500, std::log10(2.5)},            // about 0.40
        {2, 2500, std::log10(2500.0 / 800)},  // about 0.49
        {3, 10000, std::log10(5.0)},          // about 0.70
        {1, 100, 0},                          // below LMF: its start
        {3, 50000, 1},                        // above HF: its end
    };
    for (const auto& c : cases)
        EXPECT_NEAR(bandFreqPosition(c.stored, kBandRanges[static_cast<size_t>(c.band)]), c.position, 1e-12)
            << c.band << " " << c.stored;
    // The same three positions as rounded figures, independent of the logarithms written in the
    // table.
    EXPECT_NEAR(bandFreqPosition(500, kBandRanges[1]), 0.40, 0.005);
    EXPECT_NEAR(bandFreqPosition(2500, kBandRanges[2]), 0.49, 0.005);
    EXPECT_NEAR(bandFreqPosition(10000, kBandRanges[3]), 0.70, 0.005);
    // Ends of travel store the range's ends; the middle is its geometric centre.
    EXPECT_DOUBLE_EQ(bandFreqFromPosition(0, kBandRanges[0]), 20);
    // The upper ends leave 1e-9 for the rounding of logarithmic arithmetic.
    EXPECT_NEAR(bandFreqFromPosition(1, kBandRanges[0]), 500, 1e-9);
    EXPECT_DOUBLE_EQ(bandFreqFromPosition(0, kBandRanges[3]), 2000);
    EXPECT_NEAR(bandFreqFromPosition(1, kBandRanges[3]), 20000, 1e-9);
    // The geometric centre of 200..2000 is sqrt(200 * 2000), about 632.46, and not the arithmetic
    // 1100.
    EXPECT_NEAR(bandFreqFromPosition(0.5, kBandRanges[1]), 632.46, 0.01);
    EXPECT_NEAR(bandFreqFromPosition(0.5, kBandRanges[2]), 2529.8, 0.1);
    EXPECT_NEAR(bandFreqFromPosition(0.5, kBandRanges[3]), 6324.6, 0.1);
}

TEST(EffectsMath, CentsSemitonesAndChoices) {
    // Cents: truncated toward zero, centre 0.
    struct Cents {
        double position;
        std::int64_t cents;
    };
    // The travel covers -100..100, so cents are (position - 0.5) * 200. 0.2525 gives -49.5 and
    // must read -49, where rounding down would give -50; 0.7525 gives 50.5 and reads 50.
    for (const auto& c : {Cents{0.2525, -49}, Cents{0.5, 0}, Cents{0, -100}, Cents{1, 100}, Cents{0.7525, 50}})
        EXPECT_EQ(centsFromPosition(c.position), c.cents) << c.position;
    EXPECT_DOUBLE_EQ(centsPosition(0), 0.5);

    // Semitones: one step at a time within -12..12; a value outside comes back in.
    struct Step {
        std::int64_t from;
        int direction;
        std::int64_t to;
    };
    // Only the limit in the direction of the step applies. From 15 a step down gives 14, still
    // outside the range, while a step up lands on 12; from -20 a step up gives -19 and a step down
    // lands on -12.
    for (const auto& s : {Step{12, 1, 12}, Step{-12, -1, -12}, Step{15, -1, 14}, Step{15, 1, 12}, Step{0, 1, 1},
                          Step{-20, 1, -19}, Step{-20, -1, -12}})
        EXPECT_EQ(semitonesStep(s.from, s.direction), s.to) << s.from << " " << s.direction;

    // Frequency choices: exact list values only; 1600 is in both mid lists as "2k".
    EXPECT_EQ(choiceIndex(kLowMidFreqs, 360), 1);
    // 500 lies between the listed 360 and 700; it gives -1 and is not moved to the nearest choice.
    EXPECT_EQ(choiceIndex(kLowMidFreqs, 500), -1);
    EXPECT_EQ(choiceIndex(kHighPassFreqs, 80), 2);
    EXPECT_EQ(consoleFreqLabels(kLowMidFreqs), (QStringList{"220", "360", "700", "2k"}));
    EXPECT_EQ(consoleFreqLabels(kHighMidFreqs), (QStringList{"2k", "3k", "6k", "8k", "12k"}));
    // The order matches the division index that delayReadout takes: 0 is 1/4 and 3 is 3/8.
    EXPECT_EQ(beatDivisionLabels(), (QStringList{"1/4", "1/8", "1/16", "3/8"}));
    const QStringList presets = distortionPresetLabels();
    // Fixes the list's length before its ends are read, as front() and back() need a list that is
    // not empty.
    ASSERT_EQ(presets.size(), 19);
    EXPECT_EQ(presets.front(), QStringLiteral("Bit Brush"));
    EXPECT_EQ(presets.back(), QStringLiteral("Waves"));
}

// The scale has two straight parts: the first 10 dB fill half the meter at 0.05 per dB, and the
// next 20 dB fill the rest at 0.025 per dB. So 5 dB gives 0.25, and 15 dB gives 0.5 + 5 * 0.025 =
// 0.625.
TEST(EffectsMath, GainReductionFollowsThePrintedScale) {
    struct Case {
        double db, level;
    };
    // Negative and NaN readings show an empty meter, and 45 dB stays at the full 1 that 30 dB
    // reaches. 10 dB is the point where the two slopes meet.
    for (const auto& c : {Case{0, 0}, Case{-3, 0}, Case{kNaN, 0}, Case{2.5, 0.125}, Case{5, 0.25}, Case{10, 0.5},
                          Case{15, 0.625}, Case{20, 0.75}, Case{30, 1}, Case{45, 1}})
        EXPECT_NEAR(gainReductionLevel(c.db), c.level, 1e-12) << c.db;
}

} // namespace
} // namespace vellor::effects
