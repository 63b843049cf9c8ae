#include "platform/audio/dsp/Reverb.h"

#include "platform/audio/dsp/Simd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vellor::dsp {

namespace {
// Line lengths in milliseconds at size 1: spread and mutually prime-ish so the
// modes of the network do not pile up.
constexpr std::array<double, 8> kLineMs = {31.3, 37.9, 41.9, 47.3, 53.1, 59.7, 67.9, 73.7};
constexpr std::array<double, 4> kDiffMs = {4.77, 3.59, 12.73, 9.30};
constexpr std::array<double, 6> kTapMs = {7.1, 11.3, 17.9, 23.3, 29.7, 37.1};
constexpr std::array<float, 6> kTapLevel = {0.55f, -0.45f, 0.38f, -0.31f, 0.26f, -0.21f};
constexpr double kMaxSize = 1.4;
constexpr double kMaxPreDelay = 0.05;
constexpr double kMixSeconds = 0.02;
constexpr double kVoicingFadeSeconds = 0.005;
// Gain of the tail: 1/sqrt(8) for the sum of the lines; the damping takes
// about 3.5 dB off a broadband tail, and the rest puts the wet level back
// near the dry one.
constexpr float kTailOut = 0.35355339f * 1.5f;

int pow2AtLeast(int n) {
    int p = 1;
    while (p < n) p <<= 1;
    return p;
}

// After a span of `n` samples was written as one run at `pos` of a ring of
// `size` samples followed by a copy of its first `mirror`: the part that ran
// past the end goes to the start, a part written at the start goes to the
// copy. Rare (near the start of a ring), so plain copies.
inline void settleRing(float* ring, int size, int mirror, int pos, int n) noexcept {
    if (pos + n > size)
        std::memcpy(ring, ring + size, sizeof(float) * static_cast<size_t>(pos + n - size));
    else if (pos < mirror)
        std::memcpy(ring + size + pos, ring + pos, sizeof(float) * static_cast<size_t>(std::min(pos + n, mirror) - pos));
}

// Eight lanes as two four-lane halves: the base path's form of an
// eight-lane vector. Its registers hold four lanes, and kept as a pair the
// halves never go through memory to be shuffled.
struct Pair {
    V4 lo, hi;
};
inline Pair operator+(Pair a, Pair b) noexcept { return {a.lo + b.lo, a.hi + b.hi}; }
inline Pair operator-(Pair a, Pair b) noexcept { return {a.lo - b.lo, a.hi - b.hi}; }
inline Pair operator*(Pair a, Pair b) noexcept { return {a.lo * b.lo, a.hi * b.hi}; }
inline Pair operator*(Pair a, float b) noexcept { return {a.lo * b, a.hi * b}; }
inline Pair operator*(float a, Pair b) noexcept { return {a * b.lo, a * b.hi}; }
inline Pair operator-(float a, Pair b) noexcept { return {a - b.lo, a - b.hi}; }
inline Pair& operator+=(Pair& a, Pair b) noexcept { return a = a + b; }

// Eight lanes on either path: V8 where the processor has eight-lane
// registers, a Pair where it has four. up1/up2/up4 move the lanes up by one,
// two or four (the lowest get anything: the coefficients they meet are
// zero there); last (base path) puts lane 7 in every lane.
template <int Wide>
struct Lanes;

template <>
struct Lanes<1> {
    using V = V8;
    [[gnu::always_inline]] static V load(const float* p) noexcept { return load8(p); }
    [[gnu::always_inline]] static void store(float* p, V v) noexcept { store8(p, v); }
    [[gnu::always_inline]] static V splat(float v) noexcept { return splat8(v); }
    [[gnu::always_inline]] static V up1(V v) noexcept { return __builtin_shufflevector(v, v, 0, 0, 1, 2, 3, 4, 5, 6); }
    [[gnu::always_inline]] static V up2(V v) noexcept { return __builtin_shufflevector(v, v, 0, 0, 0, 1, 2, 3, 4, 5); }
    [[gnu::always_inline]] static V up4(V v) noexcept { return __builtin_shufflevector(v, v, 0, 0, 0, 0, 0, 1, 2, 3); }
};

template <>
struct Lanes<0> {
    using V = Pair;
    static V load(const float* p) noexcept { return {load4(p), load4(p + 4)}; }
    static void store(float* p, V v) noexcept { store4(p, v.lo), store4(p + 4, v.hi); }
    static V splat(float v) noexcept { return {splat4(v), splat4(v)}; }
    static V up1(V v) noexcept {
        return {__builtin_shufflevector(v.lo, v.lo, 0, 0, 1, 2), __builtin_shufflevector(v.lo, v.hi, 3, 4, 5, 6)};
    }
    static V up2(V v) noexcept {
        return {__builtin_shufflevector(v.lo, v.lo, 0, 0, 0, 1), __builtin_shufflevector(v.lo, v.hi, 2, 3, 4, 5)};
    }
    static V up4(V v) noexcept { return {v.lo, v.lo}; }
    static V last(V v) noexcept {
        const V4 l = lane4<3>(v.hi);
        return {l, l};
    }
};
} // namespace

