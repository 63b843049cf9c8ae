/*
 * Drives ClickSync with exact tap times or hand-fed audio blocks and checks when it locks to a
 * tempo, which bar and beat it reports and how it places later times on the beat grid. Fixture
 * joins a manual clock, the ClickSync under test and a list of reported beats, so nothing depends
 * on real time. Both inputs, taps and audio onsets, end in that one list. Audio reaches ClickSync
 * through FakeSource, and just while a handler is installed.
 */
#include "engine/Sync/ClickSync.h"

#include "platform/core/Log.h"
#include "platform/core/Scheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vellor;

namespace {

struct Beat {
    int bar, beat;
    double time;
};

// A ClickSync on a hand-driven clock that records every beat it reports.
struct Fixture {
    // The callback holds this, so a Fixture must stay where it was built: a copy's callback would
    // still fill the first one's list.
    explicit Fixture(double expected, int beatsPerBar = 4) : sync(expected, beatsPerBar, clock) {
        sync.setOnBeatDetected([this](int bar, int beat, double t) { beats.push_back({bar, beat, t}); });
    }
    // Beat events at exact times (the clock counts whole microseconds).
    void tapAt(double t) { sync.registerBeat(t); }
    // Each time is computed from the first and not by adding up, so rounding errors do not pile up
    // over many taps.
    void tapEvery(double first, double interval, int n) {
        for (int i = 0; i < n; ++i) tapAt(first + i * interval);
    }
    // Declared before sync, which receives it in the constructor and needs it built first.
    ManualScheduler clock;
    ClickSync sync;
    std::vector<Beat> beats;
};

// A block source a test feeds by hand.
struct FakeSource : AudioBlockSource {
    void setBlockHandler(BlockHandler h) override { handler = std::move(h); }
    // Fills the block with one constant level, so the level is the same however ClickSync measures
    // loudness. Without a handler the block is dropped.
    void feed(float level, int n = 256) {
        std::vector<float> block(n, level);
        if (handler) handler(block);
    }
    BlockHandler handler;
};

} // namespace

// Two taps give one interval and no lock; the third locks, at 60 / 0.5 = 120 BPM. The fourth keeps
// the lock without logging it again.
TEST(ClickSync, LocksWhenTheTapsMatchTheExpectedTempo) {
    LogCapture logs(true);
    Fixture f(120);
    f.tapAt(0.0);
    f.tapAt(0.5);
    EXPECT_FALSE(f.sync.isLocked());
    f.tapAt(1.0);
    EXPECT_TRUE(f.sync.isLocked());
    EXPECT_DOUBLE_EQ(f.sync.detectedBPM(), 120.0);
    f.tapAt(1.5);
    EXPECT_EQ(logs.lines(), std::vector<std::string>{"[ClickSync] Locked to click at 120.0 BPM"});
    ASSERT_EQ(f.beats.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f.beats[i].bar, 1);
        EXPECT_EQ(f.beats[i].beat, i + 1);
        EXPECT_DOUBLE_EQ(f.beats[i].time, i * 0.5);
    }
}

TEST(ClickSync, TapsAreStampedWithTheClock) {
    Fixture f(120);
    f.clock.advanceSeconds(2.25);
    f.sync.tap();
    ASSERT_EQ(f.beats.size(), 1u);
    EXPECT_DOUBLE_EQ(f.beats[0].time, 2.25);
}

TEST(ClickSync, ToleranceIsStrict) {
    struct Case {
        double bpm;
        bool locks;
    } cases[] = {{122.0, false}, {121.9, true}, {118.1, true}, {118.0, false}};
    for (const auto& c : cases) {
        LogCapture logs(true);
        Fixture f(120);
        f.tapEvery(0.0, 60.0 / c.bpm, 3);
        EXPECT_EQ(f.sync.isLocked(), c.locks) << c.bpm;
        EXPECT_NEAR(f.sync.detectedBPM(), c.locks ? c.bpm : 0.0, 1e-9) << c.bpm;
    }
}

