// The buffer asked of an output device: a card's own keeps its lowest; a
// sound server's device starts low, grows only after gaps that were heard,
// comes back down after clean play (in a live set, not to a size that ran
// dry in it), changes only while nothing plays, and starts where it was left
// last time.
#include "platform/audio/OutputLatency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <vector>

using namespace vellor::audio;
using Policy = OutputLatencyPolicy;

TEST(OutputLatency, DeviceKindAndUnderrunHistoryGiveTheBufferAskedFor) {
    struct Row {
        const char* device;
        double lowest;
        std::optional<double> remembered;
        // Underruns each stream reported before the transport stood still
        // and the output fell silent for a second.
        std::initializer_list<std::uint64_t> history;
        double asked;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Row rows[] = {
        {"HDA Intel PCH: ALC892 Analog (hw:0,0)", 0.0058, {}, {}, 0.0058},
        {"HDA Intel PCH: ALC892 Analog (hw:0,0)", 0.0058, 0.2, {5, 5}, 0.0058}, // a card never grows
        {"USB Audio CODEC: - (plughw:1,0)", 0.0116, {}, {3}, 0.0116},
        {"pulse", 0.0087, {}, {}, Policy::kServerFirstLatency},
        {"pipewire", 0.0087, {}, {0, 0}, Policy::kServerFirstLatency},
        {"default", 0.0087, {}, {1}, 0.06},
        {"pulse", 0.0087, {}, {2, 1, 0}, 0.12},
        {"pulse", 0.0087, {}, {9, 9, 9, 9, 9, 9, 9}, Policy::kServerMostLatency},
        {"pulse", 0.0087, 0.12, {}, 0.12},
        {"pulse", 0.0087, 0.12, {1}, 0.24},
        {"pulse", 0.0087, 0.3, {4}, Policy::kServerMostLatency},
        {"pulse", 0.0087, nan, {}, Policy::kServerFirstLatency},
        {"pulse", 0.0087, -1.0, {}, Policy::kServerFirstLatency},
        {"pulse", 0.0087, 0.001, {}, Policy::kServerFirstLatency},
        {"pulse", 0.0087, 5.0, {}, Policy::kServerMostLatency},
        {"default", 0.25, {}, {}, 0.25}, // a device's own larger lowest stands
        {"default", 0.25, {}, {1}, Policy::kServerMostLatency},
    };
    for (const Row& r : rows) {
        Policy policy(outputPathOf(QString::fromUtf8(r.device)), r.lowest, r.remembered);
        for (const std::uint64_t underruns : r.history) {
            policy.noteUnderruns(underruns);
            if (policy.due(false, 1.0) == Policy::Change::grow) policy.grow();
        }
        EXPECT_DOUBLE_EQ(policy.latency(), r.asked) << r.device << " after " << r.history.size() << " streams";
    }
}

TEST(OutputLatency, ChangesOnlyWhileNothingPlaysAndAllIsSilent) {
    struct Row {
        const char* what;
        const char* device;
        std::optional<double> remembered;
        std::uint64_t underruns;
        double cleanPlay;
        bool playing;
        double silentSeconds;
        Policy::Change change;
    };
    using C = Policy::Change;
    const Row rows[] = {
        {"ran dry, stopped and silent", "pulse", {}, 1, 0, false, 0.6, C::grow},
        {"never ran dry, never played", "pulse", {}, 0, 0, false, 30.0, C::none},
        {"a silent passage of a playing song", "pulse", {}, 3, 0, true, 4.0, C::none},
        {"a stop's tail still sounding", "pulse", {}, 3, 0, false, 0.1, C::none},
        {"already at the most", "pulse", Policy::kServerMostLatency, 3, 0, false, 2.0, C::none},
        {"a card's own device", "HDA Intel PCH: ALC892 Analog (hw:0,0)", {}, 3, 0, false, 2.0, C::none},
        {"played clean at a grown size, stopped", "pulse", 0.12, 0, 60, false, 0.6, C::stepDown},
        {"played clean at a grown size, still playing", "pulse", 0.12, 0, 60, true, 9.0, C::none},
        {"played clean, a tail still sounding", "pulse", 0.12, 0, 60, false, 0.2, C::none},
        {"played clean at the first size", "pulse", {}, 0, 600, false, 2.0, C::none},
    };
    for (const Row& r : rows) {
        Policy policy(outputPathOf(QString::fromUtf8(r.device)), 0.0087, r.remembered);
        policy.notePlayed(r.cleanPlay);
        policy.noteUnderruns(r.underruns);
        EXPECT_EQ(policy.due(r.playing, r.silentSeconds), r.change) << r.what;
    }
    // After a change the underruns seen belong to the size before.
    Policy policy(OutputPath::soundServer, 0.0087);
    policy.noteUnderruns(2);
    policy.grow();
    EXPECT_EQ(policy.due(false, 5.0), C::none);
}

// A run of the output as the sink drives the policy: plays and silences,
// each followed by a quiet moment at which the policy may reopen the output.
TEST(OutputLatency, GrowsOnlyOnGapsThatWereHeardAndComesBackDownAfterCleanPlay) {
    struct Event {
        bool playing;
        double seconds;      // how long it played (or stood)
        int dry;             // times the output ran dry meanwhile
        double silentAtDry;  // silence the output had played when it did
        bool liveSet;        // a live set runs
        bool chosenAgain = false; // the device is chosen again first (a new stream)
    };
    const Event idleStall{false, 5, 3, 2.0, false};  // a busy machine while nothing plays
    const Event tailGap{false, 1, 1, 0.05, false};   // dry while a stop's tail rang
    const Event song{true, 60, 0, 0, false};
    const Event songWithGap{true, 60, 2, 0, false};
    const Event shortPlay{true, 20, 0, 0, false};
    const Event setSong{true, 60, 0, 0, true};
    const Event setSongWithGap{true, 60, 2, 0, true};
    const Event setSongAfterChoosing{true, 60, 0, 0, true, true};
    struct Row {
        const char* what;
        std::optional<double> remembered;
        std::optional<RetryHold> retry;
        std::vector<Event> run;
        std::vector<int> askedMs; // after each event's quiet moment
        std::optional<RetryHold> held;
    };
    const Row rows[] = {
        {"idle underruns grow nothing", {}, {}, {idleStall, idleStall, song}, {30, 30, 30}, {}},
        {"a gap in a song grows at the next quiet moment", {}, {}, {songWithGap, songWithGap}, {60, 120}, {}},
        {"a gap in a stop's tail grows", {}, {}, {tailGap}, {60}, {}},
        {"clean songs step down one step each", 0.12, {}, {song, song, song}, {60, 30, 30}, {}},
        {"a remembered 240 comes down", 0.24, {}, {song, song, song}, {120, 60, 30}, {}},
        {"short plays add up", 0.06, {}, {shortPlay, shortPlay, shortPlay}, {60, 60, 30}, {}},
        {"idle stalls leave a step down alone", 0.06, {}, {song, idleStall, song}, {30, 30, 30}, {}},
        {"grown on a busy night, back down after", {}, {}, {songWithGap, song}, {60, 30}, {}},
        {"a failed step down goes back up and waits longer",
         0.06,
         {},
         {song, songWithGap, song, shortPlay, shortPlay, songWithGap},
         {30, 60, 60, 60, 30, 60},
         RetryHold{0.03, 180}},
        {"a remembered wait holds the step it guards", 0.06, RetryHold{0.03, 90}, {song, song}, {60, 30}, RetryHold{0.03, 90}},
        {"a remembered wait leaves larger steps alone", 0.24, RetryHold{0.03, 90}, {song, song, song}, {120, 60, 60}, RetryHold{0.03, 90}},
        // In a live set, a buffer that ran dry at one size does not step
        // back down to it until the set ends.
        {"a size that ran dry in a set waits for the set's end",
         0.06,
         {},
         {setSongWithGap, setSong, setSong, setSong, song},
         {120, 120, 120, 120, 60},
         {}},
        {"a set that never ran dry steps down as ever", 0.24, {}, {setSong, setSong, setSong}, {120, 60, 30}, {}},
        // The device chosen again in the set: a new stream, told what ran dry.
        {"a size that ran dry in a set waits for its end across a new choice of the device",
         0.06,
         {},
         {setSongWithGap, setSongAfterChoosing, setSong, song},
         {120, 120, 120, 60},
         {}},
    };
    for (const Row& r : rows) {
        Policy policy(OutputPath::soundServer, 0.0087, r.remembered, r.retry);
        std::uint64_t heard = 0;
        ASSERT_EQ(r.run.size(), r.askedMs.size()) << r.what;
        for (std::size_t i = 0; i < r.run.size(); ++i) {
            const Event& e = r.run[i];
            if (e.chosenAgain) {
                // As the output does: what the device was left at from the
                // settings, what ran dry in the set from the stream before.
                Policy next(OutputPath::soundServer, 0.0087, policy.latency(), policy.retryHold());
                next.setLiveSet(e.liveSet, policy.driedInSet());
                policy = next;
                heard = 0;
            }
            policy.setLiveSet(e.liveSet);
            for (int d = 0; d < e.dry; ++d)
                if (Policy::heard(e.playing, e.silentAtDry)) ++heard;
            policy.noteUnderruns(heard);
            if (e.playing) {
                policy.notePlayed(e.seconds);
                EXPECT_EQ(policy.due(true, 0.0), Policy::Change::none) << r.what << ": never while playing";
            }
            switch (policy.due(false, 1.0)) {
            case Policy::Change::grow: policy.grow(); heard = 0; break;
            case Policy::Change::stepDown: policy.stepDown(); heard = 0; break;
            case Policy::Change::none: break;
            }
            EXPECT_EQ(qRound(policy.latency() * 1000.0), r.askedMs[i]) << r.what << ", after event " << i + 1;
        }
        const auto held = policy.retryHold();
        EXPECT_EQ(held.has_value(), r.held.has_value()) << r.what;
        if (held && r.held) {
            EXPECT_DOUBLE_EQ(held->size, r.held->size) << r.what;
            EXPECT_DOUBLE_EQ(held->seconds, r.held->seconds) << r.what;
        }
    }
}

TEST(OutputLatency, WhatADeviceGrewToIsRememberedUnderItsOwnUid) {
    const QString pulse = QStringLiteral("ALSA: pulse");
    const QString slash = QStringLiteral("JACK: system/playback");
    const QString escaped = QStringLiteral("JACK: system%2Fplayback");
    EXPECT_EQ(rememberedOutputLatency(pulse), std::nullopt);
    rememberOutputLatency(pulse, 0.12);
    rememberOutputLatency(slash, 0.24);
    rememberOutputLatency(escaped, 0.06);
    rememberOutputLatency(pulse, std::numeric_limits<double>::infinity()); // not a size: kept as it was
    EXPECT_EQ(rememberedOutputLatency(pulse), 0.12);
    EXPECT_EQ(rememberedOutputLatency(slash), 0.24);
    EXPECT_EQ(rememberedOutputLatency(escaped), 0.06);
    EXPECT_EQ(rememberedOutputLatency(QStringLiteral("JACK: system")), std::nullopt);
    // What a step down learnt, beside the size.
    EXPECT_FALSE(rememberedRetryHold(slash).has_value());
    rememberRetryHold(slash, RetryHold{0.03, 180});
    const auto held = rememberedRetryHold(slash);
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->size, 0.03);
    EXPECT_EQ(held->seconds, 180);
    EXPECT_FALSE(rememberedRetryHold(escaped).has_value());
}
