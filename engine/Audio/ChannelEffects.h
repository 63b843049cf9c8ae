#pragma once
// One channel's effects processor as the audio graph holds it: an
// AudioProcessor that sits in the channel's effects slot (see
// audio::EffectsSlotNode) and takes an EffectsChain record.
//
// VellorAudioEngine makes one per stem channel and one for "master" through
// its effects factory (VellorAudioEngine::setEffectsFactory): the full chain,
// ChannelEffectsProcessor, unless a test plugs in another; PassThroughEffects
// stands in when the factory gives none. An implementation:
//  - processes on the audio thread (no locks, allocation, logging or files)
//    and takes settings from apply() and applyNeutralDefaults() on the main
//    thread through atomics or its own lock-free hand-over;
//  - calls latencyChanged() after a change of latencyFrames() (a pitch shift
//    switched on or off): the graph then feeds the channel's stem that many
//    frames early, so the delayed output stays aligned with the other stems.
#include "engine/Models/EffectsChain.h"
#include "platform/audio/AudioProcessor.h"

#include <functional>

namespace vellor {

class ChannelEffects : public audio::AudioProcessor {
public:
    // Sets every unit from the record; `bpm` serves a tempo-synced delay.
    virtual void apply(const EffectsChain& chain, double bpm) = 0;
    // Silences every effect and resets the equaliser bands.
    virtual void applyNeutralDefaults() = 0;
    // Any thread: the compressor's current gain reduction in dB as a
    // positive amount (0 = none), for meters.
    virtual float compressorGainReductionDb() const noexcept { return 0.0f; }

    // Main thread: the graph's listener for latency changes.
    void setLatencyListener(std::function<void(int frames)> listener) { latencyListener_ = std::move(listener); }

protected:
    // Main thread: tells the graph the current latencyFrames().
    void latencyChanged() {
        if (latencyListener_) latencyListener_(latencyFrames());
    }

private:
    std::function<void(int)> latencyListener_;
};

// Leaves the signal untouched.
class PassThroughEffects final : public ChannelEffects {
public:
    void prepare(double, int) override {}
    void process(float* const*, int, int) noexcept override {}
    bool restsAfter(std::int64_t) const noexcept override { return true; }
    void apply(const EffectsChain&, double) override {}
    void applyNeutralDefaults() override {}
};

} // namespace vellor
