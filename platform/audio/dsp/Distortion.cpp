#include "platform/audio/dsp/Distortion.h"

#include "platform/audio/dsp/Simd.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace vellor::dsp {

namespace {
constexpr double kMixSeconds = 0.02;
constexpr double kMaxEchoSeconds = 0.1;
constexpr float kGolden = 1.6180340f;

// sin(2*pi*turns) for turns in [0, 1), error below 1e-3: a cheap oscillator.
inline float sinTurns(float t) noexcept {
    // Map to [-0.5, 0.5) then use a parabola with one refinement step.
    float x = t - 0.5f;
    const float y = -8.0f * x * (1.0f - 2.0f * std::fabs(x)); // ~ sin(2*pi*t) shape
    return 0.775f * y + 0.225f * y * std::fabs(y);
}

inline float shape(Distortion::Shape s, float x) noexcept {
    switch (s) {
    case Distortion::Shape::None: return x;
    case Distortion::Shape::Soft: return softClip(x);
    case Distortion::Shape::Hard: return std::clamp(x, -1.0f, 1.0f);
    case Distortion::Shape::Tube: return softClip(x + 0.25f) - softClip(0.25f); // uneven halves: even harmonics
    case Distortion::Shape::Cubic: {
        const float c = std::clamp(x, -1.0f, 1.0f);
        return 1.5f * c - 0.5f * c * c * c;
    }
    case Distortion::Shape::Square: {
        const float c = std::clamp(x, -1.0f, 1.0f);
        return 0.7f * c * std::fabs(c) + 0.3f * c * c;
    }
    case Distortion::Shape::Fold: return std::sin(1.5707963f * x);
    case Distortion::Shape::GoldenFold: return std::sin(3.1415927f * kGolden * std::clamp(x, -1.5f, 1.5f));
    }
    return x;
}

using S = Distortion::Shape;
using W = Distortion::Sweep;

// The curves four samples at a time, lane by lane the same arithmetic as
// softClip() and shape() above.
inline V4 clampV(V4 x, float lo, float hi) noexcept { return min4(max4(x, splat4(lo)), splat4(hi)); }
inline V4 softClipV(V4 x) noexcept {
    x = clampV(x, -3.0f, 3.0f);
    const V4 x2 = x * x;
    return clampV(x * (27.0f + x2) / (27.0f + 9.0f * x2), -1.0f, 1.0f);
}

template <Distortion::Shape Kind>
inline V4 shapeV(V4 x) noexcept {
    if constexpr (Kind == S::None) {
        return x;
    } else if constexpr (Kind == S::Soft) {
        return softClipV(x);
    } else if constexpr (Kind == S::Hard) {
        return clampV(x, -1.0f, 1.0f);
    } else if constexpr (Kind == S::Tube) {
        return softClipV(x + 0.25f) - softClip(0.25f);
    } else if constexpr (Kind == S::Cubic) {
        const V4 c = clampV(x, -1.0f, 1.0f);
        return 1.5f * c - 0.5f * c * c * c;
    } else if constexpr (Kind == S::Square) {
        const V4 c = clampV(x, -1.0f, 1.0f);
        return 0.7f * c * abs4(c) + 0.3f * c * c;
    } else {
        return V4{shape(Kind, x[0]), shape(Kind, x[1]), shape(Kind, x[2]), shape(Kind, x[3])};
    }
}

// x[i] = curve(x[i] * drive) over a block.
template <Distortion::Shape Kind>
void shapeBlock(float* x, int frames, float drive) noexcept {
    int i = 0;
    for (; i + 4 <= frames; i += 4) store4(x + i, shapeV<Kind>(load4(x + i) * drive));
    for (; i < frames; ++i) x[i] = shape(Kind, x[i] * drive);
}

void shapeBlock(Distortion::Shape kind, float* x, int frames, float drive) noexcept {
    switch (kind) {
    case S::None: return shapeBlock<S::None>(x, frames, drive);
    case S::Soft: return shapeBlock<S::Soft>(x, frames, drive);
    case S::Hard: return shapeBlock<S::Hard>(x, frames, drive);
    case S::Tube: return shapeBlock<S::Tube>(x, frames, drive);
    case S::Cubic: return shapeBlock<S::Cubic>(x, frames, drive);
    case S::Square: return shapeBlock<S::Square>(x, frames, drive);
    case S::Fold: return shapeBlock<S::Fold>(x, frames, drive);
    case S::GoldenFold: return shapeBlock<S::GoldenFold>(x, frames, drive);
    }
}

// x[i] = softClip(x[i] * gain) over a block.
void clipBlock(float* x, int frames, float gain) noexcept {
    int i = 0;
    for (; i + 4 <= frames; i += 4) store4(x + i, softClipV(load4(x + i) * gain));
    for (; i < frames; ++i) x[i] = softClip(x[i] * gain);
}

} // namespace

