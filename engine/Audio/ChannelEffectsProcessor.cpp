/*
 * Turns a stored effects record into settings for six DSP units and runs audio through them in
 * place. apply() hands the parts of the record to their own steps, which hold the values to shared
 * ranges and convert them to what the units take, such as milliseconds to seconds or fractions to
 * percent. processBlock() then sends the same buffers through the units in a fixed order. A change
 * of the pitch shifter's delay is passed on by reportLatency(), which compares it with the last
 * reported value. prepare() keeps the sample rate with which restsAfter() turns ring-out times
 * into frames.
 */
#include "engine/Audio/ChannelEffectsProcessor.h"

#include "engine/Models/ValueRanges.h"
#include "platform/core/Numeric.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vellor {

namespace {
// What each unit takes (NaN goes to the low end): the same table a stored
// chain is held to, so what is stored is what plays.
using ranges::clamp;
namespace unit = ranges::unit;
float f(double v) { return static_cast<float>(v); }
// A fraction as percent, capped at 100 (the unit itself holds no less than 0).
float percentCapped(double fraction) {
    // std::min(NaN, 100.0) returns its first argument, so without this test NaN would pass through
    // to the unit. 0.35 gives 35 and 1.4 gives 100; a negative fraction stays negative here.
    if (std::isnan(fraction)) return 0.0f;
    return f(std::min(fraction * 100.0, 100.0));
}
// Ratios shown as "infinity to one" limit.
constexpr double kLimitingRatio = 19.0;
} // namespace

// Sets the bands but not the equaliser's own bypass, nor the other five units, which start as
// their constructors leave them.
ChannelEffectsProcessor::ChannelEffectsProcessor() { setupEQBandDefaults(); }

// Works on the bands alone; the equaliser's global gain and bypass are up to the caller.
void ChannelEffectsProcessor::setupEQBandDefaults() {
    using dsp::FilterType;
    struct Default {
        FilterType type;
        float freq;
        // False leaves the band's gain as it is rather than setting it to 0 dB; setBandwidth works
        // the same way.
        bool setGain;
        bool setBandwidth;
        bool bypass;
    };
    static constexpr Default defaults[kBandCount] = {
        {FilterType::HighPass, 80, false, false, true},
        {FilterType::LowShelf, 80, true, false, false},
        {FilterType::Parametric, 360, true, true, false},
        {FilterType::Parametric, 3200, true, true, false},
        {FilterType::HighShelf, 10000, true, false, false},
        {FilterType::LowPass, kLowPassFrequency, false, false, true},
    };
    // The row number is the band number, so the table must keep the order of the Band enum.
    for (int b = 0; b < kBandCount; ++b) {
        const Default& d = defaults[b];
        eq_.setBandType(b, d.type);
        eq_.setBandFrequency(b, d.freq);
        if (d.setGain) eq_.setBandGain(b, 0.0f);
        if (d.setBandwidth) eq_.setBandBandwidth(b, 1.0f);
        eq_.setBandBypass(b, d.bypass);
    }
}

void ChannelEffectsProcessor::applyNeutralDefaults() {
    setupEQBandDefaults();
    eq_.setGlobalGain(0.0f);
    eq_.setBypass(true);
    comp_.setBypass(true);
    reverb_.setWetDryMix(0.0f);
    delay_.setWetDryMix(0.0f);
    delay_.setDelayTime(kNeutralDelayTime);
    delay_.setFeedback(0.0f);
    pitch_.setPitch(0.0f);
    distortion_.setWetDryMix(0.0f);
    // Comes after setPitch(0), since dropping a shift can change the latency.
    reportLatency();
}

void ChannelEffectsProcessor::reportLatency() {
    const int now = latencyFrames();
    if (now == reportedLatency_) return;
    // Stored before the call, so a listener that leads back here finds nothing changed and the
    // recursion ends.
    reportedLatency_ = now;
    latencyChanged();
}

