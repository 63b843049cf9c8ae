#include "platform/audio/dsp/Distortion.h"
#include "tests/support/SignalTools.h"

#include <gtest/gtest.h>

using namespace vellor;
using namespace vellor::test;

namespace {
Stereo run(int preset, float preGain, float mix, const Stereo& input) {
    dsp::Distortion d;
    d.loadFactoryPreset(preset);
    d.setPreGain(preGain);
    d.setWetDryMix(mix);
    d.prepare(kTestRate, 256);
    Stereo s = input;
    render(d, s);
    return s;
}
} // namespace

TEST(Distortion, EveryVoicingChangesFullScaleInputAndStaysBounded) {
    const Stereo inputs[] = {sine(220, 1.0, 44100), noise(1.0, 44100, true)};
    for (int p = 0; p < dsp::Distortion::kPresetCount; ++p) {
        SCOPED_TRACE(p);
        for (const Stereo& input : inputs) {
            const Stereo s = run(p, 20.0f, 100.0f, input);
            EXPECT_TRUE(allFinite(s));
            EXPECT_LE(peak(s.l), 1.0);
            EXPECT_LE(peak(s.r), 1.0);
            EXPECT_GT(rms(s.l), 0.01); // audible
            double diff = 0;
            for (size_t i = 0; i < s.frames(); ++i) diff += std::fabs(s.l[i] - input.l[i]);
            EXPECT_GT(diff / s.frames(), 0.02);
        }
    }
}

TEST(Distortion, VoicingsSoundDifferentFromEachOther) {
    // A plucked-string-like test tone: decaying harmonics.
    Stereo tone(44100);
    for (size_t i = 0; i < tone.frames(); ++i) {
        double v = 0;
        for (int h = 1; h <= 6; ++h) v += std::sin(2 * M_PI * 196 * h * i / kTestRate) / h;
        tone.l[i] = tone.r[i] = static_cast<float>(0.4 * v * std::exp(-2.0 * i / kTestRate));
    }
    std::vector<Stereo> outs;
    for (int p = 0; p < dsp::Distortion::kPresetCount; ++p) outs.push_back(run(p, -6.0f, 100.0f, tone));
    for (int a = 0; a < dsp::Distortion::kPresetCount; ++a)
        for (int b = a + 1; b < dsp::Distortion::kPresetCount; ++b) {
            double diff = 0, ref = 0;
            for (size_t i = 0; i < tone.frames(); ++i) {
                diff += std::pow(outs[a].l[i] - outs[b].l[i], 2);
                ref += std::pow(outs[a].l[i], 2) + std::pow(outs[b].l[i], 2);
            }
            EXPECT_GT(diff / ref, 0.01) << "voicings " << a << " and " << b;
        }
}

TEST(Distortion, MixBlendsDryAndWetAndPreGainDrivesHarder) {
    const Stereo input = sine(220, 0.5, 44100);
    const Stereo wet = run(13, -6.0f, 100.0f, input);
    const Stereo half = run(13, -6.0f, 50.0f, input);
    for (size_t i = 4410; i < input.frames(); i += 97) EXPECT_NEAR(half.l[i], 0.5f * (input.l[i] + wet.l[i]), 1e-5);
    // More pre-gain: more harmonics relative to the fundamental.
    auto harmonicRatio = [](const Stereo& s) {
        double h = 0;
        for (int k = 2; k <= 7; ++k) h += toneAmplitude(s.l, 220.0 * k, 4410, 44100);
        return h / toneAmplitude(s.l, 220, 4410, 44100);
    };
    EXPECT_GT(harmonicRatio(run(13, 10.0f, 100.0f, input)), 1.5 * harmonicRatio(run(13, -30.0f, 100.0f, input)));
}

TEST(Distortion, EveryVoicingSoundsTheSameWhateverTheBlockSize) {
    // Three-frame blocks take every stage sample by sample; 256-frame blocks
    // take the four-frame path where the voicing allows. Halfway the
    // pre-gain and the mix move, so their ramps run through both.
    Stereo input = noise(0.3, 44100, true);
    const Stereo tone = sine(220, 0.3, input.frames());
    for (size_t i = 0; i < input.frames(); ++i) input.l[i] += tone.l[i], input.r[i] -= tone.r[i];
    const size_t half = 22272; // a multiple of both block sizes
    for (int p = 0; p < dsp::Distortion::kPresetCount; ++p) {
        SCOPED_TRACE(p);
        Stereo out[2] = {input, input};
        const int blocks[2] = {3, 256};
        for (int k = 0; k < 2; ++k) {
            dsp::Distortion d;
            d.loadFactoryPreset(p);
            d.setWetDryMix(100);
            d.prepare(kTestRate, 256);
            render(d, out[k], blocks[k], 0, half);
            d.setPreGain(6);
            d.setWetDryMix(60);
            render(d, out[k], blocks[k], half);
        }
        double diff = 0, ref = 0;
        for (size_t i = 0; i < input.frames(); ++i) {
            diff += std::pow(out[0].l[i] - out[1].l[i], 2) + std::pow(out[0].r[i] - out[1].r[i], 2);
            ref += std::pow(out[1].l[i], 2) + std::pow(out[1].r[i], 2);
        }
        // Rounding differs between the paths (and can move a step of the bit
        // reduction); a slipped state or a wrong curve is far louder.
        EXPECT_LT(diff / ref, 1e-5); // 50 dB down
    }
}