const Reverb::Voicing& Reverb::voicing(int preset) noexcept {
    static const std::array<Voicing, kPresetCount> table = {{
        // size  rt60  damping preDelay early diffusion
        {0.35, 0.45, 0.45f, 0.002, 0.70f, 0.55f}, // small room
        {0.55, 0.80, 0.40f, 0.006, 0.60f, 0.60f}, // medium room
        {0.80, 1.30, 0.35f, 0.012, 0.50f, 0.62f}, // large room
        {1.00, 1.90, 0.30f, 0.020, 0.35f, 0.65f}, // medium hall
        {1.35, 2.90, 0.28f, 0.030, 0.30f, 0.68f}, // large hall
        {0.60, 2.30, 0.12f, 0.000, 0.00f, 0.75f}, // plate: dense and bright, no reflections
    }};
    return table[static_cast<size_t>(std::clamp(preset, 0, kPresetCount - 1))];
}

double Reverb::decayTime(int preset) noexcept { return voicing(preset).rt60; }

void Reverb::loadFactoryPreset(int preset) noexcept { store(preset_, std::clamp(preset, 0, kPresetCount - 1)); }

void Reverb::setWetDryMix(float percent) noexcept {
    if (std::isnan(percent)) percent = 0.0f;
    store(mix_, std::clamp(percent, 0.0f, 100.0f));
}

void Reverb::prepare(double sampleRate, int maxFrames) {
    sampleRate_ = sampleRate > 0 ? sampleRate : 44100.0;
    maxFrames_ = std::max(1, maxFrames);
    // Room for the longest line plus a span, so that a span never overwrites
    // what it still reads.
    lineSize_ = pow2AtLeast(static_cast<int>(kLineMs.back() * 1e-3 * kMaxSize * sampleRate_) + 2 + kSpan);
    lineMask_ = lineSize_ - 1;
    lines_.assign(static_cast<size_t>(kLines) * static_cast<size_t>(lineSize_ + kSpan), 0.0f);
    preSize_ = pow2AtLeast(static_cast<int>((kMaxPreDelay + kTapMs.back() * 1e-3 * kMaxSize) * sampleRate_) + 2 + kSpan);
    preMask_ = preSize_ - 1;
    pre_.assign(static_cast<size_t>(preSize_ + kSpan), 0.0f);
    diffSize_ = pow2AtLeast(static_cast<int>(kDiffMs[2] * 1e-3 * kMaxSize * sampleRate_) + 2 + kSpan);
    diffMask_ = diffSize_ - 1;
    diff_.assign(static_cast<size_t>(kDiffusers) * static_cast<size_t>(diffSize_ + kSpan), 0.0f);
    mixRamp_.setLength(static_cast<int>(kMixSeconds * sampleRate_));
    tank_.setLength(std::max(1, static_cast<int>(kVoicingFadeSeconds * sampleRate_)));
    active_ = -1;
    wide_ = wideSimd();
    reset();
}

void Reverb::reset() noexcept {
    clearTank();
    startup_ = true;
}

void Reverb::clearTank() noexcept {
    std::fill(lines_.begin(), lines_.end(), 0.0f);
    std::fill(pre_.begin(), pre_.end(), 0.0f);
    std::fill(diff_.begin(), diff_.end(), 0.0f);
    damped_.fill(0.0f);
    dirty_ = false;
}