// 120 is far from the expected 100, so seven taps are not enough and the eighth, at 3.5, settles
// it. The ninth logs the line again, unlike a lock at the expected tempo, which is logged once.
TEST(ClickSync, AcceptsAnUnexpectedTempoFromTheEighthTapAndLogsItEveryTime) {
    LogCapture logs(true);
    Fixture f(100);
    f.tapEvery(0.0, 0.5, 7);
    EXPECT_FALSE(f.sync.isLocked());
    EXPECT_EQ(f.sync.detectedBPM(), 0.0);
    f.tapAt(3.5);
    EXPECT_TRUE(f.sync.isLocked());
    EXPECT_DOUBLE_EQ(f.sync.detectedBPM(), 120.0);
    f.tapAt(4.0);
    EXPECT_EQ(logs.lines(), (std::vector<std::string>{"[ClickSync] Locked to unexpected BPM: 120.0",
                                                      "[ClickSync] Locked to unexpected BPM: 120.0"}));
}

TEST(ClickSync, EstimatesFromTheLastSixteenTaps) {
    LogCapture logs(true);
    Fixture f(100);
    f.tapAt(0.0);
    // Fifteen more taps, from 1.0 to 8.0, so 16 taps span 8 seconds in 15 intervals and the
    // estimate is 112.5 BPM.
    f.tapEvery(1.0, 0.5, 15);
    // 16 stored times: the first, slower interval still counts.
    EXPECT_DOUBLE_EQ(f.sync.detectedBPM(), 60.0 / (8.0 / 15.0));
    // The 17th tap pushes out the one at 0.0 and the slow interval with it, leaving 15 intervals
    // of 0.5 and thus 120.
    f.tapAt(8.5);
    EXPECT_DOUBLE_EQ(f.sync.detectedBPM(), 120.0);
}

TEST(ClickSync, CountsBarsWithItsBeatsPerBar) {
    Fixture f(120, 3);
    f.tapEvery(0.0, 0.5, 7);
    std::vector<std::pair<int, int>> got;
    for (const auto& b : f.beats) got.push_back({b.bar, b.beat});
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}, {3, 1}}));
    EXPECT_EQ(f.sync.currentBar(), 3);
    EXPECT_EQ(f.sync.currentBeat(), 1);
}

TEST(ClickSync, ResetRestartsCountingButKeepsTheLock) {
    LogCapture logs(true);
    Fixture f(120);
    f.tapEvery(0.0, 0.5, 4);
    ASSERT_TRUE(f.sync.isLocked());
    f.sync.resetBeatCount();
    EXPECT_EQ(f.sync.currentBar(), 0);
    EXPECT_EQ(f.sync.currentBeat(), 0);
    // New taps at 121 BPM: the old estimate stays until three new times exist.
    const double iv = 60.0 / 121.0;
    f.tapAt(10.0);
    EXPECT_EQ(f.beats.back().bar, 1);
    EXPECT_EQ(f.beats.back().beat, 1);
    f.tapAt(10.0 + iv);
    EXPECT_TRUE(f.sync.isLocked());
    EXPECT_DOUBLE_EQ(f.sync.detectedBPM(), 120.0);
    f.tapAt(10.0 + 2 * iv);
    EXPECT_NEAR(f.sync.detectedBPM(), 121.0, 1e-9);
    // The change from 120 to 121 happens within the same lock, so it is not logged as a new one.
    EXPECT_EQ(logs.count("Locked"), 1);
}

TEST(ClickSync, BeatGridAfterALock) {
    LogCapture logs(true);
    Fixture f(120);
    EXPECT_FALSE(f.sync.nextBeatTime());
    EXPECT_FALSE(f.sync.phaseOffset(1.0));
    f.tapEvery(9.0, 0.5, 3);
    EXPECT_DOUBLE_EQ(*f.sync.nextBeatTime(), 10.5);
    struct Case {
        // The last tap was at 10.0 and beats are 0.5 apart, and the offset is taken to the nearest
        // beat: 10.45 lies 0.05 before 10.5. Halfway, 10.25 still counts from the earlier beat,
        // while 10.26 belongs to the next. Times before the last tap work too.
        double time, offset;
    } cases[] = {{10.45, -0.05}, {10.2, 0.2}, {10.25, 0.25}, {10.26, -0.24}, {11.1, 0.1}, {9.9, -0.1}};
    for (const auto& c : cases) EXPECT_NEAR(*f.sync.phaseOffset(c.time), c.offset, 1e-9) << c.time;
}