const Distortion::Voicing& Distortion::voicing(int preset) noexcept {
    static const std::array<Voicing, kPresetCount> table = [] {
        std::array<Voicing, kPresetCount> t{};
        // Output trims bring every voicing near the level of its input at the
        // default pre-gain of -6 dB.
        // 0 Bit Brush: fine-grained crunch with a brushed, airy edge.
        t[0].preHighPass = 120; t[0].drive = 6; t[0].shape = S::Soft; t[0].bits = 6; t[0].hold = 2;
        t[0].hiss = 0.004f; t[0].postLowPass = 9000; t[0].output = 1.5;
        // 1 Buffer Beats: coarse samples repeated by a short buffer echo.
        t[1].drive = 8; t[1].shape = S::Hard; t[1].bits = 8; t[1].hold = 4; t[1].echoMs = 45;
        t[1].echoFeedback = 0.45f; t[1].echoLevel = 0.6f; t[1].postLowPass = 7000; t[1].output = -1;
        // 2 Lo-Fi: narrow band, reduced resolution, hiss and crackle.
        t[2].preHighPass = 250; t[2].preLowPass = 3500; t[2].drive = 6; t[2].shape = S::Soft; t[2].bits = 10;
        t[2].hold = 3; t[2].hiss = 0.008f; t[2].crackle = 0.15f; t[2].postLowPass = 4000; t[2].output = 5;
        // 3 Broken Speaker: a small cone driven into rattle.
        t[3].preHighPass = 500; t[3].preLowPass = 3000; t[3].drive = 24; t[3].shape = S::Fold; t[3].tremRate = 31;
        t[3].tremDepth = 0.25f; t[3].postHighPass = 600; t[3].postLowPass = 2800; t[3].output = -3.5;
        // 4 Cellist: warm, bowed tone: even-harmonic drive, dark top, slow vibrato.
        t[4].preHighPass = 70; t[4].drive = 12; t[4].shape = S::Tube; t[4].tremRate = 5.5f; t[4].tremDepth = 0.12f;
        t[4].postHighPass = 90; t[4].postLowPass = 2200; t[4].output = -2.5;
        // 5 Decimated 1: lower sample rate, slight grit.
        t[5].bits = 12; t[5].hold = 4; t[5].output = 6;
        // 6 Decimated 2: much lower rate and resolution.
        t[6].drive = 3; t[6].shape = S::Soft; t[6].bits = 7; t[6].hold = 10; t[6].output = 3;
        // 7 Distorted Funk: envelope-swept band-pass into overdrive.
        t[7].sweep = W::Envelope; t[7].sweepLow = 300; t[7].sweepHigh = 2500; t[7].sweepQ = 3; t[7].sweepBandPass = true;
        t[7].drive = 14; t[7].shape = S::Soft; t[7].postHighPass = 120; t[7].postLowPass = 5000; t[7].output = 3;
        // 8 Distorted Cubed: hard-driven cubic curve.
        t[8].drive = 18; t[8].shape = S::Cubic; t[8].postLowPass = 6000; t[8].output = -12;
        // 9 Distorted Squared: square-law curve, thick and buzzy.
        t[9].drive = 12; t[9].shape = S::Square; t[9].postHighPass = 100; t[9].postLowPass = 7000; t[9].output = 3;
        // 10 Echo Tight 1: light drive with a tight slap.
        t[10].drive = 10; t[10].shape = S::Soft; t[10].echoMs = 28; t[10].echoFeedback = 0.3f; t[10].echoLevel = 0.5f;
        t[10].output = -6;
        // 11 Echo Tight 2: more drive, longer ringing slap.
        t[11].drive = 16; t[11].shape = S::Soft; t[11].echoMs = 55; t[11].echoFeedback = 0.55f;
        t[11].echoLevel = 0.65f; t[11].postLowPass = 6000; t[11].output = -12.5;
        // 12 Everything Broken: folded, crushed, ring-modulated and crackling.
        t[12].drive = 30; t[12].shape = S::Fold; t[12].bits = 5; t[12].hold = 6; t[12].ringFreq = 180;
        t[12].ringMix = 0.5f; t[12].crackle = 0.3f; t[12].output = -12.5;
        // 13 Overdriven: classic amp overdrive.
        t[13].preHighPass = 90; t[13].drive = 22; t[13].shape = S::Tube; t[13].postLowPass = 5200; t[13].output = -10.5;
        // 14 Alien Chatter: ring modulator with a fast-wobbling carrier.
        t[14].ringFreq = 600; t[14].ringSweep = 450; t[14].ringRate = 7; t[14].ringMix = 1.0f; t[14].drive = 6;
        t[14].shape = S::Soft; t[14].preHighPass = 200; t[14].output = 6.5;
        // 15 Cosmic Interference: drifting high carrier, grain and static.
        t[15].ringFreq = 2200; t[15].ringSweep = 1500; t[15].ringRate = 0.4f; t[15].ringMix = 0.7f; t[15].hold = 2;
        t[15].hiss = 0.012f; t[15].tremRate = 0.7f; t[15].tremDepth = 0.3f; t[15].postLowPass = 8000; t[15].output = 12;
        // 16 Golden Pi: a wavefolder whose folds sit at golden-ratio multiples of pi.
        t[16].drive = 10; t[16].shape = S::GoldenFold; t[16].postLowPass = 6000; t[16].output = -13;
        // 17 Radio Tower: AM-band radio with static and fading reception.
        t[17].preHighPass = 350; t[17].preLowPass = 3200; t[17].drive = 10; t[17].shape = S::Hard; t[17].hiss = 0.02f;
        t[17].crackle = 0.1f; t[17].tremRate = 0.25f; t[17].tremDepth = 0.3f; t[17].postHighPass = 400;
        t[17].postLowPass = 3000; t[17].output = 6;
        // 18 Waves: a slowly swelling low-pass over gentle drive, like surf.
        t[18].sweep = W::Lfo; t[18].sweepLow = 400; t[18].sweepHigh = 6000; t[18].sweepRate = 0.15f; t[18].sweepQ = 1.2f;
        t[18].drive = 6; t[18].shape = S::Soft; t[18].tremRate = 0.15f; t[18].tremDepth = 0.35f; t[18].output = 2.5;
        return t;
    }();
    return table[static_cast<size_t>(std::clamp(preset, 0, kPresetCount - 1))];
}

