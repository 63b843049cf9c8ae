// The buffer asked of an output device: a card's own keeps its lowest; a
// sound server's device starts low, grows only after it ran dry and only
// while nothing plays, and starts where it grew to last time.
#include "platform/audio/OutputLatency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>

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
            if (policy.mayGrow(false, 1.0)) policy.grow();
        }
        EXPECT_DOUBLE_EQ(policy.latency(), r.asked) << r.device << " after " << r.history.size() << " streams";
    }
}

TEST(OutputLatency, GrowsOnlyAfterRunningDryWhileNothingPlaysAndAllIsSilent) {
    struct Row {
        const char* what;
        const char* device;
        std::optional<double> remembered;
        std::uint64_t underruns;
        bool playing;
        double silentSeconds;
        bool grows;
    };
    const Row rows[] = {
        {"ran dry, stopped and silent", "pulse", {}, 1, false, 0.6, true},
        {"never ran dry", "pulse", {}, 0, false, 30.0, false},
        {"a silent passage of a playing song", "pulse", {}, 3, true, 4.0, false},
        {"a stop's tail still sounding", "pulse", {}, 3, false, 0.1, false},
        {"already at the most", "pulse", Policy::kServerMostLatency, 3, false, 2.0, false},
        {"a card's own device", "HDA Intel PCH: ALC892 Analog (hw:0,0)", {}, 3, false, 2.0, false},
    };
    for (const Row& r : rows) {
        Policy policy(outputPathOf(QString::fromUtf8(r.device)), 0.0087, r.remembered);
        policy.noteUnderruns(r.underruns);
        EXPECT_EQ(policy.mayGrow(r.playing, r.silentSeconds), r.grows) << r.what;
    }
    // After a grow the underruns seen belong to the smaller buffer.
    Policy policy(OutputPath::soundServer, 0.0087);
    policy.noteUnderruns(2);
    policy.grow();
    EXPECT_FALSE(policy.mayGrow(false, 5.0));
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
}
