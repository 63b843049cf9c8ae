// Every unit in its neutral state leaves the signal untouched.
#include "platform/audio/dsp/Compressor.h"
#include "platform/audio/dsp/Delay.h"
#include "platform/audio/dsp/Distortion.h"
#include "platform/audio/dsp/Equalizer.h"
#include "platform/audio/dsp/PitchShifter.h"
#include "platform/audio/dsp/Reverb.h"
#include "tests/support/SignalTools.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace vellor;
using namespace vellor::test;

namespace {

// make builds a new unit with its settings made but not yet prepared; prepare() and the rendering
// are left to the test.
struct NeutralCase {
    const char* name;
    std::function<std::unique_ptr<audio::AudioProcessor>()> make;
};

// Units that are bypassed or at 0 % wet are also given settings that would be plain to hear, so a
// neutral state that fails to hold shows up as a large error.
std::vector<NeutralCase> neutralCases() {
    return {
        {"equaliser bypassed",
         [] {
             auto eq = std::make_unique<dsp::Equalizer>(6);
             eq->setBandGain(1, 12.0f);
             eq->setBypass(true);
             return std::unique_ptr<audio::AudioProcessor>(std::move(eq));
         }},
        {"equaliser with flat bands",
         [] { return std::unique_ptr<audio::AudioProcessor>(std::make_unique<dsp::Equalizer>(6)); }},
        {"compressor bypassed",
         [] {
             auto c = std::make_unique<dsp::Compressor>();
             // Far below the level of the 0.9 noise, so the compressor would have gain to take off
             // if it ran.
             c->setThreshold(-40.0f);
             c->setBypass(true);
             return std::unique_ptr<audio::AudioProcessor>(std::move(c));
         }},
        {"reverb at 0 % wet",
         [] {
             auto r = std::make_unique<dsp::Reverb>();
             r->loadFactoryPreset(dsp::Reverb::LargeHall);
             // Set after the preset, so that 0 % is the last setting made, whatever the preset
             // brings with it.
             r->setWetDryMix(0.0f);
             return std::unique_ptr<audio::AudioProcessor>(std::move(r));
         }},
        {"delay at 0 % wet",
         [] {
             auto d = std::make_unique<dsp::Delay>();
             d->setDelayTime(0.375);
             d->setFeedback(90.0f);
             d->setWetDryMix(0.0f);
             return std::unique_ptr<audio::AudioProcessor>(std::move(d));
         }},
        {"pitch at 0 cents",
         [] { return std::unique_ptr<audio::AudioProcessor>(std::make_unique<dsp::PitchShifter>()); }},
        {"distortion at 0 % wet",
         [] {
             auto d = std::make_unique<dsp::Distortion>();
             d->loadFactoryPreset(12);
             d->setPreGain(20.0f);
             d->setWetDryMix(0.0f);
             return std::unique_ptr<audio::AudioProcessor>(std::move(d));
         }},
    };
}

} // namespace

TEST(DspNeutral, EveryUnitInItsNeutralStateIsTransparent) {
    // The two channels carry different noise, so a delay of even one frame or a swap of channels
    // would also count as an error.
    const Stereo input = noise(0.9, 44100, true);
    for (const auto& c : neutralCases()) {
        SCOPED_TRACE(c.name);
        auto p = c.make();
        p->prepare(kTestRate, 256);
        Stereo s = input;
        render(*p, s, 256);
        double worst = 0;
        for (size_t i = 0; i < s.frames(); ++i)
            worst = std::max({worst, std::fabs(double(s.l[i]) - input.l[i]), std::fabs(double(s.r[i]) - input.r[i])});
        // A millionth of full scale, about -120 dB, leaves room for rounding and little else.
        EXPECT_LE(worst, 1e-6);
        // A host making up for a latency reported here would shift a signal that was not delayed.
        EXPECT_EQ(p->latencyFrames(), 0);
    }
}
