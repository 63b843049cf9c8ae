// Gesture and drawing maths of the knob, fader and level meter, and the
// master meter's published scale.
#include "app/ui/ControlMath.h"
#include "platform/core/MeterScale.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vellor::ui {
namespace {

TEST(KnobMath, PointerAngleSpansTheTravelWithTheGapAtTheBottom) {
    struct Row { double value, angle; };
    for (const Row& r : {Row{0.0, -135}, Row{0.5, 0}, Row{1.0, 135}, Row{0.25, -67.5},
                         // values from the owner outside 0..1 draw at the nearest end
                         Row{-0.4, -135}, Row{1.7, 135}}) {
        EXPECT_DOUBLE_EQ(knobAngle(r.value), r.angle) << "value " << r.value;
    }
}

TEST(KnobMath, ValueArcGrowsFromTheMinimumOrFromTheTop) {
    struct Row { double value; bool bipolar; double start, end; };
    for (const Row& r : {
             Row{0.0, false, -135, -135},  // no arc at the minimum
             Row{0.5, false, -135, 0},     // ends at the top
             Row{1.0, false, -135, 135},   // the whole track
             Row{0.5, true, 0, 0},         // bipolar centre: no arc
             Row{0.0, true, -135, 0},      // over the left side
             Row{1.0, true, 0, 135},       // over the right side
             Row{0.6, true, 0, 27},
         }) {
        const KnobArc arc = knobValueArc(r.value, r.bipolar);
        EXPECT_DOUBLE_EQ(arc.startAngle, r.start) << r.value << (r.bipolar ? " bipolar" : "");
        EXPECT_NEAR(arc.endAngle, r.end, 1e-9) << r.value << (r.bipolar ? " bipolar" : "");
        EXPECT_EQ(arc.empty(), r.start == r.end);
    }
}

TEST(KnobMath, DragIsRelativeWithTwoHundredPointsForTheRange) {
    // One event per row: value before, previous y, current y -> value after.
    struct Row { double value, lastY, y, expected; };
    for (const Row& r : {
             Row{0.25, 300, 200, 0.75},  // 100 points up
             Row{0.0, 400, 100, 1.0},    // 300 points up is absorbed by the clamp
             Row{1.0, 100, 110, 0.95},   // the first move back down lowers at once
             Row{0.5, 50, 50, 0.5},      // no movement
             Row{1.4, 50, 50, 1.0},      // a press writes the clamped value back
             Row{0.3, 0, std::numeric_limits<double>::quiet_NaN(), 0.3},
         }) {
        EXPECT_NEAR(knobDragStep(r.value, r.lastY, r.y), r.expected, 1e-12)
            << r.value << " from " << r.lastY << " to " << r.y;
    }
}

TEST(FaderMath, PositionIsAbsoluteAndLinear) {
    struct Row { double y, h, expected; };
    for (const Row& r : {
             Row{0, 180, 1.0},      // top edge
             Row{180, 180, 0.0},    // bottom edge
             Row{90, 180, 0.5},     // middle, wherever the thumb was
             Row{45, 180, 0.75},    // a quarter down is gain 0.75, not a dB fraction
             Row{-30, 180, 1.0},    // above the fader
             Row{400, 180, 0.0},    // below it
             Row{10, 0, 0.0},       // no height
         }) {
        EXPECT_DOUBLE_EQ(faderValueAt(r.y, r.h), r.expected) << "y " << r.y << " h " << r.h;
    }
    EXPECT_DOUBLE_EQ(faderThumbCentre(0.0, 180), 180);
    EXPECT_DOUBLE_EQ(faderThumbCentre(1.0, 180), 0);
    EXPECT_DOUBLE_EQ(faderThumbCentre(0.25, 200), 150);
}

TEST(MeterMath, SegmentsLightBelowFaderTimesLevelTimesThreeAndAHalf) {
    struct Row { double fader; float level; int lit; };
    for (const Row& r : {
             Row{1.0, 0.25f, 14},   // L = 0.875: segment 14's threshold equals L and stays dark
             Row{1.0, 0.0f, 0},     // silence
             Row{0.0, 0.9f, 0},     // the meter follows the master fader
             Row{1.0, 0.001f, 1},   // any level above 0 lights segment 0
             Row{1.0, 0.27f, 16},   // above 0.9375 lights all sixteen
             Row{0.5, 0.25f, 7},    // L = 0.4375: segments 0..6
             Row{1.0, std::numeric_limits<float>::quiet_NaN(), 0},
         }) {
        EXPECT_EQ(meterLitCount(meterLevel(r.fader, r.level)), r.lit) << r.fader << " x " << r.level;
    }
    EXPECT_FALSE(meterSegmentLit(14, meterLevel(1.0, 0.25f)));
    EXPECT_TRUE(meterSegmentLit(13, meterLevel(1.0, 0.25f)));
}

TEST(MeterMath, SegmentColoursAreGreenAmberRed) {
    auto same = [](Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
    for (int i = 0; i < kMeterSegments; ++i) {
        const Rgb c = vuSegmentColor(meterThreshold(i));
        const Rgb want = i <= 10 ? palette::vuGreen : i <= 13 ? palette::vuAmber : palette::vuRed;
        EXPECT_TRUE(same(c, want)) << "segment " << i;
    }
}

TEST(MeterMath, MasterGainText) {
    struct Row { double volume; const char* text; };
    for (const Row& r : {Row{1.0, "0.0 dB"}, Row{1.5, "0.0 dB"}, Row{0.5, "-6.0 dB"}, Row{0.1, "-20.0 dB"},
                         Row{0.0, "-inf dB"}, Row{-1.0, "-inf dB"}}) {
        EXPECT_EQ(masterGainText(r.volume), QString::fromLatin1(r.text)) << r.volume;
    }
}

TEST(MeterScale, UnityFaderSpansMinusFortyEightToZeroDbfsThreeDbASegment) {
    auto litAt = [](float dbfs) {
        return meterLitCount(meterLevel(1.0, meter::publishedLevel(std::pow(10.0f, dbfs / 20.0f))));
    };
    struct Row { float dbfs; int lit; };
    for (const Row& r : {Row{-60.0f, 0}, Row{-47.0f, 1}, Row{-24.5f, 8}, Row{-6.5f, 14},
                         Row{-1.0f, 16}, Row{0.0f, 16}, Row{6.0f, 16}}) {
        EXPECT_EQ(litAt(r.dbfs), r.lit) << r.dbfs << " dBFS";
    }
    EXPECT_EQ(meter::publishedLevel(0.0f), 0.0f);
    EXPECT_EQ(meter::publishedLevel(-0.5f), 0.0f);
    EXPECT_EQ(meter::publishedLevel(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    // A lower fader lowers the meter with it.
    EXPECT_EQ(meterLitCount(meterLevel(0.5, meter::publishedLevel(1.0f))), 8);
}

} // namespace
} // namespace vellor::ui
