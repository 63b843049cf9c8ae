#pragma once
// Algorithmic reverb: pre-delay, early reflections, an input diffuser and an
// eight-line feedback delay network with damping in every line. Six voicings
// (small room to plate) and a wet/dry mix. At 0 % wet the unit is out of the
// path and costs nothing; its tank starts clean when it is heard again.
#include "platform/audio/AudioProcessor.h"
#include "platform/audio/dsp/DspUtil.h"

#include <array>
#include <atomic>
#include <vector>

namespace vellor::dsp {

class Reverb final : public audio::AudioProcessor {
public:
    // Voicings by number.
    enum Preset : int { SmallRoom = 0, MediumRoom = 1, LargeRoom = 2, MediumHall = 3, LargeHall = 4, Plate = 5 };
    static constexpr int kPresetCount = 6;

    // Out-of-range numbers load the nearest voicing.
    void loadFactoryPreset(int preset) noexcept;
    int preset() const noexcept { return load(preset_); }
    // Percent wet, 0..100 (clamped); the dry part is the rest.
    void setWetDryMix(float percent) noexcept;
    float wetDryMix() const noexcept { return load(mix_); }

    // Decay time (seconds to -60 dB) of a voicing, for tests and displays.
    static double decayTime(int preset) noexcept;

    void prepare(double sampleRate, int maxFrames) override;
    void process(float* const* channels, int numChannels, int frames) noexcept override;
    void reset() noexcept override;

private:
    static constexpr int kLines = 8;
    static constexpr int kDiffusers = 4;
    static constexpr int kTaps = 6;

    struct Voicing {
        double size;      // scale of the line lengths
        double rt60;      // seconds
        float damping;    // one-pole coefficient in the loop, 0 = bright
        double preDelay;  // seconds
        float early;      // level of the early reflections
        float diffusion;  // all-pass gain of the input diffuser
    };
    static const Voicing& voicing(int preset) noexcept;
    void configure(int preset) noexcept;
    void clearTank() noexcept;
    void processChunk(float* const* ch, int nch, int frames) noexcept;
    void processSpan(float* const* ch, int nch, int frames) noexcept;

    // The delay lines are rings of a power-of-two size whose first kSpan
    // samples are repeated past the end, so kSpan samples from any position
    // read as one contiguous run. Every line is at least a span long, so a
    // span of output only reads what earlier spans wrote: the taps, the
    // diffusers and the mixing run over whole spans, only the tank's damping
    // goes sample by sample.
    static constexpr int kSpan = 64;

    std::atomic<int> preset_{MediumHall};
    std::atomic<float> mix_{0.0f};

    double sampleRate_ = 44100.0;
    int maxFrames_ = 0;
    int active_ = -1; // voicing the tank is built for

    std::vector<float> lines_;   // lineSize_ + kSpan frames of kLines samples (frame-major)
    int lineSize_ = 0, lineMask_ = 0, writePos_ = 0;
    int span_ = 1;               // longest run the current voicing allows (<= kSpan)
    std::array<int, kLines> lineLen_{};
    std::array<float, kLines> lineGain_{};
    std::array<float, kLines> lowpass_{};
    float damping_ = 0.0f;

    std::vector<float> pre_;     // pre-delay and early-reflection line
    int preSize_ = 0, preMask_ = 0, prePos_ = 0, preLen_ = 0;
    std::array<int, kTaps> tapLen_{};
    std::array<float, kTaps> tapGain_{};

    std::vector<float> diff_;    // kDiffusers segments of diffSize_ + kSpan
    int diffSize_ = 0, diffMask_ = 0, diffPos_ = 0;
    std::array<int, kDiffusers> diffLen_{};
    float diffGain_ = 0.6f;

    float inGain_ = 1.0f;
    Ramp mixRamp_;
    Ramp tank_; // fades the wet signal out and in around a voicing change
    bool startup_ = true;
    bool dirty_ = false; // tank holds old sound
};

} // namespace vellor::dsp
