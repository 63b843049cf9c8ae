/*
 * Sends short bursts, noise and sines through the delay and checks when the repeats arrive, how
 * loud they are and that the output stays bounded and smooth. burst makes the test signal and
 * echoAt measures a copy of it at a given frame, so each echo can be compared with the level that
 * mix and feedback predict.
 */
#include "platform/audio/dsp/Delay.h"
#include "tests/support/SignalTools.h"

#include <gtest/gtest.h>

using namespace vellor;
using namespace vellor::test;

namespace {
// A 20 ms burst of 1 kHz at the start of an otherwise silent signal.
Stereo burst(size_t frames) {
    Stereo s(frames);
    for (size_t i = 0; i < 882; ++i) {
        // The window rises from zero and falls back to it, so the burst starts and ends without a
        // click that would blur the measured echoes.
        const float w = static_cast<float>(0.5 * (1 - std::cos(2 * M_PI * i / 882.0)));
        s.l[i] = s.r[i] = w * 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000 * i / kTestRate));
    }
    return s;
}
// Signed amplitude of the 1 kHz burst around `at` (in phase with the original).
double echoAt(const Stereo& s, size_t at) {
    // Projects the signal onto the burst: an exact copy gives 1, a copy at a quarter of the level
    // 0.25, and an inverted one a negative value. The frame at must leave part of the burst inside
    // the signal, or norm stays 0.
    double dot = 0, norm = 0;
    const Stereo ref = burst(882);
    for (size_t i = 0; i < 882 && at + i < s.frames(); ++i) {
        dot += s.l[at + i] * ref.l[i];
        norm += ref.l[i] * ref.l[i];
    }
    return dot / norm;
}
} // namespace

TEST(Delay, EchoesArriveAtTheSetTimeAndDecayByTheFeedback) {
    struct Case {
        double time;
        float feedback, mix;
    } cases[] = {{0.375, 35, 25}, {0.25, 80, 100}, {0.1, -50, 50}, {2.0, 50, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "time " << c.time << " feedback " << c.feedback << " mix " << c.mix);
        dsp::Delay d;
        d.setDelayTime(c.time);
        d.setFeedback(c.feedback);
        d.setWetDryMix(c.mix);
        d.prepare(kTestRate, 256);
        // Three delay times plus 0.2 s leave room for the whole third echo.
        Stereo s = burst(static_cast<size_t>(kTestRate * (c.time * 3 + 0.2)));
        render(d, s);
        const size_t step = static_cast<size_t>(std::llround(c.time * kTestRate));
        // For feedback 35 and mix 25 the direct burst keeps 0.75 and the echoes are 0.25, 0.0875
        // and about 0.031. Negative feedback turns every second echo over: -50 at mix 50 gives
        // 0.5, -0.25, 0.125.
        const double wet = c.mix / 100.0, fb = c.feedback / 100.0;
        EXPECT_NEAR(echoAt(s, 0), 1 - wet, 0.01);
        EXPECT_NEAR(echoAt(s, step), wet, 0.01);
        EXPECT_NEAR(echoAt(s, 2 * step), wet * fb, 0.01);
        EXPECT_NEAR(echoAt(s, 3 * step), wet * fb * fb, 0.01);
        // Nothing between the echoes.
        EXPECT_LT(peak(s.l, 900, step - 10), 1e-4);
    }
}

TEST(Delay, LoopLowPassDarkensEachRepeat) {
    dsp::Delay d;
    d.setDelayTime(0.1);
    d.setFeedback(90);
    d.setLowPassCutoff(1000);
    d.setWetDryMix(100);
    d.prepare(kTestRate, 256);
    // The noise lasts exactly one delay time, so the repeats follow each other without overlap:
    // the first fills frames 4410 to 8820, the second the next 4410.
    Stereo s = noise(0.5, 4410);
    s.l.resize(44100), s.r.resize(44100);
    render(d, s);
    auto brightness = [&](size_t at) {
        return toneAmplitude(s.l, 8000, at, at + 4410) / (toneAmplitude(s.l, 200, at, at + 4410) + 1e-9);
    };
    EXPECT_LT(brightness(8820), 0.5 * brightness(4410));
    EXPECT_TRUE(allFinite(s));
}

TEST(Delay, FullFeedbackStaysBounded) {
    dsp::Delay d;
    d.setDelayTime(0.01);
    d.setFeedback(100);
    d.setWetDryMix(100);
    d.prepare(kTestRate, 256);
    Stereo s = sine(50, 1.0, 44100 * 4);
    render(d, s);
    EXPECT_TRUE(allFinite(s));
    EXPECT_LE(peak(s.l), 4.0 + 1e-6);
}

TEST(Delay, ChangingTheTimeCrossFadesWithoutClicks) {
    dsp::Delay d;
    d.setDelayTime(0.3);
    d.setFeedback(50);
    d.setWetDryMix(50);
    d.prepare(kTestRate, 256);
    Stereo s = sine(110, 0.4, 88200);
    // 44032 is 172 whole blocks of 256, so the new time is set between two full blocks, while the
    // delay is still sounding.
    render(d, s, 256, 0, 44032);
    d.setDelayTime(0.2);
    render(d, s, 256, 44032);
    // A 110 Hz sine of amplitude <= 0.4 + 0.2 + 0.1... moves less than 0.01 a sample.
    EXPECT_LT(maxStep(s.l, 14000), 0.012);
}