void Reverb::configure(int preset) noexcept {
    const Voicing& v = voicing(preset);
    double sumSq = 0;
    const double d = v.damping;
    for (int i = 0; i < kLines; ++i) {
        lineLen_[i] = std::clamp(static_cast<int>(kLineMs[i] * 1e-3 * v.size * sampleRate_), 1, lineSize_ - 1);
        const double g = std::pow(10.0, -3.0 * lineLen_[i] / (sampleRate_ * v.rt60));
        // 1/sqrt(8): orthonormal mixing.
        mixGain_[i].fill(static_cast<float>(g * (1.0 - d) / std::sqrt(8.0)));
        sumSq += g * g;
    }
    // Unit power in the tank for white input: each line gains 1/(1 - g^2).
    inGain_ = static_cast<float>(std::sqrt(std::max(1e-4, 1.0 - sumSq / kLines)));
    for (int t = 0; t < 8; ++t) {
        step1_[t] = t >= 1 ? static_cast<float>(d) : 0.0f;
        step2_[t] = t >= 2 ? static_cast<float>(d * d) : 0.0f;
        step4_[t] = t >= 4 ? static_cast<float>(std::pow(d, 4)) : 0.0f;
        carry_[t] = static_cast<float>(std::pow(d, t + 1));
    }
    for (int i = 0; i < kDiffusers; ++i)
        diffLen_[i] = std::clamp(static_cast<int>(kDiffMs[i] * 1e-3 * std::sqrt(v.size) * sampleRate_), 1, diffSize_ - 1);
    diffGain_ = v.diffusion;
    preLen_ = std::clamp(static_cast<int>(v.preDelay * sampleRate_), 0, preSize_ - 1);
    for (int i = 0; i < kTaps; ++i) {
        tapLen_[i] = std::clamp(preLen_ + static_cast<int>(kTapMs[i] * 1e-3 * v.size * sampleRate_), 0, preSize_ - 1);
        tapGain_[i] = 0.5f * kTapLevel[i] * v.early;
    }
    span_ = kSpan;
    for (int len : lineLen_) span_ = std::min(span_, len);
    for (int len : diffLen_) span_ = std::min(span_, len);
    active_ = preset;
}

void Reverb::process(float* const* channels, int numChannels, int frames) noexcept {
    if (frames <= 0 || numChannels <= 0 || maxFrames_ == 0) return;
    const float mix = load(mix_) * 0.01f;
    if (startup_) {
        mixRamp_.snap(mix);
        startup_ = false;
    }
    mixRamp_.setTarget(mix);
    if (!mixRamp_.ramping() && mixRamp_.current() == 0.0f) {
        // Silent tank: nothing to hear, nothing to compute. Start clean later.
        if (dirty_) clearTank();
        return;
    }
    DenormalGuard guard;
    const int wanted = load(preset_);
    if (active_ < 0 || !dirty_) {
        if (wanted != active_) configure(wanted);
        tank_.snap(1.0f);
    } else if (wanted != active_) {
        tank_.setTarget(0.0f); // fade out, then re-voice below
    }
    forEachChunk(channels, numChannels, frames, maxFrames_,
                 [this](float* const* ch, int nch, int n) { processChunk(ch, nch, n); });
}

void Reverb::processChunk(float* const* ch, int nch, int frames) noexcept {
    dirty_ = true;
    for (int done = 0; done < frames;) {
        if (!tank_.ramping() && tank_.current() == 0.0f) {
            // Faded out for a new voicing: rebuild, fade back in, and go on
            // with the new settings.
            clearTank();
            dirty_ = true;
            configure(load(preset_));
            tank_.setTarget(1.0f);
        }
        int n = std::min(frames - done, span_);
        // A fade-out ends on a span boundary, where the voicing can change.
        if (tank_.ramping() && tank_.target() == 0.0f) n = std::min(n, tank_.remaining());
        float* part[kMaxChannels] = {ch[0] + done, nch > 1 ? ch[1] + done : nullptr};
        if (wide_)
            processSpanWide(part, nch, n);
        else
            processSpan(part, nch, n);
        done += n;
    }
}