void Distortion::loadFactoryPreset(int preset) noexcept { store(preset_, std::clamp(preset, 0, kPresetCount - 1)); }
void Distortion::setWetDryMix(float percent) noexcept {
    if (std::isnan(percent)) percent = 0.0f;
    store(mix_, std::clamp(percent, 0.0f, 100.0f));
}
void Distortion::setPreGain(float db) noexcept {
    if (std::isnan(db)) db = -6.0f;
    store(preGain_, std::clamp(db, -80.0f, 20.0f));
}

void Distortion::prepare(double sampleRate, int maxFrames) {
    sampleRate_ = sampleRate > 0 ? sampleRate : 44100.0;
    maxFrames_ = std::max(1, maxFrames);
    wet_.assign(static_cast<size_t>(kMaxChannels) * maxFrames_, 0.0f);
    gainScratch_.assign(static_cast<size_t>(maxFrames_), 0.0f);
    mixScratch_.assign(static_cast<size_t>(maxFrames_), 0.0f);
    echoSize_ = 1;
    while (echoSize_ < static_cast<int>(kMaxEchoSeconds * sampleRate_) + 2) echoSize_ <<= 1;
    echoMask_ = echoSize_ - 1;
    for (auto& c : ch_) c.echo.assign(static_cast<size_t>(echoSize_), 0.0f);
    mixRamp_.setLength(static_cast<int>(kMixSeconds * sampleRate_));
    gainRamp_.setLength(static_cast<int>(kMixSeconds * sampleRate_));
    active_ = -1;
    reset();
}

