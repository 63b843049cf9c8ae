/*
 * Plays sines and a decaying noise burst through the pitch shifter and reads pitch from zero
 * crossings, level from RMS, timing from onsets and clicks from sample steps. An interval set
 * before rendering is the starting one; one set between blocks makes the shifter move over while
 * it plays. Pitch and level are measured some time after the start or the change, when latency and
 * transition have passed.
 */
#include "platform/audio/dsp/PitchShifter.h"
#include "tests/support/SignalTools.h"

#include <gtest/gtest.h>

using namespace vellor;
using namespace vellor::test;

TEST(PitchShifter, ShiftsASineByTheSetInterval) {
    // The ratio is 2 to the power cents/1200: 700 cents give 1.4983.
    struct Case {
        float cents;
        double ratio;
    } cases[] = {{1200, 2.0}, {-1200, 0.5}, {700, 1.4983}, {2400, 4.0}, {-2400, 0.25}, {50, 1.0293}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cents);
        dsp::PitchShifter p;
        p.setPitch(c.cents);
        p.prepare(kTestRate, 256);
        const double f = 220;
        Stereo s = sine(f, 0.5, 44100 * 2);
        render(p, s);
        const size_t from = 44100, to = 88200;
        // Half a percent is under 9 cents, so even the 50-cent case, a ratio of 1.0293, can't pass
        // if the sine is left unshifted.
        EXPECT_NEAR(zeroCrossingFrequency(s.l, from, to) / f, c.ratio, c.ratio * 0.005);
        EXPECT_NEAR(toDb(rms(s.l, from, to) / (0.5 / std::sqrt(2.0))), 0, 3);
    }
}

TEST(PitchShifter, AtZeroCentsItIsOutOfThePathAndHasNoLatency) {
    dsp::PitchShifter p;
    p.prepare(kTestRate, 256);
    EXPECT_EQ(p.latencyFrames(), 0);
    EXPECT_GT(p.shiftLatencyFrames(), 0);
    p.setPitch(300);
    EXPECT_EQ(p.latencyFrames(), p.shiftLatencyFrames());
    p.setPitch(0);
    EXPECT_EQ(p.latencyFrames(), 0);
    // Switching a shift on and off again ends bit-exact dry.
    const Stereo input = sine(330, 0.5, 44100);
    Stereo s = input;
    p.setPitch(500);
    render(p, s, 256, 0, 11008);
    p.setPitch(0);
    render(p, s, 256, 11008);
    // Switched back at 11008, the shifter has about a quarter of a second to leave the path.
    // Samples are compared at the same index, so any delay left over fails too.
    for (size_t i = 22050; i < s.frames(); ++i) ASSERT_EQ(s.l[i], input.l[i]) << i;
}

TEST(PitchShifter, FedAheadByItsLatencyAShiftedPartStaysAlignedWithItsTwin) {
    // A drum-like part that enters at 1 s, played dry, and the same part
    // played through the shifter by a player that feeds it `latency` frames
    // ahead. Unfed, the shifted part would be `latency` (over 100 ms) late.
    const Stereo hit = noise(0.5, 44100, false, 777);
    for (float cents : {1200.0f, -500.0f, 100.0f}) {
        SCOPED_TRACE(cents);
        dsp::PitchShifter p;
        p.setPitch(cents);
        p.prepare(kTestRate, 256);
        const size_t latency = static_cast<size_t>(p.latencyFrames());
        const size_t entry = 44100, frames = 88200;
        // Noise from 1 s on, dying away as exp(-30 t), so down to about 5 % after 0.1 s. The check
        // against hit.frames() is needed because the copy fed ahead asks for frames past the end
        // of the render.
        auto part = [&](size_t i) -> float {
            if (i < entry) return 0.0f;
            const double t = static_cast<double>(i - entry) / kTestRate;
            return i - entry < hit.frames() ? static_cast<float>(hit.l[i - entry] * std::exp(-30 * t)) : 0.0f;
        };
        Stereo twin(frames), shifted(frames);
        for (size_t i = 0; i < frames; ++i) {
            twin.l[i] = twin.r[i] = part(i);
            shifted.l[i] = shifted.r[i] = part(i + latency);
        }
        render(p, shifted);
        const long a = onsetFrame(twin.l), b = onsetFrame(shifted.l);
        // Checks the premise: the alignment below shows that feeding ahead works only if the
        // latency is well over the 10 ms allowed there.
        EXPECT_GT(latency, 0.1 * kTestRate);
        EXPECT_NEAR(static_cast<double>(b - a), 0.0, 0.010 * kTestRate) << "onsets " << a << " and " << b;
    }
}

