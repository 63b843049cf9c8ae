/*
 * Runs the reverb on an impulse, on noise and on sines, and checks decay time, level, stereo
 * spread, changes of preset in mid-render, and agreement between its two SIMD paths. Preset and
 * mix are set before prepare(); the tests of a running change set them again between blocks. Where
 * the tail itself is measured the mix is 100, to keep the dry signal out.
 */
#include "platform/audio/dsp/Reverb.h"
#include "tests/support/SignalTools.h"

#include <gtest/gtest.h>

using namespace vellor;
using namespace vellor::test;

namespace {
// Seconds for the impulse response's energy (smoothed over 20 ms) to fall
// 30 dB below its peak, doubled: the decay time to -60 dB.
double measuredDecayTime(dsp::Reverb& r) {
    Stereo s(static_cast<size_t>(kTestRate * 8));
    s.l[0] = s.r[0] = 1.0f;
    render(r, s);
    const size_t win = 882;
    double top = 0;
    size_t topAt = 0;
    std::vector<double> e;
    for (size_t at = 0; at + win < s.frames(); at += win) {
        e.push_back(rms(s.l, at, at + win) + rms(s.r, at, at + win));
        if (e.back() > top) top = e.back(), topAt = e.size() - 1;
    }
    // Counting starts at the loudest window, since the reverb may build up first. If the -30 dB
    // point comes 50 windows of 882 frames later, that is 1 s, doubled to 2 s.
    for (size_t k = topAt; k < e.size(); ++k)
        if (toDb(e[k] / top) < -30) return 2.0 * static_cast<double>((k - topAt) * win) / kTestRate;
    // No fall of 30 dB within the 8 s rendered: a value this large fails the upper bound in the
    // test.
    return 1e9;
}
} // namespace

TEST(Reverb, EachVoicingDecaysAsVoiced) {
    double previousHall = 0;
    for (int p = 0; p < dsp::Reverb::kPresetCount; ++p) {
        SCOPED_TRACE(p);
        dsp::Reverb r;
        r.loadFactoryPreset(p);
        r.setWetDryMix(100);
        r.prepare(kTestRate, 256);
        const double t = measuredDecayTime(r);
        const double voiced = dsp::Reverb::decayTime(p);
        EXPECT_GT(t, 0.6 * voiced);
        EXPECT_LT(t, 1.4 * voiced);
        // Relies on the presets up to LargeHall being numbered from short to long; one put in
        // among them must fit that order.
        if (p <= dsp::Reverb::LargeHall) {
            EXPECT_GT(t, previousHall); // small room to large hall: longer each step
            previousHall = t;
        }
    }
}

TEST(Reverb, FullScaleInputStaysFiniteAndBoundedAndIsChanged) {
    for (int p = 0; p < dsp::Reverb::kPresetCount; ++p) {
        SCOPED_TRACE(p);
        for (const Stereo& input : {noise(1.0, 88200, true), sine(60, 1.0, 88200)}) {
            dsp::Reverb r;
            r.loadFactoryPreset(p);
            r.setWetDryMix(100);
            r.prepare(kTestRate, 256);
            Stereo s = input;
            render(r, s);
            EXPECT_TRUE(allFinite(s));
            EXPECT_LT(peak(s.l), 4.0);
            EXPECT_LT(peak(s.r), 4.0);
            double diff = 0;
            for (size_t i = 0; i < s.frames(); ++i) diff += std::fabs(s.l[i] - input.l[i]);
            // A unit that passed its input straight through would be finite and bounded too, so
            // the mean change per sample must exceed 0.05.
            EXPECT_GT(diff / s.frames(), 0.05);
            // Wet level in the region of the dry level.
            EXPECT_NEAR(toDb(rms(s.l, 44100) / rms(input.l, 44100)), 0, 9);
        }
    }
}

TEST(Reverb, StereoTailIsDecorrelated) {
    dsp::Reverb r;
    r.loadFactoryPreset(dsp::Reverb::MediumHall);
    r.setWetDryMix(100);
    r.prepare(kTestRate, 256);
    Stereo s = noise(0.5, 88200);  // identical channels in
    render(r, s);
    double lr = 0, ll = 0, rr = 0;
    for (size_t i = 44100; i < s.frames(); ++i) lr += s.l[i] * s.r[i], ll += s.l[i] * s.l[i], rr += s.r[i] * s.r[i];
    // Normalised correlation: 1 for identical channels, which is what goes in, so the difference
    // has to come from the reverb itself.
    EXPECT_LT(std::fabs(lr) / std::sqrt(ll * rr), 0.5);
}

TEST(Reverb, ChangingVoicingWhileRunningDoesNotBlowUpOrClick) {
    dsp::Reverb r;
    r.loadFactoryPreset(dsp::Reverb::SmallRoom);
    r.setWetDryMix(50);
    r.prepare(kTestRate, 256);
    Stereo s = sine(100, 0.3, 88200);
    render(r, s, 256, 0, 44032);
    r.loadFactoryPreset(dsp::Reverb::Plate);
    render(r, s, 256, 44032);
    EXPECT_TRUE(allFinite(s));
    // The sine at 0.3 moves by some 0.004 a sample by itself, so a step near the limit would come
    // from the change.
    EXPECT_LT(maxStep(s.l, 44032 - 2048, 44032 + 2048), 0.15);
}

TEST(Reverb, WideAndBasePathsSoundTheSame) {
    // The tank is built for the base architecture and for AVX2/FMA; the two
    // may differ in rounding only. Cut into uneven blocks, through a change
    // of voicing and of mix, so that partial eights, ring ends and fades run
    // on both.
    if (!dsp::wideSimd()) GTEST_SKIP() << "no wide path on this processor";
    // The switch outlives each Reverb, so a destructor puts it back, which also happens if the
    // test is left early.
    struct Restore {
        ~Restore() { dsp::allowWideSimd(true); }
    } restore;
    Stereo input = noise(0.3, static_cast<size_t>(2 * kTestRate), true);
    const Stereo tone = sine(330, 0.3, input.frames());
    for (size_t i = 0; i < input.frames(); ++i) input.l[i] += tone.l[i];
    auto renderOn = [&](bool wide) {
        dsp::allowWideSimd(wide);
        dsp::Reverb r;
        r.loadFactoryPreset(dsp::Reverb::SmallRoom);
        r.setWetDryMix(70);
        r.prepare(kTestRate, 512);
        Stereo s = input;
        const int sizes[] = {1, 7, 64, 65, 200, 13, 512, 3};
        size_t at = 0;
        for (int k = 0; at < s.frames(); ++k) {
            // Block 300 starts at frame 32142, about 0.73 s in, at the same place on both paths.
            if (k == 300) r.loadFactoryPreset(dsp::Reverb::Plate), r.setWetDryMix(40);
            const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(sizes[k % std::size(sizes)]), s.frames() - at));
            float* ch[2] = {s.l.data() + at, s.r.data() + at};
            r.process(ch, 2, n);
            at += static_cast<size_t>(n);
        }
        return s;
    };
    const Stereo base = renderOn(false), wide = renderOn(true);
    double worst = 0, wet = 0;
    for (size_t i = 0; i < input.frames(); ++i) {
        worst = std::max({worst, std::fabs(double(base.l[i]) - wide.l[i]), std::fabs(double(base.r[i]) - wide.r[i])});
        wet = std::max(wet, std::fabs(double(wide.r[i]) - input.r[i]));
    }
    EXPECT_LT(worst, 1e-4);
    // Agreement would prove little if both paths passed the input through, so the wet sound must
    // be there.
    EXPECT_GT(wet, 0.1);
}
