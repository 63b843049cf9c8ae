/*
 * Feeds sines and noise through the compressor and compares the level change with figures worked
 * out from its settings. Each unit is set up first, then prepared, then rendered, and it carries
 * its gain from one render call to the next, which the attack and release test uses to read the
 * meter at chosen moments. Other tests cover the clamping of settings and the effect of block
 * sizes.
 */
#include "platform/audio/dsp/Compressor.h"
#include "tests/support/SignalTools.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <tuple>

using namespace vellor;
using namespace vellor::test;

TEST(Compressor, ReducesLoudSignalsByThresholdAndRatioAndReportsIt) {
    const float inf = std::numeric_limits<float>::infinity();
    // Above the knee the expected change is -(input - threshold) * (1 - 1/ratio) + makeup: 0 dB in
    // at -20 and 4:1 gives -20 * 0.75 = -15. In the last case the input sits in the middle of a
    // knee 10 dB wide, where a quadratic knee counts 5 * 5 / (2 * 10) = 1.25 dB as over, and 1.25
    // * 0.75 = 0.9375.
    struct Case {
        const char* name;
        float threshold, ratio, headRoom, makeup;
        double inputDb;    // sine peak level
        double expectDb;   // change of level
    } cases[] = {
        {"4:1 over by 20 dB", -20, 4, 3, 0, 0, -15},
        {"2:1 over by 20 dB", -20, 2, 3, 0, 0, -10},
        {"limiting", -20, inf, 3, 0, 0, -20},
        {"1:1 does nothing", -30, 1, 3, 0, -6, 0},
        {"quiet signal untouched", -20, 4, 3, 0, -30, 0},
        {"make-up gain on a quiet signal", -20, 4, 3, 6, -30, 6},
        {"inside the soft knee", -20, 4, 10, 0, -20, -0.9375},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dsp::Compressor comp;
        comp.setBypass(false);
        comp.setThreshold(c.threshold);
        comp.setRatio(c.ratio);
        comp.setHeadRoom(c.headRoom);
        comp.setMasterGain(c.makeup);
        comp.setAttack(0.01f);
        comp.setRelease(0.1f);
        comp.prepare(kTestRate, 256);
        const double amp = std::pow(10.0, c.inputDb / 20.0);
        const Stereo input = sine(1000, amp, 44100);
        Stereo s = input;
        render(comp, s);
        // The first half second is left out so that the attack has settled before the levels are
        // compared.
        const double change = toDb(rms(s.l, 22050) / rms(input.l, 22050));
        EXPECT_NEAR(change, c.expectDb, 0.5);
        // The meter shows reduction without make-up gain, so makeup is added back: the quiet
        // signal raised by 6 dB must read -6 + 6 = 0.
        EXPECT_NEAR(comp.gainReductionDb(), -c.expectDb + c.makeup, 0.5);
        EXPECT_NEAR(comp.staticReductionDb(static_cast<float>(c.inputDb)), -c.expectDb + c.makeup, 0.01);
        if (c.expectDb == 0) {
            EXPECT_NEAR(peak(s.l), peak(input.l), 1e-6);
        }
    }
}