template <int Wide>
[[gnu::always_inline]] inline void Reverb::spanBody(float* const* ch, int nch, int frames) noexcept {
    using L = Lanes<Wide>;
    using V = typename L::V;
    const int n = frames;                // 1..span_
    const int blocks = (n + 7) / 8;      // the last may run past n: its extra lanes are never used
    const int whole = n / 8 * 8;         // samples in whole blocks
    const float* inL = ch[0];
    const float* inR = nch > 1 ? ch[1] : ch[0];
    alignas(32) float x[kSpan], erL[kSpan], erR[kSpan], tailL[kSpan], tailR[kSpan];

    // Pre-delay and early reflections: the span goes in first, so a pre-delay
    // shorter than the span reads what was just written. The line holds the
    // sum of the channels; the half of it is in the gains that read it.
    float* const pre = pre_.data();
    {
        float* to = pre + prePos_;
        int i = 0;
        for (; i < whole; i += 8) L::store(to + i, L::load(inL + i) + L::load(inR + i));
        for (; i < n; ++i) to[i] = inL[i] + inR[i];
        settleRing(pre, preSize_, kSpan, prePos_, n);
    }
    {
        const float* d = pre + ((prePos_ - preLen_) & preMask_);
        const float* t[kTaps];
        for (int k = 0; k < kTaps; ++k) t[k] = pre + ((prePos_ - tapLen_[k]) & preMask_);
        const V g0 = L::splat(tapGain_[0]), g1 = L::splat(tapGain_[1]), g2 = L::splat(tapGain_[2]),
                 g3 = L::splat(tapGain_[3]), g4 = L::splat(tapGain_[4]), g5 = L::splat(tapGain_[5]);
        for (int i = 0; i < blocks * 8; i += 8) {
            L::store(erL + i, (g0 * L::load(t[0] + i) + g2 * L::load(t[2] + i)) + g4 * L::load(t[4] + i));
            L::store(erR + i, (g1 * L::load(t[1] + i) + g3 * L::load(t[3] + i)) + g5 * L::load(t[5] + i));
            L::store(x + i, L::load(d + i));
        }
    }
    prePos_ = (prePos_ + n) & preMask_;

    // Input diffusion: a series of all-passes smears the attack. Each reads
    // at least a span back, so the stages run one after the other on eight
    // samples at a time.
    {
        const V g = L::splat(diffGain_);
        const size_t stride = static_cast<size_t>(diffSize_ + kSpan);
        float* const diff = diff_.data();
        const float* z[kDiffusers];
        float* to[kDiffusers];
        for (int d = 0; d < kDiffusers; ++d) {
            z[d] = diff + static_cast<size_t>(d) * stride + ((diffPos_ - diffLen_[d]) & diffMask_);
            to[d] = diff + static_cast<size_t>(d) * stride + diffPos_;
        }
        for (int i = 0; i < blocks * 8; i += 8) {
            V v = L::load(x + i);
            for (int d = 0; d < kDiffusers; ++d) {
                const V zd = L::load(z[d] + i);
                const V w = v + g * zd;
                L::store(to[d] + i, w);
                v = zd - g * w;
            }
            L::store(x + i, v);
        }
        for (int d = 0; d < kDiffusers; ++d)
            settleRing(diff + static_cast<size_t>(d) * stride, diffSize_, kSpan, diffPos_, n);
    }
    diffPos_ = (diffPos_ + n) & diffMask_;

    // Feedback delay network, eight samples of all eight lines at a time:
    // the lines' outputs (read a span back or more), the damping, the gains,
    // a Walsh-Hadamard mixing and the new input, which goes into the mixing
    // as line 1 (its column of the transform is the alternating signs the
    // input is fed with).
    {
        const size_t stride = static_cast<size_t>(lineSize_ + kSpan);
        float* const lines = lines_.data();
        const int w = writePos_;
        const float* src[kLines];
        float* to[kLines];
        V carry[kLines];
        for (int k = 0; k < kLines; ++k) {
            src[k] = lines + static_cast<size_t>(k) * stride + ((w - lineLen_[k]) & lineMask_);
            to[k] = lines + static_cast<size_t>(k) * stride + w;
            carry[k] = L::splat(damped_[k]);
        }
        const V c1 = L::load(step1_.data()), c2 = L::load(step2_.data()), c4 = L::load(step4_.data()),
                 cp = L::load(carry_.data()), c8 = L::splat(carry_[7]);
        const V inGain = L::splat(0.5f * inGain_);
        // Lane 7 everywhere (wide path), as one permute: the index is data
        // the compiler cannot see through, as a constant it splits the
        // permute into two shuffles.
        V8i seven;
        std::memcpy(&seven, lane7_.data(), sizeof seven);
        alignas(32) float last[kLines][8];
        for (int i = 0; i < blocks * 8; i += 8) {
            V s[kLines];
            for (int k = 0; k < kLines; ++k) s[k] = L::load(src[k] + i);
            // The outputs: left takes the lines with alternating signs, right
            // in signed pairs (their gain goes on in the wet and dry mix).
            L::store(tailL + i, ((s[0] - s[1]) + (s[2] - s[3])) + ((s[4] - s[5]) + (s[6] - s[7])));
            L::store(tailR + i, ((s[0] + s[1]) - (s[2] + s[3])) + ((s[4] + s[5]) - (s[6] + s[7])));
            V m[kLines];
            for (int k = 0; k < kLines; ++k) {
                // y[t] = s[t] + d y[t-1]: sums over one, two and four
                // samples back, then what came before the eight.
                V y = s[k];
                y = y + c1 * L::up1(y);
                y = y + c2 * L::up2(y);
                y = y + c4 * L::up4(y);
                // The carry to the next eight is lane 7 of the result. The
                // base path reckons it from this lane 7 (the same sum), so
                // that its shuffles stay off the chain from carry to carry;
                // the wide one has the time, and one multiply-add less.
                if constexpr (Wide) {
                    y = y + cp * carry[k];
                    carry[k] = __builtin_shuffle(y, seven);
                } else {
                    const V before = carry[k];
                    carry[k] = L::last(y) + c8 * before;
                    y = y + cp * before;
                }
                if (i + 8 >= blocks * 8) L::store(last[k], y);
                m[k] = y * L::load(mixGain_[k].data());
            }
            m[1] += L::load(x + i) * inGain;
            // Fast Walsh-Hadamard transform: three butterfly stages.
            for (int k = 0; k < kLines; k += 2) {
                const V a = m[k], b = m[k + 1];
                m[k] = a + b, m[k + 1] = a - b;
            }
            for (int k = 0; k < kLines; k += 4)
                for (int j = k; j < k + 2; ++j) {
                    const V a = m[j], b = m[j + 2];
                    m[j] = a + b, m[j + 2] = a - b;
                }
            for (int k = 0; k < 4; ++k) {
                const V a = m[k], b = m[k + 4];
                m[k] = a + b, m[k + 4] = a - b;
            }
            for (int k = 0; k < kLines; ++k) L::store(to[k] + i, m[k]);
        }
        const int lastLane = (n - 1) & 7;
        for (int k = 0; k < kLines; ++k) {
            damped_[k] = last[k][lastLane];
            settleRing(lines + static_cast<size_t>(k) * stride, lineSize_, kSpan, w, n);
        }
        writePos_ = (w + n) & lineMask_;
    }

    // Wet and dry, with the tail's output gain: (1 - m) dry + m tank wet.
    float* outL = ch[0];
    float* outR = nch > 1 ? ch[1] : nullptr;
    auto wetDry = [&](auto tankAt, auto mixAt) [[gnu::always_inline]] {
        const V out = L::splat(kTailOut);
        int i = 0;
        for (; i < whole; i += 8) {
            const V m = mixAt(i), wet = m * tankAt(i);
            const V wl = (L::load(tailL + i) * out + L::load(erL + i)) * wet;
            const V wr = (L::load(tailR + i) * out + L::load(erR + i)) * wet;
            if (outR) {
                L::store(outL + i, (1.0f - m) * L::load(inL + i) + wl);
                L::store(outR + i, (1.0f - m) * L::load(inR + i) + wr);
            } else {
                L::store(outL + i, (1.0f - m) * L::load(inL + i) + 0.5f * (wl + wr));
            }
        }
        // The rest of a span that is not a whole number of eights.
        alignas(32) float mix[8], wet[8];
        L::store(mix, mixAt(i));
        L::store(wet, mixAt(i) * tankAt(i));
        for (int j = 0; i < n; ++i, ++j) {
            const float wl = (tailL[i] * kTailOut + erL[i]) * wet[j], wr = (tailR[i] * kTailOut + erR[i]) * wet[j];
            if (outR) {
                outL[i] = (1.0f - mix[j]) * inL[i] + wl;
                outR[i] = (1.0f - mix[j]) * inR[i] + wr;
            } else {
                outL[i] = (1.0f - mix[j]) * inL[i] + 0.5f * (wl + wr);
            }
        }
    };
    if (!tank_.ramping() && !mixRamp_.ramping()) {
        const V t = L::splat(tank_.current()), m = L::splat(mixRamp_.current());
        wetDry([t](int) { return t; }, [m](int) { return m; });
    } else {
        alignas(32) float tank[kSpan + 8], mix[kSpan + 8];
        tank_.fill(tank, n);
        mixRamp_.fill(mix, n);
        std::fill_n(tank + n, 8, 0.0f), std::fill_n(mix + n, 8, 0.0f); // read with the last few
        wetDry([&](int i) { return L::load(tank + i); }, [&](int i) { return L::load(mix + i); });
    }
}

void Reverb::processSpan(float* const* ch, int nch, int frames) noexcept { spanBody<0>(ch, nch, frames); }
VELLOR_WIDE void Reverb::processSpanWide(float* const* ch, int nch, int frames) noexcept { spanBody<1>(ch, nch, frames); }

} // namespace vellor::dsp