// The latency is compared once, after the units are set, so one call gives at most one notice.
void ChannelEffectsProcessor::apply(const EffectsChain& chain, double bpm) {
    applyEQ(chain.eq);
    applyCompressor(chain.compressor);
    applyReverb(chain.reverb);
    applyDelay(chain.delay, bpm);
    applyPitchShift(chain.pitchShift);
    applyDistortion(chain.distortion);
    reportLatency();
}

void ChannelEffectsProcessor::applyEQ(const EQSettings& s) {
    if (!s.isEnabled) {
        // Just the bypass changes; the bands keep their last settings while the equaliser is off.
        eq_.setBypass(true);
        return;
    }
    eq_.setBypass(false);
    eq_.setBandFrequency(HighPassBand, f(clamp(s.hpfFreq, unit::kHighPassHz)));
    eq_.setBandBypass(HighPassBand, !s.hpfEnabled);
    if (s.mode == EQMode::parametric) {
        const ParamBand* bands[4] = {&s.band1, &s.band2, &s.band3, &s.band4};
        // k is the band number, LowShelfBand (1) to HighShelfBand (4), while the array counts from
        // 0.
        for (int k = 1; k <= 4; ++k) {
            const ParamBand& p = *bands[k - 1];
            eq_.setBandFrequency(k, f(clamp(p.freq, unit::kFrequencyHz)));
            eq_.setBandGain(k, f(clamp(p.gain, unit::kEqGainDb)));
            // Bandwidth is taken as the reciprocal of Q: a Q of 2 asks for 0.5 octave before the
            // clamp. A Q that is zero, negative or NaN fails the test and gives one octave, which
            // also avoids dividing by zero.
            eq_.setBandBandwidth(k, p.q > 0 ? f(clamp(1.0 / p.q, unit::kBandwidthOctaves)) : 1.0f);
            eq_.setBandBypass(k, !p.isEnabled);
        }
    } else {
        eq_.setBandGain(LowShelfBand, f(clamp(s.lowGain, unit::kEqGainDb)));
        eq_.setBandFrequency(LowMidBand, f(clamp(s.lowMidFreq, unit::kFrequencyHz)));
        eq_.setBandGain(LowMidBand, f(clamp(s.lowMidGain, unit::kEqGainDb)));
        eq_.setBandFrequency(HighMidBand, f(clamp(s.highMidFreq, unit::kFrequencyHz)));
        eq_.setBandGain(HighMidBand, f(clamp(s.highMidGain, unit::kEqGainDb)));
        eq_.setBandGain(HighShelfBand, f(clamp(s.highGain, unit::kEqGainDb)));
        // This mode has no switch per band, so bands that parametric mode left bypassed must be
        // opened again.
        for (int k = 1; k <= 4; ++k) eq_.setBandBypass(k, false);
    }
    // The record decides just whether the low-pass runs; its cutoff stays at kLowPassFrequency
    // from setupEQBandDefaults().
    eq_.setBandBypass(LowPassBand, !s.lpfEnabled);
}

// A ratio of 19 or more is sent as infinity. NaN fails that comparison and falls to the clamp,
// which gives 1:1.
void ChannelEffectsProcessor::applyCompressor(const CompressorSettings& s) {
    if (!s.isEnabled) {
        comp_.setBypass(true);
        return;
    }
    comp_.setBypass(false);
    comp_.setThreshold(f(clamp(s.threshold, unit::kThresholdDb)));
    comp_.setHeadRoom(f(clamp(s.knee, unit::kKneeDb)));
    // Clamped before the division because the range is in milliseconds: 20 ms becomes 0.02 s.
    comp_.setAttack(f(clamp(s.attack, unit::kAttackMs) / 1000.0));
    comp_.setRelease(f(clamp(s.release, unit::kReleaseMs) / 1000.0));
    comp_.setMasterGain(f(clamp(s.makeupGain, unit::kMakeupDb)));
    // The ratio knob is heard: 1:1 up to 19:1, and limiting from there on.
    comp_.setRatio(s.ratio >= kLimitingRatio ? std::numeric_limits<float>::infinity()
                                             : f(clamp(s.ratio, ValueRange{1.0, kLimitingRatio})));
}