// All intervals are 0, and 60 / 0 would be infinite. No tempo is accepted even past the eighth
// tap, yet the ten taps are still reported as beats.
TEST(ClickSync, SimultaneousTapsNeverLockToAnInfiniteTempo) {
    LogCapture logs(true);
    Fixture f(120);
    for (int i = 0; i < 10; ++i) f.tapAt(5.0);
    EXPECT_FALSE(f.sync.isLocked());
    EXPECT_EQ(f.sync.detectedBPM(), 0.0);
    EXPECT_FALSE(f.sync.phaseOffset(5.2));
    EXPECT_EQ(f.beats.size(), 10u);
}

// A loud block counts as a beat if a quiet one has come since the last beat and enough time has
// passed. In the third case, beats fall at 1.0 and 1.4 s; the loud block at 1.2 is only 0.2 s
// after the first and is ignored.
TEST(ClickSync, AudioOnsetsUseHysteresisAndAMinimumSpacing) {
    struct Case {
        const char* name;
        double spacing;
        std::vector<float> levels;
        size_t beats;
    } cases[] = {
        {"rearmed by a quiet block", 0.3, {0.4f, 0.4f, 0.1f, 0.4f}, 2},
        {"between the thresholds keeps the state", 0.3, {0.4f, 0.2f, 0.4f, 0.1f, 0.4f}, 2},
        {"too soon after the last beat", 0.1, {0.4f, 0.1f, 0.4f, 0.1f, 0.4f}, 2},
        {"quiet", 0.3, {0.1f, 0.29f, 0.299f}, 0},
    };
    for (const auto& c : cases) {
        LogCapture logs(true);
        FakeSource source;
        Fixture f(120);
        f.sync.startListening(source);
        f.clock.advanceSeconds(1.0);
        for (float level : c.levels) {
            source.feed(level);
            f.clock.advanceSeconds(c.spacing);
        }
        source.handler(std::vector<float>{}); // an empty block changes nothing
        EXPECT_EQ(f.beats.size(), c.beats) << c.name;
    }
}

TEST(ClickSync, ListeningLifecycle) {
    LogCapture logs(true);
    FakeSource first, second;
    Fixture f(92.5);
    f.sync.startListening(first);
    EXPECT_TRUE(logs.hasLine("[RawDataTap] Started monitoring audio input"));
    EXPECT_TRUE(logs.hasLine("[ClickSync] Listening for click at expected BPM: 92.5"));
    // Starting again without a stop moves the listening to the new source and lets go of the old
    // one.
    f.sync.startListening(second);
    EXPECT_FALSE(first.handler); // the replaced handle delivers nothing more
    ASSERT_TRUE(second.handler);
    f.tapEvery(0.0, 60.0 / 92.5, 3);
    ASSERT_TRUE(f.sync.isLocked());

    logs.clear();
    f.sync.stopListening();
    EXPECT_FALSE(second.handler);
    EXPECT_FALSE(f.sync.isListening());
    EXPECT_FALSE(f.sync.isLocked());
    // After a stop the lock is gone, but the last tempo and the beat count can still be read.
    EXPECT_NEAR(f.sync.detectedBPM(), 92.5, 1e-9);
    EXPECT_EQ(f.sync.currentBeat(), 3);
    EXPECT_EQ(logs.lines(), (std::vector<std::string>{"[RawDataTap] Stopped monitoring audio input",
                                                      "[ClickSync] Stopped listening"}));
    // The tempo history went with the lock: two taps are not enough for a new estimate.
    f.tapEvery(20.0, 0.5, 2);
    EXPECT_FALSE(f.sync.isLocked());
}
