#pragma once
// Echo: a delay line of up to two seconds per channel with feedback (negative
// feedback flips every other echo), a low-pass in the loop and a wet/dry mix.
// A new delay time cross-fades from the old tap to the new one, so tempo
// changes do not click. At 0 % wet the unit is out of the path.
#include "platform/audio/AudioProcessor.h"
#include "platform/audio/dsp/DspUtil.h"

#include <array>
#include <atomic>
#include <vector>

namespace vellor::dsp {

class Delay final : public audio::AudioProcessor {
public:
    static constexpr double kMaxDelaySeconds = 2.0;

    void setDelayTime(double seconds) noexcept;  // 0..2 s, clamped
    void setFeedback(float percent) noexcept;    // -100..100, clamped
    void setLowPassCutoff(float hz) noexcept;    // 10 Hz..Nyquist
    void setWetDryMix(float percent) noexcept;   // 0..100, clamped

    double delayTime() const noexcept { return load(time_); }
    float feedback() const noexcept { return load(feedback_); }
    float lowPassCutoff() const noexcept { return load(cutoff_); }
    float wetDryMix() const noexcept { return load(mix_); }

    void prepare(double sampleRate, int maxFrames) override;
    void process(float* const* channels, int numChannels, int frames) noexcept override;
    void reset() noexcept override;

private:
    void clearLines() noexcept;
    int delayFrames() const noexcept;

    std::atomic<double> time_{1.0};
    std::atomic<float> feedback_{50.0f};
    std::atomic<float> cutoff_{15000.0f};
    std::atomic<float> mix_{0.0f};

    double sampleRate_ = 44100.0;
    int maxFrames_ = 0;
    std::vector<float> buffer_; // kMaxChannels segments of size_
    int size_ = 0, writePos_ = 0;
    int tapA_ = 1, tapB_ = 1; // cross-fade from tap A to tap B
    Ramp xfade_;
    Ramp mixRamp_;
    Ramp feedbackRamp_;
    std::array<float, kMaxChannels> lowpass_{};
    Memo<float> loopCoeff_; // the loop low-pass's coefficient for a cutoff
    bool startup_ = true;
    bool dirty_ = false;
    bool wide_ = false; // the AVX2/FMA build of the inner loop runs
};

} // namespace vellor::dsp