int ChannelEffectsProcessor::reverbPresetFor(double roomSize) {
    // Truncated toward zero; sizes below 0 (and NaN) give the small room,
    // 1.0 and above the plate.
    const auto index = saturatingCast<std::int64_t>(roomSize * 5.0);
    // A size of 0.5 gives 2.5 and so preset 2. The clamp runs on 64 bits, before the narrowing to
    // int, so a huge size cannot wrap round to some other preset.
    return static_cast<int>(std::clamp<std::int64_t>(index, 0, dsp::Reverb::kPresetCount - 1));
}

void ChannelEffectsProcessor::applyReverb(const ReverbSettings& s) {
    if (!s.isEnabled) {
        // Off is 0 % wet, which is also how restsAfter() knows that no reverb tail has to be
        // waited for.
        reverb_.setWetDryMix(0.0f);
        return;
    }
    reverb_.loadFactoryPreset(reverbPresetFor(s.roomSize));
    reverb_.setWetDryMix(percentCapped(s.mix));
}

double ChannelEffectsProcessor::delayBeats(std::int64_t beatDivision) {
    // 0-3 follow the panel's divisions (1/4, 1/8, 1/16, 3/8) so the time
    // heard is the time shown.
    static constexpr double beats[] = {1.0, 0.5, 0.25, 0.75, 0.25, 0.125};
    // The value indexes the table below this test, so both the range and the fallback must stay
    // within 0 to 5.
    if (!ranges::kBeatDivision.contains(static_cast<double>(beatDivision))) beatDivision = ranges::kOtherBeatDivision;
    return beats[beatDivision];
}

void ChannelEffectsProcessor::applyDelay(const DelaySettings& s, double bpm) {
    if (!s.isEnabled) {
        delay_.setWetDryMix(0.0f);
        return;
    }
    // At 120 bpm division 3 gives 60 / 120 * 0.75 = 0.375 s. A tempo that is zero, negative or NaN
    // falls back to the free time, and either result is clamped next.
    const double time = (s.isTempoSynced && bpm > 0) ? 60.0 / bpm * delayBeats(s.beatDivision) : s.time;
    delay_.setDelayTime(clamp(time, unit::kDelaySeconds));
    // The range is in fractions, so the clamp comes before the scaling: 0.4 becomes 40 %.
    delay_.setFeedback(f(clamp(s.feedback, unit::kFeedback) * 100.0));
    delay_.setWetDryMix(percentCapped(s.mix));
    delay_.setLowPassCutoff(kDelayLoopCutoff);
}

float ChannelEffectsProcessor::pitchCentsFor(const PitchShiftSettings& s) {
    if (!s.isEnabled) return 0.0f;
    return static_cast<float>(ranges::pitchCents(s.semitones, s.cents));
}

// Off is sent as 0 cents, not as a bypass. This can change the latency, so apply() reports it
// afterwards.
void ChannelEffectsProcessor::applyPitchShift(const PitchShiftSettings& s) { pitch_.setPitch(pitchCentsFor(s)); }

void ChannelEffectsProcessor::applyDistortion(const DistortionSettings& s) {
    if (!s.isEnabled) {
        distortion_.setWetDryMix(0.0f);
        return;
    }
    // Clamped as a 64-bit integer before the cast, so a stored number too large for int cannot
    // wrap into a valid preset.
    distortion_.loadFactoryPreset(static_cast<int>(std::clamp(s.preset, static_cast<std::int64_t>(unit::kDistortionPreset.lo),
                                                              static_cast<std::int64_t>(unit::kDistortionPreset.hi))));
    distortion_.setWetDryMix(percentCapped(s.mix));
    distortion_.setPreGain(f(clamp(s.preGain, unit::kDriveDb)));
}

