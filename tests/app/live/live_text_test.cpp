// The stage screen's derived texts and the visual click's beat cells.
#include "app/live/LiveText.h"
#include "app/ui/ChannelDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vellor::live {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(LiveText, TimesCountInOffsetsTempoAndPosition) {
    EXPECT_EQ(ui::formatTime(90.7), "1:30");
    EXPECT_EQ(ui::formatTime(3600), "60:00");
    EXPECT_EQ(ui::formatTime(kNaN), "0:00");
    EXPECT_EQ(ui::formatTime(-3), "0:00");

    const std::pair<int, int> cycle[] = {{0, 1}, {1, 2}, {2, 4}, {4, 0}, {3, 2}, {-1, 2}, {8, 2}};
    for (auto [from, to] : cycle) EXPECT_EQ(nextCountInBars(from), to) << from;
    EXPECT_EQ(countInFace(0), "OFF");
    EXPECT_EQ(countInFace(3), "3");
    EXPECT_EQ(countInHelp(0), "Count-in bars: off");
    EXPECT_EQ(countInHelp(1), "Count-in bars: 1 bar");
    EXPECT_EQ(countInHelp(4), "Count-in bars: 4 bars");

    const std::pair<double, const char*> offsets[] = {{0, "+0"}, {0.01, "+10"}, {-0.02, "-20"}, {-0.0001, "0"}};
    for (auto [s, text] : offsets) EXPECT_EQ(beatOffsetText(s), text) << s;

    EXPECT_EQ(clickBpmText(std::nullopt), "BPM");
    EXPECT_EQ(clickBpmText(100.1), "100.1");
    EXPECT_FALSE(clickBpmDiffers(120.04, 120));
    EXPECT_TRUE(clickBpmDiffers(120.1, 120));
    EXPECT_TRUE(clickBpmDiffers(119.9, 120));
    EXPECT_FALSE(clickBpmDiffers(std::nullopt, 120));

    EXPECT_EQ(positionText(2, 12), "3 / 12");
    EXPECT_EQ(positionText(0, 0), "1 / 0");
    const std::pair<double, const char*> gaps[] = {{2.3, "3"}, {3.0, "3"}, {0.05, "1"}, {0, "0"}, {-0.1, "0"}};
    for (auto [s, text] : gaps) EXPECT_EQ(gapText(s), text) << s;
    EXPECT_EQ(ui::wholeBpmText(127.9, {}), "128");
    EXPECT_EQ(ui::wholeBpmText(kNaN, {}), "");
    EXPECT_EQ(shownBeats(0), 4);
    EXPECT_EQ(shownBeats(-2), 4);
    EXPECT_EQ(shownBeats(6), 6);
}

TEST(LiveText, BeatCellsLightTheCurrentBeatOnlyWhileRunning) {
    struct Case {
        int beat, active;
        bool running, pulse;
        bool lit, accent;
        double dot, scale;
    };
    const Case cases[] = {
        {1, 1, true, true, true, true, 22, 1.4},     // downbeat, pulse up
        {1, 1, true, false, true, true, 22, 1.15},   // downbeat, pulse down
        {2, 2, true, true, true, false, 16, 1.4},
        {2, 1, true, true, false, false, 16, 1.0},   // another beat
        {1, 1, false, true, false, true, 22, 1.0},   // stopped or paused: nothing lit
        {3, 5, true, true, false, false, 16, 1.0},   // a beat past the bar lights nothing
    };
    for (const auto& c : cases) {
        const BeatCell cell = beatCell(c.beat, c.active, c.running, c.pulse);
        EXPECT_EQ(cell.lit, c.lit) << c.beat << "/" << c.active;
        EXPECT_EQ(cell.accent, c.accent);
        EXPECT_EQ(cell.dot, c.dot);
        EXPECT_EQ(cell.dotScale, c.scale);
    }
    const BeatCell up = beatCell(1, 1, true, true);
    EXPECT_EQ(up.glow, 36);
    EXPECT_EQ(up.highlight, 8);
    EXPECT_EQ(up.glowOpacity, 0.8);
    EXPECT_EQ(up.highlightScale, 1.2);
    const BeatCell down = beatCell(2, 2, true, false);
    EXPECT_EQ(down.glow, 28);
    EXPECT_EQ(down.glowOpacity, 0.3);
    EXPECT_EQ(down.highlightScale, 0.8);
}

} // namespace
} // namespace vellor::live