void Distortion::reset() noexcept {
    clearState();
    startup_ = true;
}

void Distortion::clearState() noexcept {
    for (auto& c : ch_) {
        c.preHp.clear();
        c.preLp.clear();
        c.postHp.clear();
        c.postLp.clear();
        c.svfLow = c.svfBand = 0;
        c.held = 0;
        std::fill(c.echo.begin(), c.echo.end(), 0.0f);
    }
    holdCount_ = 0;
    sweepCount_ = 0;
    sweepG_ = 0;
    envelope_ = 0;
    ringPhase_ = ringLfo_ = sweepPhase_ = tremPhase_ = 0;
    noise_.seed(0x2545f491u);
    dirty_ = false;
}

void Distortion::configure(int preset) noexcept {
    v_ = &voicing(preset);
    auto design = [&](FilterType t, float hz) {
        return hz > 0 ? designBiquad(t, sampleRate_, hz, 0, 1) : BiquadCoeffs{};
    };
    preHp_ = design(FilterType::HighPass, v_->preHighPass);
    preLp_ = design(FilterType::LowPass, v_->preLowPass);
    postHp_ = design(FilterType::HighPass, v_->postHighPass);
    postLp_ = design(FilterType::LowPass, v_->postLowPass);
    echoLen_ = std::clamp(static_cast<int>(v_->echoMs * 1e-3 * sampleRate_), 1, echoSize_ - 1);
    drive_ = dbToGain(v_->drive);
    output_ = dbToGain(v_->output);
    active_ = preset;
}

void Distortion::process(float* const* channels, int numChannels, int frames) noexcept {
    if (frames <= 0 || numChannels <= 0 || maxFrames_ == 0) return;
    const float mix = load(mix_) * 0.01f;
    const float gain = preGainLinear_(load(preGain_), dbToGain);
    if (startup_) {
        mixRamp_.snap(mix);
        gainRamp_.snap(gain);
        startup_ = false;
    }
    mixRamp_.setTarget(mix);
    gainRamp_.setTarget(gain);
    if (!mixRamp_.ramping() && mixRamp_.current() == 0.0f) {
        if (dirty_) clearState();
        fadingOut_ = false;
        return;
    }
    DenormalGuard guard;
    const int nch = std::min(numChannels, kMaxChannels);
    for (int done = 0; done < frames; done += maxFrames_) {
        const int n = std::min(maxFrames_, frames - done);
        const int wanted = load(preset_);
        // A new voicing: the current one fades out over one block, the new one
        // starts clean and fades in over the next.
        float fadeFrom = 1.0f, fadeTo = 1.0f;
        if (!dirty_ || active_ < 0) {
            if (wanted != active_) configure(wanted);
        } else if (fadingOut_) {
            clearState();
            configure(wanted);
            fadeFrom = 0.0f;
            fadingOut_ = false;
        } else if (wanted != active_) {
            fadeTo = 0.0f;
            fadingOut_ = true;
        }
        dirty_ = true;
        float* m = mixScratch_.data();
        mixRamp_.fill(m, n);
        if (fadeFrom != 1.0f || fadeTo != 1.0f) {
            const float fadeStep = (fadeTo - fadeFrom) / static_cast<float>(n);
            for (int i = 0; i < n; ++i) m[i] *= fadeFrom + fadeStep * static_cast<float>(i + 1);
        }
        // Stereo voicings of filters and a curve alone go through in a few
        // passes four samples at a time; the rest (and any last few
        // samples) stage by stage.
        const int quads = nch == 2 && filtersAndCurveOnly() ? (n & ~3) : 0;
        if (quads > 0) {
            gainRamp_.fill(gainScratch_.data(), quads);
            renderStereo(channels[0] + done, channels[1] + done, quads);
        }
        if (quads == n) continue;
        const int rest = n - quads;
        float* wet[kMaxChannels] = {wet_.data(), wet_.data() + maxFrames_};
        for (int c = 0; c < nch; ++c) std::copy(channels[c] + done + quads, channels[c] + done + n, wet[c]);
        render(wet, nch, rest);
        for (int c = 0; c < nch; ++c) {
            float* x = channels[c] + done + quads;
            const float* w = wet[c];
            const float* mm = m + quads;
            for (int i = 0; i < rest; ++i) x[i] = (1.0f - mm[i]) * x[i] + mm[i] * w[i];
        }
    }
}

