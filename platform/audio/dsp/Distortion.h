#pragma once
// Distortion with 19 voicings, from gentle bit reduction to wrecked speakers,
// radio and ring-modulated textures, plus pre-gain and a wet/dry mix. Each
// voicing is a set of stages (filters, ring modulator, waveshaper, bit and
// rate reduction, swept filter, tight echo, tremolo, noise) configured from a
// table; the wet signal is bounded to [-1, 1]. At 0 % wet the unit is out of
// the path.
#include "platform/audio/AudioProcessor.h"
#include "platform/audio/dsp/Biquad.h"
#include "platform/audio/dsp/DspUtil.h"

#include <array>
#include <atomic>
#include <vector>

namespace vellor::dsp {

class Distortion final : public audio::AudioProcessor {
public:
    static constexpr int kPresetCount = 19;

    // 0..18 (clamped). The voicings, in order: bit brush, buffer beats,
    // lo-fi, broken speaker, cellist, decimated 1, decimated 2, distorted
    // funk, distorted cubed, distorted squared, echo tight 1, echo tight 2,
    // everything broken, overdriven, alien chatter, cosmic interference,
    // golden pi, radio tower, waves.
    void loadFactoryPreset(int preset) noexcept;
    int preset() const noexcept { return load(preset_); }
    void setWetDryMix(float percent) noexcept; // 0..100, clamped
    float wetDryMix() const noexcept { return load(mix_); }
    void setPreGain(float db) noexcept;        // -80..20 dB, clamped
    float preGain() const noexcept { return load(preGain_); }

    void prepare(double sampleRate, int maxFrames) override;
    void process(float* const* channels, int numChannels, int frames) noexcept override;
    void reset() noexcept override;

    enum class Shape : int { None, Soft, Hard, Tube, Cubic, Square, Fold, GoldenFold };
    enum class Sweep : int { None, Envelope, Lfo };
    struct Voicing {
        float preHighPass = 0, preLowPass = 0;   // Hz, 0 = off
        float ringFreq = 0, ringSweep = 0, ringRate = 0, ringMix = 0;
        float drive = 0;                          // dB into the shaper
        Shape shape = Shape::None;
        float bits = 0;                           // 0 = full resolution
        int hold = 1;                             // sample-and-hold factor
        Sweep sweep = Sweep::None;
        float sweepLow = 0, sweepHigh = 0, sweepRate = 0, sweepQ = 0.7f;
        bool sweepBandPass = false;
        float echoMs = 0, echoFeedback = 0, echoLevel = 0;
        float tremRate = 0, tremDepth = 0;
        float hiss = 0, crackle = 0;
        float postHighPass = 0, postLowPass = 0;
        float output = 0;                         // dB after the stages
    };
    static const Voicing& voicing(int preset) noexcept;

    // A filter section stepped four samples at a time (see Distortion.cpp):
    // the four outputs from the four inputs (h), and the section's free
    // response over the next four samples from the inputs (n) and from the
    // first two lanes of the current free response (m).
    struct QuadSection {
        float h[4][4]{}, n[4][4]{}, m[2][4]{};
    };

    // Audio thread: whether the voicing is made of filters and a curve alone
    // (no oscillator, noise, echo or sample hold): silence in then gives
    // silence out once its filters have rung out.
    bool filtersAndCurveOnly() const noexcept;

private:
    struct Channel {
        BiquadState preHp, preLp, postHp, postLp;
        float svfLow = 0, svfBand = 0;
        float held = 0;
        std::vector<float> echo;
    };
    void configure(int preset) noexcept;
    void clearState() noexcept;
    void render(float* const* wet, int nch, int frames) noexcept;
    void renderStereo(float* l, float* r, int frames, bool gainSteady, bool mixSteady) noexcept;

    std::atomic<int> preset_{0};
    std::atomic<float> mix_{0.0f};
    std::atomic<float> preGain_{-6.0f};

    double sampleRate_ = 44100.0;
    int maxFrames_ = 0;
    int active_ = -1;
    const Voicing* v_ = nullptr;
    BiquadCoeffs preHp_, preLp_, postHp_, postLp_;
    QuadSection preHpQuad_, preLpQuad_, postHpQuad_, postLpQuad_;
    std::array<Channel, kMaxChannels> ch_{};
    std::vector<float> wet_; // kMaxChannels segments of maxFrames_
    std::vector<float> gainScratch_, mixScratch_;
    int echoSize_ = 0, echoMask_ = 0, echoPos_ = 0, echoLen_ = 1;
    int holdCount_ = 0;
    int sweepCount_ = 0; // samples since the swept filter's control last moved, 0..15
    float sweepG_ = 0;   // the swept filter's frequency warp
    double ringPhase_ = 0, ringLfo_ = 0, sweepPhase_ = 0, tremPhase_ = 0;
    float envelope_ = 0;
    Noise noise_;
    Ramp mixRamp_, gainRamp_;
    Memo<float> preGainLinear_;
    float drive_ = 1.0f, output_ = 1.0f; // the voicing's gains, linear
    bool startup_ = true;
    bool dirty_ = false;
    bool fadingOut_ = false;
};

} // namespace vellor::dsp
