#pragma once
// Multi-band equaliser: each band is one second-order section (peaking,
// shelving, high- or low-pass) with its own bypass, plus a global gain and a
// bypass of the whole unit. Settings are set from any thread and glide on the
// audio thread (frequency, gain and bandwidth are smoothed, bypasses
// cross-fade), so turning a knob never clicks.
#include "platform/audio/AudioProcessor.h"
#include "platform/audio/dsp/Biquad.h"
#include "platform/audio/dsp/DspUtil.h"

#include <array>
#include <atomic>
#include <vector>

namespace vellor::dsp {

namespace detail {
// Up to eight second-order sections of the equaliser's cascade for up to two
// channels, in the form its inner loop runs them (see Equalizer.cpp).
struct SectionBank {
    float b0[8], c1[8], c2[8], na1[8], na2[8];
    float z1[2][8], z2[2][8]; // per channel
};
} // namespace detail

class Equalizer final : public audio::AudioProcessor {
public:
    static constexpr int kMaxBands = 8;

    struct Band {
        FilterType type = FilterType::Parametric;
        float frequency = 1000.0f; // Hz
        float gain = 0.0f;         // dB (peaking and shelves)
        float bandwidth = 1.0f;    // octaves (peaking)
        bool bypass = false;
    };

    explicit Equalizer(int bandCount = 6);

    int bandCount() const noexcept { return bandCount_; }
    // Band setters ignore an index out of range. Frequencies are kept in
    // 10 Hz..Nyquist, gains in -96..24 dB, bandwidths in 0.05..5 octaves.
    void setBandType(int band, FilterType type) noexcept;
    void setBandFrequency(int band, float hz) noexcept;
    void setBandGain(int band, float db) noexcept;
    void setBandBandwidth(int band, float octaves) noexcept;
    void setBandBypass(int band, bool bypass) noexcept;
    Band band(int band) const noexcept;

    void setGlobalGain(float db) noexcept;
    float globalGain() const noexcept { return load(globalGain_); }
    void setBypass(bool bypass) noexcept { store(bypass_, bypass); }
    bool bypass() const noexcept { return load(bypass_); }

    void prepare(double sampleRate, int maxFrames) override;
    void process(float* const* channels, int numChannels, int frames) noexcept override;
    void reset() noexcept override;

private:
    struct BandParams {
        std::atomic<int> type{static_cast<int>(FilterType::Parametric)};
        std::atomic<float> freq{1000.0f};
        std::atomic<float> gain{0.0f};
        std::atomic<float> bandwidth{1.0f};
        std::atomic<bool> bypass{false};
    };
    struct BandRun {
        FilterType type = FilterType::Parametric;
        float logFreq = 0.0f; // log2 Hz, smoothed
        float gain = 0.0f;    // dB, smoothed
        float bandwidth = 1.0f;
        BiquadCoeffs coeffs;
        std::array<BiquadState, kMaxChannels> state{};
        Ramp engaged; // 1 = band in the path, 0 = bypassed
        Memo<float> logOf; // log2 of the set frequency
        bool primed = false;
    };

    void processChunk(float* const* channels, int numChannels, int frames) noexcept;
    bool updateBand(BandRun& run, const BandParams& p, bool snap) noexcept; // true when settled
    void design(BandRun& run) noexcept;

    int bandCount_;
    std::array<BandParams, kMaxBands> params_;
    std::atomic<float> globalGain_{0.0f};
    std::atomic<bool> bypass_{false};

    double sampleRate_ = 44100.0;
    int maxFrames_ = 0;
    bool wide_ = false; // AVX2/FMA path for the cascade
    // The fully engaged bands as the cascade last ran them, with their
    // states; rebuilt when the bands, their coefficients or the channel
    // count change, or when their states may have changed elsewhere
    // (bankCount_ 0).
    detail::SectionBank bank_{};
    std::array<int, kMaxBands> bankBands_{};
    std::array<BiquadCoeffs, kMaxBands> bankCoeffs_{};
    int bankCount_ = 0;
    int bankChannels_ = 0;
    float smoothing_ = 0.0f; // per sub-block approach factor
    std::array<BandRun, kMaxBands> run_{};
    Ramp unit_;  // 1 = unit in the path
    Ramp gain_;  // global gain, linear
    Memo<float> globalLinear_;
    DryCopy dry_;
    bool fresh_ = true;   // settings snap to their targets on the next block
    bool startup_ = true; // ramps snap too (first block after prepare or reset)
};

} // namespace vellor::dsp