TEST(PitchShifter, AChangeWhilePlayingGlidesToTheNewIntervalWithoutAGapOrAClick) {
    struct Case {
        float from, to;
        double fromRatio, toRatio;
    } cases[] = {{1200, 700, 2.0, 1.4983}, {-500, 300, 0.7492, 1.1892}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        dsp::PitchShifter p;
        p.setPitch(c.from);
        p.prepare(kTestRate, 256);
        const double f = 220;
        Stereo s = sine(f, 0.5, 44100 * 3);
        render(p, s, 256, 0, 44100);
        p.setPitch(c.to);
        for (size_t at = 44100; at < s.frames(); at += 256) {
            render(p, s, 256, at, at + 256);
            p.maintain();
        }
        EXPECT_NEAR(zeroCrossingFrequency(s.l, 22050, 44100) / f, c.fromRatio, c.fromRatio * 0.005);
        EXPECT_NEAR(zeroCrossingFrequency(s.l, 88200, 132300) / f, c.toRatio, c.toRatio * 0.005);
        EXPECT_NEAR(toDb(rms(s.l, 88200, 132300) / (0.5 / std::sqrt(2.0))), 0, 3);
        // Through the change: every 10 ms keeps its level, no sample jumps.
        for (size_t w = 22050; w + 441 <= 88200; w += 441)
            ASSERT_GT(toDb(rms(s.l, w, w + 441) / (0.5 / std::sqrt(2.0))), -6) << "gap at " << w;
        double jump = 0;
        for (size_t i = 22051; i < 88200; ++i) jump = std::max(jump, static_cast<double>(std::fabs(s.l[i] - s.l[i - 1])));
        // A 440 Hz sine at 0.5 moves by about 0.031 a sample, so 0.1 leaves three times that
        // before it counts as a click.
        EXPECT_LT(jump, 0.1);
    }
}

TEST(PitchShifter, AKnobDragEndsAtItsLastSettingAndKeepsTheDelay) {
    dsp::PitchShifter p;
    p.prepare(kTestRate, 256);
    p.setPitch(100);
    const int latency = p.latencyFrames();
    const double f = 220;
    Stereo s = sine(f, 0.5, 44100 * 3);
    render(p, s, 256, 0, 22016);
    // A step a block, far faster than the shifter can follow; housekeeping as
    // the graph does it, after each block.
    float cents = 100;
    for (size_t at = 22016; at < s.frames(); at += 256) {
        // Eleven steps take the pitch from 100 to 1200 cents within 2816 frames, about 64 ms,
        // which is shorter than the shifter's own latency.
        if (cents < 1200) p.setPitch(cents += 100);
        // A player that feeds ahead by the latency would fall out of line if it changed with the
        // interval.
        EXPECT_EQ(p.latencyFrames(), latency);
        render(p, s, 256, at, at + 256);
        p.maintain();
    }
    EXPECT_NEAR(zeroCrossingFrequency(s.l, 88200, 132300) / f, 2.0, 2.0 * 0.005);
    EXPECT_NEAR(toDb(rms(s.l, 88200, 132300) / (0.5 / std::sqrt(2.0))), 0, 3);
}
