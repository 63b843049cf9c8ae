#pragma once
// Feed-forward compressor with a soft knee. The level is the peak of the
// louder channel (stereo-linked); the static curve reduces what lies above
// the threshold by the ratio, with the head room as the width of the knee
// around the threshold; attack and release shape how fast the reduction
// follows. The current reduction is readable from any thread.
#include "platform/audio/AudioProcessor.h"
#include "platform/audio/dsp/DspUtil.h"

#include <atomic>
#include <limits>
#include <vector>

namespace vellor::dsp {

class Compressor final : public audio::AudioProcessor {
public:
    // Ranges; setters clamp into them.
    static constexpr float kMinThreshold = -40.0f, kMaxThreshold = 20.0f;   // dB
    static constexpr float kMinHeadRoom = 0.1f, kMaxHeadRoom = 40.0f;       // dB
    static constexpr float kMinAttack = 0.0001f, kMaxAttack = 0.2f;         // s
    static constexpr float kMinRelease = 0.01f, kMaxRelease = 3.0f;         // s
    static constexpr float kMinMasterGain = -40.0f, kMaxMasterGain = 40.0f; // dB

    void setThreshold(float db) noexcept;
    void setHeadRoom(float db) noexcept;
    void setAttack(float seconds) noexcept;
    void setRelease(float seconds) noexcept;
    void setMasterGain(float db) noexcept;
    // n:1; values below 1 act as 1, infinity limits.
    void setRatio(float ratio) noexcept;
    void setBypass(bool bypass) noexcept { store(bypass_, bypass); }

    float threshold() const noexcept { return load(threshold_); }
    float headRoom() const noexcept { return load(headRoom_); }
    float attack() const noexcept { return load(attack_); }
    float release() const noexcept { return load(release_); }
    float masterGain() const noexcept { return load(masterGain_); }
    float ratio() const noexcept { return load(ratio_); }
    bool bypass() const noexcept { return load(bypass_); }

    // Gain reduction applied at the end of the last block, in dB as a
    // positive amount (0 = none, 6 = six decibels quieter).
    float gainReductionDb() const noexcept { return gainReduction_.load(std::memory_order_relaxed); }

    // Reduction in dB that the static curve gives a steady peak level
    // (before attack and release), for the current settings.
    float staticReductionDb(float levelDb) const noexcept;

    void prepare(double sampleRate, int maxFrames) override;
    void process(float* const* channels, int numChannels, int frames) noexcept override;
    void reset() noexcept override;

private:
    void processChunk(float* const* ch, int nch, int frames) noexcept;

    std::atomic<float> threshold_{-20.0f};
    std::atomic<float> headRoom_{5.0f};
    std::atomic<float> attack_{0.001f};
    std::atomic<float> release_{0.05f};
    std::atomic<float> masterGain_{0.0f};
    std::atomic<float> ratio_{std::numeric_limits<float>::infinity()};
    std::atomic<bool> bypass_{true}; // a fresh unit leaves the signal alone until it is set up
    std::atomic<float> gainReduction_{0.0f};

    double sampleRate_ = 44100.0;
    int maxFrames_ = 0;
    float env1_ = 0.0f; // peak-held reduction, dB
    float env_ = 0.0f;  // smoothed reduction, dB
    float lastGain_ = 1.0f; // gain at the end of the last run of frames
    struct Smoothing {
        float perSample = 0.0f; // one-pole coefficient
        float perStep = 0.0f;   // the same over a step of the level detector
    };
    Memo<float, Smoothing> attackCoeff_, releaseCoeff_;
    Memo<float> makeupGain_;
    Ramp unit_;
    Ramp makeup_;
    DryCopy dry_;
    std::vector<float> levels_; // per step of the level detector
    bool startup_ = true;
    bool idle_ = false;
    bool wide_ = false; // the AVX2/FMA build of the inner loops runs
};

} // namespace vellor::dsp
