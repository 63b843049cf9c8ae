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
    // One span, written once and compiled for the base architecture and for
    // AVX2/FMA; the second runs where the processor has it.
    template <int Wide>
    void spanBody(float* const* ch, int nch, int frames) noexcept;
    void processSpan(float* const* ch, int nch, int frames) noexcept;
    VELLOR_WIDE void processSpanWide(float* const* ch, int nch, int frames) noexcept;

    // The rings (delay lines, pre-delay, diffusers) are of a power-of-two
    // size and followed by a copy of their first kSpan samples, so kSpan
    // samples from any position read as one contiguous run; a span is
    // written as one run too, from its position on (past the end into the
    // copy), and the part that belongs at the start goes there afterwards.
    // Every line and diffuser is at least a span long, so a span of output
    // only reads what earlier spans wrote: everything runs over whole spans,
    // eight samples at a time; only the damping in the tank carries a state
    // from one eight to the next.
    static constexpr int kSpan = 64;

    std::atomic<int> preset_{MediumHall};
    std::atomic<float> mix_{0.0f};

    double sampleRate_ = 44100.0;
    int maxFrames_ = 0;
    int active_ = -1; // voicing the tank is built for

    std::vector<float> lines_;   // kLines rings of lineSize_ + kSpan samples, one after the other
    int lineSize_ = 0, lineMask_ = 0, writePos_ = 0;
    int span_ = 1;               // longest run the current voicing allows (<= kSpan)
    std::array<int, kLines> lineLen_{};
    // Each line's output goes through a one-pole low-pass, (1 - d) s + d y;
    // the tank keeps y / (1 - d), whose recursion is one multiply-add, and
    // the factor goes into the gain on the way into the mixing.
    std::array<float, kLines> damped_{};
    // Loop gain, (1 - d) and the mixing's scale, in all eight lanes.
    alignas(32) std::array<std::array<float, 8>, kLines> mixGain_{};
    // The damping over eight samples: powers of d for the three doubling
    // steps (zero in the lanes a step does not reach) and for the carry from
    // the eight before.
    alignas(32) std::array<float, 8> step1_{}, step2_{}, step4_{}, carry_{};
    std::array<int, 8> lane7_{7, 7, 7, 7, 7, 7, 7, 7};
    bool wide_ = false;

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
