#pragma once
// Pitch shift without change of speed, over Rubber Band's real-time engine.
// At 0 cents the unit is out of the path: no processing and no delay. While a
// shift is set, the output lags the input by latencyFrames(), a fixed figure
// for the whole range, so a player can feed the shifter ahead by that much.
// Engaging and releasing the shift cross-fade with the dry signal.
//
// The shifting engine is built (off the audio thread) by the first prepare()
// or setPitch() that finds a shift set, so a unit that never shifts costs
// neither its memory nor the time to set it up.
#include "platform/audio/AudioProcessor.h"
#include "platform/audio/dsp/DspUtil.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}

namespace vellor::dsp {

class PitchShifter final : public audio::AudioProcessor {
public:
    static constexpr float kMaxCents = 2400.0f;

    PitchShifter();
    ~PitchShifter() override;

    // -2400..2400, clamped. Main thread: a first shift builds the engine.
    void setPitch(float cents);
    float pitch() const noexcept { return load(cents_); }
    // True while a shift is set (the unit is, or is about to be, in the path).
    bool engaged() const noexcept { return load(cents_) != 0.0f; }
    // The delay of the shifted path (0 until prepare() ran). Main thread.
    int shiftLatencyFrames() const;

    void prepare(double sampleRate, int maxFrames) override;
    void process(float* const* channels, int numChannels, int frames) noexcept override;
    void reset() noexcept override;
    // The shifted path's delay while a shift is set, else 0.
    int latencyFrames() const noexcept override { return engaged() ? latency_ : 0; }

private:
    void build();
    void start(float cents) noexcept;
    void pull() noexcept;

    std::atomic<float> cents_{0.0f};
    std::atomic<bool> built_{false}; // the engine and its buffers are ready for the audio thread

    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher_;
    double sampleRate_ = 44100.0;
    int maxFrames_ = 0;
    int latency_ = 0;
    int startDelay_ = 0;

    enum class State { Off, On };
    State state_ = State::Off;
    float activeCents_ = 0.0f;
    long long produced_ = 0; // shifted frames kept (after the start trim)
    long long timeline_ = 0; // frames output since the shift was engaged
    long long discard_ = 0;  // start trim still to drop
    std::vector<float> ring_; // kMaxChannels segments of ringSize_
    int ringSize_ = 0, ringMask_ = 0;
    std::vector<float> scratch_; // kMaxChannels segments of scratchSize_
    int scratchSize_ = 0;
    std::vector<float> zeros_;
    Ramp wet_;
};

} // namespace vellor::dsp
