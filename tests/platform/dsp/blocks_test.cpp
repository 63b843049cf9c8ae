// A unit's sound does not depend on how the render is cut into blocks: the
// units work in spans, runs and four-sample steps inside a block, over rings
// that wrap, and every cut of the signal must come out the same.
#include "platform/audio/dsp/Delay.h"
#include "platform/audio/dsp/Distortion.h"
#include "platform/audio/dsp/Equalizer.h"
#include "platform/audio/dsp/Reverb.h"
#include "tests/support/SignalTools.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace vellor;
using namespace vellor::test;

namespace {

struct BlockCase {
    const char* name;
    std::function<std::unique_ptr<audio::AudioProcessor>()> make;
};

template <class Unit>
std::unique_ptr<audio::AudioProcessor> made(std::function<void(Unit&)> setUp) {
    auto u = std::make_unique<Unit>();
    setUp(*u);
    return u;
}

std::vector<BlockCase> blockCases() {
    return {
        {"equaliser, five bands",
         [] {
             auto eq = std::make_unique<dsp::Equalizer>(6);
             const dsp::FilterType types[] = {dsp::FilterType::HighPass, dsp::FilterType::LowShelf,
                                              dsp::FilterType::Parametric, dsp::FilterType::Parametric,
                                              dsp::FilterType::HighShelf};
             const float freqs[] = {40, 80, 360, 3200, 10000}, gains[] = {0, 3, -2, 2, 1.5f};
             for (int b = 0; b < 5; ++b) {
                 eq->setBandType(b, types[b]);
                 eq->setBandFrequency(b, freqs[b]);
                 eq->setBandGain(b, gains[b]);
             }
             eq->setBandBypass(5, true);
             return std::unique_ptr<audio::AudioProcessor>(std::move(eq));
         }},
        {"equaliser, one band",
         [] {
             auto eq = std::make_unique<dsp::Equalizer>(6);
             eq->setBandType(0, dsp::FilterType::HighPass);
             eq->setBandFrequency(0, 120);
             for (int b = 1; b < 6; ++b) eq->setBandBypass(b, true);
             return std::unique_ptr<audio::AudioProcessor>(std::move(eq));
         }},
        {"reverb, small room", [] { return made<dsp::Reverb>([](auto& r) { r.loadFactoryPreset(dsp::Reverb::SmallRoom), r.setWetDryMix(60); }); }},
        {"reverb, plate", [] { return made<dsp::Reverb>([](auto& r) { r.loadFactoryPreset(dsp::Reverb::Plate), r.setWetDryMix(60); }); }},
        {"delay, 3 ms", [] { return made<dsp::Delay>([](auto& d) { d.setDelayTime(0.003), d.setFeedback(-60), d.setWetDryMix(50); }); }},
        {"delay, 250 ms", [] { return made<dsp::Delay>([](auto& d) { d.setDelayTime(0.25), d.setFeedback(70), d.setWetDryMix(50); }); }},
        {"distortion, overdriven", [] { return made<dsp::Distortion>([](auto& d) { d.loadFactoryPreset(13), d.setWetDryMix(70); }); }},
        {"distortion, distorted squared", [] { return made<dsp::Distortion>([](auto& d) { d.loadFactoryPreset(9), d.setWetDryMix(70); }); }},
        {"distortion, alien chatter", [] { return made<dsp::Distortion>([](auto& d) { d.loadFactoryPreset(14), d.setWetDryMix(70); }); }},
    };
}

} // namespace

TEST(DspBlocks, OutputDoesNotDependOnTheBlockSizes) {
    // Long enough for every ring (the delay's two seconds too) to wrap.
    Stereo input = noise(0.3, static_cast<size_t>(3.5 * kTestRate), true);
    const Stereo tone = sine(220, 0.3, input.frames());
    for (size_t i = 0; i < input.frames(); ++i) input.l[i] += tone.l[i], input.r[i] -= tone.r[i];
    const int sizes[] = {1, 2, 3, 5, 8, 13, 64, 65, 127, 256, 333, 1000};
    for (const BlockCase& c : blockCases()) {
        SCOPED_TRACE(c.name);
        auto regular = c.make();
        regular->prepare(kTestRate, 1024);
        Stereo a = input;
        render(*regular, a, 256);

        auto cut = c.make();
        cut->prepare(kTestRate, 1024);
        Stereo b = input;
        renderInBlocks(*cut, b, sizes);
        double worst = 0;
        for (size_t i = 0; i < a.frames(); ++i)
            worst = std::max({worst, static_cast<double>(std::fabs(a.l[i] - b.l[i])), static_cast<double>(std::fabs(a.r[i] - b.r[i]))});
        // Rounding differs where a block's last few samples take the
        // sample-by-sample path; a slip in a ring or a state is far larger.
        EXPECT_LT(worst, 2e-4);
        EXPECT_GT(rms(a.l), 0.05);
    }
}