TEST(Compressor, AttackAndReleaseShapeTheReduction) {
    dsp::Compressor comp;
    comp.setBypass(false);
    comp.setThreshold(-20);
    comp.setRatio(std::numeric_limits<float>::infinity());
    comp.setHeadRoom(0.1f);
    comp.setAttack(0.05f);
    comp.setRelease(0.5f);
    comp.prepare(kTestRate, 256);
    // Loud for 0.5 s, then quiet.
    Stereo s = sine(1000, 1.0, 88200);
    // The quiet part peaks at -40 dB, 20 dB below the threshold, so the reduction should fall all
    // the way back to zero.
    for (size_t i = 22050; i < s.frames(); ++i) s.l[i] *= 0.01f, s.r[i] *= 0.01f;
    Stereo loud = s;
    render(comp, loud, 256, 0, 2205);  // 50 ms: one attack time constant
    // With an infinite ratio the full 20 dB over the threshold is the target, and one time
    // constant reaches about 12.6 dB of it.
    EXPECT_NEAR(comp.gainReductionDb(), 20 * (1 - std::exp(-1.0)), 2.5);
    render(comp, loud, 256, 2205, 22050);
    EXPECT_NEAR(comp.gainReductionDb(), 20, 0.5);
    render(comp, loud, 256, 22050, 22050 + 22050);  // 0.5 s later: about one release time constant
    // One release time constant leaves 20 * exp(-1), about 7.4 dB, and the bounds allow for some
    // spread around it. After the last second, three time constants in all, about 1 dB is left.
    EXPECT_GT(comp.gainReductionDb(), 3);
    EXPECT_LT(comp.gainReductionDb(), 12);
    render(comp, loud, 256, 44100);
    EXPECT_LT(comp.gainReductionDb(), 3);
}

TEST(Compressor, SettersClampToTheUnitRanges) {
    dsp::Compressor comp;
    // Threshold, head room, attack and ratio are pushed below their range, release and master gain
    // above it.
    comp.setThreshold(-90), comp.setHeadRoom(0), comp.setAttack(0), comp.setRelease(10), comp.setMasterGain(99),
        comp.setRatio(0.2f);
    EXPECT_EQ(comp.threshold(), -40.0f);
    EXPECT_EQ(comp.headRoom(), 0.1f);
    EXPECT_EQ(comp.attack(), 0.0001f);
    EXPECT_EQ(comp.release(), 3.0f);
    EXPECT_EQ(comp.masterGain(), 40.0f);
    EXPECT_EQ(comp.ratio(), 1.0f);
}

TEST(Compressor, GainDoesNotDependOnHowTheRenderIsCut) {
    // The level is followed in steps of a few frames from each block's start,
    // so cuts move the steps a little; a frame left out, scaled twice or read
    // from the wrong place moves the gain by decibels.
    Stereo input = noise(0.02, static_cast<size_t>(kTestRate), true);
    const Stereo tone = sine(440, 0.8, input.frames());
    for (size_t i = 0; i < input.frames(); ++i) {
        const bool loud = (i / 4410) % 3 != 2; // 0.2 s loud, 0.1 s quiet
        if (loud) input.l[i] += tone.l[i], input.r[i] -= 0.5f * tone.r[i];
    }
    // Both renders need a unit of their own with equal settings, because the followed level
    // carries over from block to block.
    auto make = [] {
        auto comp = std::make_unique<dsp::Compressor>();
        comp->setBypass(false);
        comp->setThreshold(-20);
        comp->setRatio(4);
        comp->setMasterGain(3);
        comp->setAttack(0.002f);
        comp->setRelease(0.05f);
        comp->prepare(kTestRate, 1024);
        return comp;
    };
    auto regular = make();
    Stereo a = input;
    render(*regular, a, 256);

    auto cut = make();
    Stereo b = input;
    const int sizes[] = {1, 2, 3, 5, 8, 13, 31, 64, 65, 127, 256, 333, 1000};
    renderInBlocks(*cut, b, sizes);
    double worst = 0;
    for (size_t i = 0; i < input.frames(); ++i) {
        for (auto [in, x, y] : {std::tuple{input.l[i], a.l[i], b.l[i]}, std::tuple{input.r[i], a.r[i], b.r[i]}}) {
            // Near a zero crossing the ratio of output to input is mostly rounding, and at zero it
            // has no value.
            if (std::fabs(in) < 1e-3f) continue;
            worst = std::max(worst, std::fabs(toDb(std::fabs(x / in)) - toDb(std::fabs(y / in))));
        }
    }
    EXPECT_LT(worst, 1.0);
    // These frames are all loud, and the drop must show in spite of 3 dB of make-up gain. Without
    // this check, a unit that did nothing would pass the comparison above.
    EXPECT_GT(toDb(rms(input.l, 0, 4410) / rms(a.l, 0, 4410)), 5); // it did compress
}
