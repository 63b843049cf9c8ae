#pragma once
// The effects processor the engine puts in every channel's effects slot: the
// full chain (equaliser, compressor, reverb, delay, pitch shift, distortion)
// of ChannelEffectsProcessor, reporting a change of its delay (a pitch shift
// switched on or off) so the graph keeps the channel's stem aligned.
#include "engine/Audio/ChannelEffects.h"
#include "engine/Audio/ChannelEffectsProcessor.h"

namespace vellor {

class ProcessorEffects final : public ChannelEffects {
public:
    void apply(const EffectsChain& chain, double bpm) override {
        const int before = chain_.latencyFrames();
        chain_.apply(chain, bpm);
        if (chain_.latencyFrames() != before) latencyChanged();
    }
    void applyNeutralDefaults() override {
        const int before = chain_.latencyFrames();
        chain_.applyNeutralDefaults();
        if (chain_.latencyFrames() != before) latencyChanged();
    }

    void prepare(double sampleRate, int maxFrames) override { chain_.prepare(sampleRate, maxFrames); }
    void process(float* const* channels, int numChannels, int frames) noexcept override {
        chain_.process(channels, numChannels, frames);
    }
    void reset() noexcept override { chain_.reset(); }
    int latencyFrames() const noexcept override { return chain_.latencyFrames(); }
    float compressorGainReductionDb() const noexcept override { return chain_.compressorGainReductionDb(); }

    const ChannelEffectsProcessor& chain() const { return chain_; }

private:
    ChannelEffectsProcessor chain_;
};

} // namespace vellor