bool Distortion::filtersAndCurveOnly() const noexcept {
    const Voicing& v = *v_;
    return !(v.bits > 0 || v.hold > 1 || v.sweep != Sweep::None || v.echoLevel > 0 || v.tremDepth > 0 || v.hiss > 0 ||
             v.crackle > 0 || v.ringMix > 0);
}

void Distortion::renderStereo(float* l, float* r, int frames) noexcept {
    switch (v_->shape) {
    case Shape::None: return renderStereo<Shape::None>(l, r, frames);
    case Shape::Soft: return renderStereo<Shape::Soft>(l, r, frames);
    case Shape::Hard: return renderStereo<Shape::Hard>(l, r, frames);
    case Shape::Tube: return renderStereo<Shape::Tube>(l, r, frames);
    case Shape::Cubic: return renderStereo<Shape::Cubic>(l, r, frames);
    case Shape::Square: return renderStereo<Shape::Square>(l, r, frames);
    case Shape::Fold: return renderStereo<Shape::Fold>(l, r, frames);
    case Shape::GoldenFold: return renderStereo<Shape::GoldenFold>(l, r, frames);
    }
}

// Gain, pre-filters, curve, post-filters, output clip and the mix with the
// dry signal, four samples of both channels at a time (`frames` is a
// multiple of four), with the arithmetic of render() and the mix in
// process(). The gain goes into the first filter's pass and the clip into
// the mix; the curve runs on its own, as its divisions would hold up a
// filter's recursion sharing its loop.
template <Distortion::Shape Kind>
void Distortion::renderStereo(float* l, float* r, int frames) noexcept {
    const Voicing& v = *v_;
    const float* g = gainScratch_.data();
    const float* m = mixScratch_.data();
    float* wl = wet_.data();
    float* wr = wet_.data() + maxFrames_;

    // One filter over the wet signal, taking its input from `in(i, left, right)`.
    auto pass = [&](const BiquadCoeffs& coeffs, BiquadState Channel::*member, auto in) {
        BiquadState& sl = ch_[0].*member;
        BiquadState& sr = ch_[1].*member;
        const BiquadBlock4 k(coeffs);
        V4 l1 = splat4(sl.z1), l2 = splat4(sl.z2), r1 = splat4(sr.z1), r2 = splat4(sr.z2);
        for (int i = 0; i < frames; i += 4) {
            V4 xl, xr;
            in(i, xl, xr);
            store4(wl + i, k.step(xl, l1, l2));
            store4(wr + i, k.step(xr, r1, r2));
        }
        sl = {l1[0], l2[0]};
        sr = {r1[0], r2[0]};
    };
    auto dry = [&](int i, V4& a, V4& b) {
        const V4 gi = load4(g + i);
        a = load4(l + i) * gi;
        b = load4(r + i) * gi;
    };
    auto wet = [&](int i, V4& a, V4& b) {
        a = load4(wl + i);
        b = load4(wr + i);
    };

    bool first = true;
    for (auto [on, coeffs, member] : {std::tuple{v.preHighPass > 0, &preHp_, &Channel::preHp},
                                      std::tuple{v.preLowPass > 0, &preLp_, &Channel::preLp}}) {
        if (!on) continue;
        if (first) pass(*coeffs, member, dry);
        else pass(*coeffs, member, wet);
        first = false;
    }
    const float drive = drive_;
    for (int i = 0; i < frames; i += 4) {
        V4 a, b;
        if (first) dry(i, a, b);
        else wet(i, a, b);
        store4(wl + i, shapeV<Kind>(a * drive));
        store4(wr + i, shapeV<Kind>(b * drive));
    }
    if (v.postHighPass > 0) pass(postHp_, &Channel::postHp, wet);
    if (v.postLowPass > 0) pass(postLp_, &Channel::postLp, wet);
    const float out = output_;
    for (int i = 0; i < frames; i += 4) {
        const V4 mi = load4(m + i);
        store4(l + i, (1.0f - mi) * load4(l + i) + mi * softClipV(load4(wl + i) * out));
        store4(r + i, (1.0f - mi) * load4(r + i) + mi * softClipV(load4(wr + i) * out));
    }
}