void ChannelEffectsProcessor::prepare(double sampleRate, int maxFrames) {
    // Read before the units are prepared, so the test at the end sees what this call changed.
    const int before = latencyFrames();
    sampleRate_ = sampleRate > 0 ? sampleRate : 44100.0;
    eq_.prepare(sampleRate, maxFrames);
    comp_.prepare(sampleRate, maxFrames);
    reverb_.prepare(sampleRate, maxFrames);
    delay_.prepare(sampleRate, maxFrames);
    pitch_.prepare(sampleRate, maxFrames);
    distortion_.prepare(sampleRate, maxFrames);
    // The shifter's delay depends on the rate and block size.
    if (latencyFrames() != before) reportLatency();
}

void ChannelEffectsProcessor::process(float* const* channels, int numChannels, int frames) noexcept {
    // Goes through processBlock() with a default context, so both entry points share one order of
    // units.
    processBlock(channels, numChannels, frames, audio::ProcessContext{});
}

void ChannelEffectsProcessor::processBlock(float* const* channels, int numChannels, int frames,
                                           const audio::ProcessContext& context) noexcept {
    // Fading filter and feedback tails can sink to denormal numbers, which many CPUs handle
    // slowly; the guard lives until the whole chain has run.
    dsp::DenormalGuard guard;
    eq_.process(channels, numChannels, frames);
    comp_.process(channels, numChannels, frames);
    reverb_.process(channels, numChannels, frames);
    delay_.process(channels, numChannels, frames);
    pitch_.processBlock(channels, numChannels, frames, context);
    distortion_.process(channels, numChannels, frames);
}

// The units' times are joined by maximum, not summed: a reverb (0.5 s) with a delay of 0.375 s
// (0.425 s) needs 0.5 s, or 22050 frames at 44100 Hz. An engaged pitch shift then adds its latency
// and another 4410 frames.
bool ChannelEffectsProcessor::restsAfter(std::int64_t quietFrames) const noexcept {
    // Once the output has been silent for as long as a unit remembers, what
    // it still holds is below -120 dBFS too, and so is all it gives from
    // silence; the compressor must have let go of its gain reduction.
    double seconds = 0.05; // the equaliser's and the distortion's filters
    if (reverb_.wetDryMix() > 0.0f) seconds = std::max(seconds, 0.5);
    // The feedback does not enter the sum: a silence as long as one repeat leaves nothing louder
    // in the line to come back.
    if (delay_.wetDryMix() > 0.0f) seconds = std::max(seconds, delay_.delayTime() + 0.05);
    // Gain reduction is negative while the compressor works; the small tolerance lets a release
    // that creeps towards 0 dB count as finished.
    if (!comp_.bypass() && comp_.gainReductionDb() < -0.001f) return false;
    if (!pitch_.steady()) return false;
    // Voicings with an oscillator, noise or an echo of their own run on.
    if (distortion_.wetDryMix() > 0.0f && !distortion_.filtersAndCurveOnly()) return false;
    std::int64_t frames = static_cast<std::int64_t>(seconds * sampleRate_);
    // The shift sounds its input this much later, and fades out after it.
    if (pitch_.engaged() || pitch_.running())
        frames += pitch_.runningLatencyFrames() + static_cast<std::int64_t>(0.1 * sampleRate_);
    return quietFrames >= frames;
}

void ChannelEffectsProcessor::reset() noexcept {
    eq_.reset();
    comp_.reset();
    reverb_.reset();
    delay_.reset();
    pitch_.reset();
    distortion_.reset();
}

// Does what reset() does except for the pitch shifter, so a unit added to the chain needs a line
// in both.
void ChannelEffectsProcessor::clearTails() noexcept {
    eq_.reset();
    comp_.reset();
    reverb_.reset();
    delay_.reset();
    distortion_.reset();
}

} // namespace vellor
