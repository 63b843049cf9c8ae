#pragma once
// One channel's effects chain in sound: equaliser, compressor, reverb,
// delay, pitch shift and distortion, always in this order, as one in-place
// processor that the audio graph puts in a channel's effects slot (or after
// the main mix for the master). An effect that is off stays in the path but
// is bypassed or at 0 % wet, which costs next to nothing.
//
// apply() and applyNeutralDefaults() run on the main thread; the settings
// reach the audio thread through the units' atomics.
#include "engine/Audio/ChannelEffects.h"
#include "engine/Models/EffectsChain.h"
#include "platform/audio/dsp/Compressor.h"
#include "platform/audio/dsp/Delay.h"
#include "platform/audio/dsp/Distortion.h"
#include "platform/audio/dsp/Equalizer.h"
#include "platform/audio/dsp/PitchShifter.h"
#include "platform/audio/dsp/Reverb.h"

#include <cstdint>

namespace vellor {

class ChannelEffectsProcessor final : public ChannelEffects {
public:
    // Roles of the equaliser's six bands.
    enum Band : int { HighPassBand = 0, LowShelfBand = 1, LowMidBand = 2, HighMidBand = 3, HighShelfBand = 4, LowPassBand = 5 };
    static constexpr int kBandCount = 6;
    static constexpr float kLowPassFrequency = 20000.0f;
    static constexpr float kDelayLoopCutoff = 15000.0f;
    static constexpr double kNeutralDelayTime = 0.375;

    // Builds the chain; the equaliser starts active with the band defaults.
    ChannelEffectsProcessor();

    // Silences every effect and puts the equaliser bands back to their defaults.
    void applyNeutralDefaults() override;
    // Sets all six units from the record; `bpm` is used by a tempo-synced delay.
    // Either call tells the latency listener when a pitch shift came or went.
    void apply(const EffectsChain& chain, double bpm) override;

    // Beats of one delay repeat for a stored beat division (1/4, 1/8, 1/16,
    // 3/8, then 1/16 and 1/32; anything else half a beat).
    static double delayBeats(std::int64_t beatDivision);
    // Reverb voicing for a room size: five steps of 0.2, plate from 1.0 up.
    static int reverbPresetFor(double roomSize);
    // Pitch in cents for a pitch record (0 when off), within +-2400.
    static float pitchCentsFor(const PitchShiftSettings& pitch);

    // The compressor's current gain reduction in dB (0 = none), for meters.
    float compressorGainReductionDb() const noexcept override { return comp_.gainReductionDb(); }

    const dsp::Equalizer& equalizer() const noexcept { return eq_; }
    const dsp::Compressor& compressor() const noexcept { return comp_; }
    const dsp::Reverb& reverb() const noexcept { return reverb_; }
    const dsp::Delay& delay() const noexcept { return delay_; }
    const dsp::PitchShifter& pitchShifter() const noexcept { return pitch_; }
    const dsp::Distortion& distortion() const noexcept { return distortion_; }

    void prepare(double sampleRate, int maxFrames) override;
    // An exact render (the pitch shift is waited for).
    void process(float* const* channels, int numChannels, int frames) noexcept override;
    void processBlock(float* const* channels, int numChannels, int frames, const audio::ProcessContext& context) noexcept override;
    void reset() noexcept override;
    // Every unit's tails and filter memory; the pitch shift keeps its stretcher.
    void clearTails() noexcept override;
    // Silent long enough for every unit in use to have rung out: the
    // equaliser's filters, the reverb's and the delay's lines, the pitch
    // shift's delay, and a compressor back at rest.
    bool restsAfter(std::int64_t quietFrames) const noexcept override;
    // While a pitch shift is set, the chain's output lags its input by the
    // shifter's delay; a player can feed the chain ahead by this much.
    int latencyFrames() const noexcept override { return pitch_.latencyFrames(); }
    void maintain() override { pitch_.maintain(); }

private:
    void setupEQBandDefaults();
    void applyEQ(const EQSettings& s);
    void applyCompressor(const CompressorSettings& s);
    void applyReverb(const ReverbSettings& s);
    void applyDelay(const DelaySettings& s, double bpm);
    void applyPitchShift(const PitchShiftSettings& s);
    void applyDistortion(const DistortionSettings& s);
    void reportLatency();

    int reportedLatency_ = 0;
    double sampleRate_ = 44100.0;

    dsp::Equalizer eq_{kBandCount};
    dsp::Compressor comp_;
    dsp::Reverb reverb_;
    dsp::Delay delay_;
    dsp::PitchShifter pitch_;
    dsp::Distortion distortion_;
};

} // namespace vellor