void Distortion::render(float* const* wet, int nch, int frames) noexcept {
    const Voicing v = *v_; // a local copy the compiler can keep in registers
    const float drive = drive_;
    const float out = output_;
    const float quant = v.bits > 0 ? std::exp2(v.bits - 1.0f) : 0.0f;
    const float invFs = static_cast<float>(1.0 / sampleRate_);
    const float envAttack = onePoleCoeff(0.005, sampleRate_), envRelease = onePoleCoeff(0.08, sampleRate_);
    const float svfK = 1.0f / std::max(v.sweepQ, 0.1f);

    // Stages run as passes over the block where they can; the per-sample
    // oscillators and feedback stages run only for the voicings that use them.
    float* g = gainScratch_.data();
    gainRamp_.fill(g, frames);

    const bool perSample = quant > 0 || v.hold > 1 || v.sweep != Sweep::None || v.echoLevel > 0 || v.tremDepth > 0 ||
                           v.hiss > 0 || v.crackle > 0;
    for (int c = 0; c < nch; ++c)
        for (int i = 0; i < frames; ++i) wet[c][i] *= g[i];
    BiquadState st[kMaxChannels];
    auto filter = [&](const BiquadCoeffs& k, BiquadState Channel::*member) {
        for (int c = 0; c < nch; ++c) st[c] = ch_[c].*member;
        biquadBlock(k, st, wet, nch, frames);
        for (int c = 0; c < nch; ++c) ch_[c].*member = st[c];
    };
    if (v.preHighPass > 0) filter(preHp_, &Channel::preHp);
    if (v.preLowPass > 0) filter(preLp_, &Channel::preLp);

    if (v.ringMix > 0) {
        for (int i = 0; i < frames; ++i) {
            float x[kMaxChannels];
            for (int c = 0; c < nch; ++c) x[c] = wet[c][i];
        if (v.ringMix > 0) {
            const float f = v.ringFreq + v.ringSweep * sinTurns(static_cast<float>(ringLfo_));
            ringLfo_ += v.ringRate * invFs;
            ringLfo_ -= std::floor(ringLfo_);
            const float carrier = sinTurns(static_cast<float>(ringPhase_));
            ringPhase_ += std::max(f, 0.0f) * invFs;
            ringPhase_ -= std::floor(ringPhase_);
            for (int c = 0; c < nch; ++c) x[c] += v.ringMix * (x[c] * carrier - x[c]);
        }
            for (int c = 0; c < nch; ++c) wet[c][i] = x[c];
        }
    }

    for (int c = 0; c < nch; ++c) shapeBlock(v.shape, wet[c], frames, drive);

    if (perSample) {
        for (int i = 0; i < frames; ++i) {
            float x[kMaxChannels];
            for (int c = 0; c < nch; ++c) x[c] = wet[c][i];
        if (quant > 0)
                for (int c = 0; c < nch; ++c) x[c] = std::round(x[c] * quant) / quant;
            if (v.hold > 1) {
                if (holdCount_ == 0)
                    for (int c = 0; c < nch; ++c) ch_[c].held = x[c];
                for (int c = 0; c < nch; ++c) x[c] = ch_[c].held;
                holdCount_ = (holdCount_ + 1) % v.hold;
            }
            if (v.sweep != Sweep::None) {
                // The control moves every 16 samples, counted across blocks.
                if (sweepCount_ == 0) {
                    float ctrl;
                    if (v.sweep == Sweep::Envelope) {
                        ctrl = std::min(1.0f, envelope_ * 4.0f);
                    } else {
                        ctrl = 0.5f + 0.5f * sinTurns(static_cast<float>(sweepPhase_));
                    }
                    const float fc = v.sweepLow * std::pow(v.sweepHigh / v.sweepLow, ctrl);
                    sweepG_ = std::tan(static_cast<float>(kPi) * std::min(fc, 0.45f * static_cast<float>(sampleRate_)) * invFs);
                }
                sweepCount_ = (sweepCount_ + 1) & 15;
                if (v.sweep == Sweep::Envelope) {
                    const float level = std::max(std::fabs(x[0]), std::fabs(x[nch - 1]));
                    const float a = level > envelope_ ? envAttack : envRelease;
                    envelope_ = a * envelope_ + (1.0f - a) * level;
                } else {
                    sweepPhase_ += v.sweepRate * invFs;
                    sweepPhase_ -= std::floor(sweepPhase_);
                }
                // Zavalishin's trapezoidal state-variable filter.
                const float svfG = sweepG_;
                const float a1 = 1.0f / (1.0f + svfG * (svfG + svfK));
                for (int c = 0; c < nch; ++c) {
                    Channel& st = ch_[c];
                    const float v3 = x[c] - st.svfLow;
                    const float v1 = a1 * st.svfBand + svfG * a1 * v3;
                    const float v2 = st.svfLow + svfG * v1;
                    st.svfBand = 2.0f * v1 - st.svfBand;
                    st.svfLow = 2.0f * v2 - st.svfLow;
                    x[c] = v.sweepBandPass ? 2.0f * v1 : v2;
                }
            }
            if (v.echoLevel > 0) {
                const int r = (echoPos_ - echoLen_) & echoMask_;
                for (int c = 0; c < nch; ++c) {
                    const float e = ch_[c].echo[static_cast<size_t>(r)];
                    ch_[c].echo[static_cast<size_t>(echoPos_)] = std::clamp(x[c] + v.echoFeedback * e, -2.0f, 2.0f);
                    x[c] += v.echoLevel * e;
                }
                echoPos_ = (echoPos_ + 1) & echoMask_;
            }
            if (v.tremDepth > 0) {
                const float g = 1.0f - v.tremDepth * (0.5f + 0.5f * sinTurns(static_cast<float>(tremPhase_)));
                tremPhase_ += v.tremRate * invFs;
                tremPhase_ -= std::floor(tremPhase_);
                for (int c = 0; c < nch; ++c) x[c] *= g;
            }
            if (v.hiss > 0 || v.crackle > 0) {
                for (int c = 0; c < nch; ++c) {
                    float n = v.hiss * noise_.next();
                    if (v.crackle > 0) {
                        const float u = noise_.next();
                        if (u > 0.9994f) n += v.crackle * (u - 0.9997f) * 3000.0f;
                    }
                    x[c] += n;
                }
            }
            for (int c = 0; c < nch; ++c) wet[c][i] = x[c];
        }
    }

    if (v.postHighPass > 0) filter(postHp_, &Channel::postHp);
    if (v.postLowPass > 0) filter(postLp_, &Channel::postLp);
    for (int c = 0; c < nch; ++c) clipBlock(wet[c], frames, out);
}

} // namespace vellor::dsp
