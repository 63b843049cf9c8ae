// The strips' texts, beat-light looks and solo rule.
#include "app/mixer/StripLogic.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace vellor::mixer {
namespace {

// NaN compares false with every number, so a plain "volume <= 0" or "bpm <= 0" check would let it
// through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(StripTexts, StemGainInDecibels) {
    struct Row { double volume; const char* text; };
    // The text is 20 x log10(volume) to one decimal: 0.75 gives -2.499 and reads "-2.5". Zero, a
    // negative volume and NaN have no usable logarithm and read "-inf".
    for (const Row& r : {Row{0.8, "-1.9"}, Row{0.5, "-6.0"}, Row{1.0, "+0.0"}, Row{0.75, "-2.5"},
                         Row{2.0, "+6.0"}, Row{double(0.8f), "-1.9"}, Row{0.0, "-inf"}, Row{-0.2, "-inf"},
                         Row{kNaN, "-inf"}}) {
        EXPECT_EQ(stripGainText(r.volume), QString::fromLatin1(r.text)) << r.volume;
    }
}

// The text reaches 100 only at full volume: 0.999 is 99.9 percent and reads "99".
TEST(StripTexts, ClickVolumeTruncatesToWholePercent) {
    struct Row { double volume; const char* text; };
    // 0.29 x 100 is 28.999999999999996 in double precision.
    for (const Row& r : {Row{0.85, "85"}, Row{0.29, "28"}, Row{1.0, "100"}, Row{0.0, "0"}, Row{0.999, "99"}}) {
        EXPECT_EQ(clickVolumeText(r.volume), QString::fromLatin1(r.text)) << r.volume;
    }
}

TEST(StripTexts, BeatOffsetSignFollowsTheStoredValue) {
    struct Row { double seconds; const char* text; };
    for (const Row& r : {Row{0.0, "+0ms"}, Row{0.012, "+12ms"}, Row{-0.003, "-3ms"}, Row{-0.012, "-12ms"},
                         Row{0.01 + 0.01 + 0.01 - 0.001 - 0.001, "+28ms"},
                         // "+10", "+1", "-10", "-1" leave a tiny negative sum, not 0.
                         Row{0.01 + 0.001 - 0.01 - 0.001, "-0ms"}}) {
        EXPECT_EQ(beatOffsetText(r.seconds), QString::fromLatin1(r.text)) << r.seconds;
    }
}

TEST(StripTexts, ClickTempoAndItsDifference) {
    EXPECT_EQ(clickTempoText(120.0), QStringLiteral("120.0"));
    EXPECT_EQ(clickTempoText(92.46), QStringLiteral("92.5"));
    double tenth = 120.0;
    // 0.1 has no exact binary form, so ten subtractions may leave a value slightly off 119. Both
    // texts must absorb that error and read "119.0" and "-1.0".
    for (int i = 0; i < 10; ++i) tenth -= 0.1;
    EXPECT_EQ(clickTempoText(tenth), QStringLiteral("119.0"));
    struct Row { double click, song; const char* text; };
    for (const Row& r : {Row{122, 120, "+2.0"}, Row{119.5, 120, "-0.5"}, Row{120, 120, "+0.0"},
                         Row{121, 120, "+1.0"}, Row{tenth, 120, "-1.0"}}) {
        EXPECT_EQ(clickTempoDifferenceText(r.click, r.song), QString::fromLatin1(r.text)) << r.click;
    }
}

TEST(StripTexts, BeatPulseTimeFallsBackTo120) {
    struct Row { std::optional<double> bpm; double seconds; };
    // The pulse lasts 0.6 of a beat, 36 / bpm seconds: 0.6 at 60, 0.15 at 240. A missing, zero,
    // negative, NaN or infinite tempo counts as 120 and gives 0.3.
    for (const Row& r : {Row{std::nullopt, 0.3}, Row{120.0, 0.3}, Row{60.0, 0.6}, Row{240.0, 0.15},
                         Row{0.0, 0.3}, Row{-90.0, 0.3}, Row{kNaN, 0.3},
                         Row{std::numeric_limits<double>::infinity(), 0.3}}) {
        EXPECT_DOUBLE_EQ(beatPulseSeconds(r.bpm), r.seconds) << r.bpm.value_or(-1);
    }
}

TEST(BeatLights, LooksOfStemAndClickLights) {
    // The numbers are glow alpha, glow radius, scale and opacity, in that order.
    const BeatLightLook dim{0, 0, 1.0, 0.12}, idle{0, 0, 1.0, 0.25}, bright{1.0, 10, 1.5, 1.0},
        soft{0.4, 4, 1.1, 0.6};
    struct Row { bool muted, active, pulse; BeatLightLook look; };
    // Mute decides first, then the transport: a muted or inactive light ignores the pulse, and
    // only an active one switches between bright and soft.
    for (const Row& r : {Row{true, false, false, dim}, Row{true, false, true, dim}, Row{false, false, false, idle},
                         Row{false, false, true, idle}, Row{false, true, true, bright},
                         Row{false, true, false, soft}}) {
        EXPECT_EQ(channelBeatLight(r.muted, r.active, r.pulse), r.look) << r.muted << r.active << r.pulse;
        // The click's switch plays the part of the mute.
        EXPECT_EQ(clickBeatLight(!r.muted, r.active, r.pulse), r.look) << r.muted << r.active << r.pulse;
    }
}

} // namespace
} // namespace vellor::mixer
