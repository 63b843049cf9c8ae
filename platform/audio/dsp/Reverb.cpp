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

int pow2AtLeast(int n) {
    int p = 1;
    while (p < n) p <<= 1;
    return p;
}

// A short copy, inline (runs of a span are too short for a library call).
inline void copySamples(float* dst, const float* src, int n) noexcept {
    int i = 0;
    for (; i + 4 <= n; i += 4) store4(dst + i, load4(src + i));
    for (; i < n; ++i) dst[i] = src[i];
}

// Writes `n` (at most `mirror`) samples at `pos` into a ring of `size`
// samples (a power of two) followed by a copy of its first `mirror` samples.
inline void ringWrite(float* ring, int size, int mirror, int pos, const float* src, int n) noexcept {
    pos &= size - 1;
    const int first = std::min(n, size - pos);
    copySamples(ring + pos, src, first);
    copySamples(ring, src + first, n - first);
    if (pos < mirror || n > first) copySamples(ring + size, ring, mirror);
}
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
    lowpass_.fill(0.0f);
    dirty_ = false;
}

void Reverb::configure(int preset) noexcept {
    const Voicing& v = voicing(preset);
    double sumSq = 0;
    for (int i = 0; i < kLines; ++i) {
        lineLen_[i] = std::clamp(static_cast<int>(kLineMs[i] * 1e-3 * v.size * sampleRate_), 1, lineSize_ - 1);
        const double g = std::pow(10.0, -3.0 * lineLen_[i] / (sampleRate_ * v.rt60));
        lineGain_[i] = static_cast<float>(g);
        sumSq += g * g;
    }
    // Unit power in the tank for white input: each line gains 1/(1 - g^2).
    inGain_ = static_cast<float>(std::sqrt(std::max(1e-4, 1.0 - sumSq / kLines)));
    damping_ = v.damping;
    for (int i = 0; i < kDiffusers; ++i)
        diffLen_[i] = std::clamp(static_cast<int>(kDiffMs[i] * 1e-3 * std::sqrt(v.size) * sampleRate_), 1, diffSize_ - 1);
    diffGain_ = v.diffusion;
    preLen_ = std::clamp(static_cast<int>(v.preDelay * sampleRate_), 0, preSize_ - 1);
    for (int i = 0; i < kTaps; ++i) {
        tapLen_[i] = std::clamp(preLen_ + static_cast<int>(kTapMs[i] * 1e-3 * v.size * sampleRate_), 0, preSize_ - 1);
        tapGain_[i] = kTapLevel[i] * v.early;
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
        processSpan(part, nch, n);
        done += n;
    }
}

void Reverb::processSpan(float* const* ch, int nch, int frames) noexcept {
    const int n = frames; // 1..span_
    constexpr float kNorm = 0.35355339f; // 1/sqrt(8): orthonormal mixing
    const float* inL = ch[0];
    const float* inR = nch > 1 ? ch[1] : ch[0];
    alignas(32) float x[kSpan], erL[kSpan], erR[kSpan], tailL[kSpan], tailR[kSpan], v[kSpan];

    // Pre-delay and early reflections: the span goes in first, so a pre-delay
    // shorter than the span reads what was just written.
    float* const pre = pre_.data();
    for (int i = 0; i < n; ++i) v[i] = 0.5f * (inL[i] + inR[i]);
    ringWrite(pre, preSize_, kSpan, prePos_, v, n);
    {
        const float* d = pre + ((prePos_ - preLen_) & preMask_);
        const float* t[kTaps];
        for (int k = 0; k < kTaps; ++k) t[k] = pre + ((prePos_ - tapLen_[k]) & preMask_);
        const std::array<float, kTaps> g = tapGain_;
        for (int i = 0; i < n; ++i) {
            float l = 0.0f, r = 0.0f;
            l += g[0] * t[0][i];
            r += g[1] * t[1][i];
            l += g[2] * t[2][i];
            r += g[3] * t[3][i];
            l += g[4] * t[4][i];
            r += g[5] * t[5][i];
            erL[i] = l;
            erR[i] = r;
            x[i] = d[i];
        }
    }
    prePos_ = (prePos_ + n) & preMask_;

    // Input diffusion: a series of all-passes smears the attack. Each reads
    // at least a span back, so a whole span goes through one stage at a time.
    const float g = diffGain_;
    for (int d = 0; d < kDiffusers; ++d) {
        float* buf = diff_.data() + static_cast<size_t>(d) * static_cast<size_t>(diffSize_ + kSpan);
        const float* z = buf + ((diffPos_ - diffLen_[d]) & diffMask_);
        for (int i = 0; i < n; ++i) {
            v[i] = x[i] + g * z[i];
            x[i] = z[i] - g * v[i];
        }
        ringWrite(buf, diffSize_, kSpan, diffPos_, v, n);
    }
    diffPos_ = (diffPos_ + n) & diffMask_;

    // Feedback delay network. Every line is at least a span long, so this
    // span reads only what earlier spans wrote: the lines are read (and the
    // outputs taken) four samples at a time, and only the damping, the
    // mixing and the feed go sample by sample, the eight lines as two
    // four-lane halves.
    const size_t stride = static_cast<size_t>(lineSize_ + kSpan);
    float* const lines = lines_.data();
    const int mask = lineMask_;
    const int w = writePos_;
    const float* src[kLines];
    float* dst[kLines];
    for (int k = 0; k < kLines; ++k) {
        src[k] = lines + static_cast<size_t>(k) * stride + ((w - lineLen_[k]) & mask);
        dst[k] = lines + static_cast<size_t>(k) * stride;
    }
    alignas(16) float rows[kSpan][kLines]; // the lines' outputs, then their inputs, a sample a row
    // The outputs: left takes the lines with alternating signs, right in
    // signed pairs. The damping takes about 3.5 dB off a broadband tail; the
    // output gain puts the wet level back near the dry one.
    constexpr float kOut = kNorm * 1.5f;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        V4 l0 = load4(src[0] + i), l1 = load4(src[1] + i), l2 = load4(src[2] + i), l3 = load4(src[3] + i);
        V4 h0 = load4(src[4] + i), h1 = load4(src[5] + i), h2 = load4(src[6] + i), h3 = load4(src[7] + i);
        store4(tailL + i, ((((l0 - l1) + (l2 - l3)) + (h0 - h1)) + (h2 - h3)) * kOut);
        store4(tailR + i, ((((l0 + l1) - (l2 + l3)) + (h0 + h1)) - (h2 + h3)) * kOut);
        transpose4(l0, l1, l2, l3);
        transpose4(h0, h1, h2, h3);
        store4(rows[i], l0), store4(rows[i] + 4, h0);
        store4(rows[i + 1], l1), store4(rows[i + 1] + 4, h1);
        store4(rows[i + 2], l2), store4(rows[i + 2] + 4, h2);
        store4(rows[i + 3], l3), store4(rows[i + 3] + 4, h3);
    }
    for (; i < n; ++i) {
        float* t = rows[i];
        for (int k = 0; k < kLines; ++k) t[k] = src[k][i];
        tailL[i] = ((((t[0] - t[1]) + (t[2] - t[3])) + (t[4] - t[5])) + (t[6] - t[7])) * kOut;
        tailR[i] = ((((t[0] + t[1]) - (t[2] + t[3])) + (t[4] + t[5])) - (t[6] + t[7])) * kOut;
    }

    V4 gainLo, gainHi, lpLo, lpHi;
    for (int k = 0; k < 4; ++k) {
        gainLo[k] = lineGain_[k], gainHi[k] = lineGain_[k + 4];
        lpLo[k] = lowpass_[k], lpHi[k] = lowpass_[k + 4];
    }
    const float damping = damping_, inGain = inGain_;
    constexpr V4 kAlt = {1, -1, 1, -1}, kPairs = {1, 1, -1, -1};
    for (i = 0; i < n; ++i) {
        const V4 sLo = load4(rows[i]), sHi = load4(rows[i] + 4);
        lpLo = sLo + damping * (lpLo - sLo);
        lpHi = sHi + damping * (lpHi - sHi);
        V4 lo = lpLo * gainLo, hi = lpHi * gainHi;
        // Fast Walsh-Hadamard transform: three butterfly stages.
        lo = lo * kAlt + __builtin_shuffle(lo, V4i{1, 0, 3, 2});
        hi = hi * kAlt + __builtin_shuffle(hi, V4i{1, 0, 3, 2});
        lo = lo * kPairs + __builtin_shuffle(lo, V4i{2, 3, 0, 1});
        hi = hi * kPairs + __builtin_shuffle(hi, V4i{2, 3, 0, 1});
        const V4 feed = splat4(x[i] * inGain) * kAlt;
        store4(rows[i], (lo + hi) * kNorm + feed);
        store4(rows[i] + 4, (lo - hi) * kNorm + feed);
    }
    for (int k = 0; k < 4; ++k) lowpass_[k] = lpLo[k], lowpass_[k + 4] = lpHi[k];

    // Into the lines, four samples at a time with the lanes turned back into
    // lines. A span that wraps is written in two runs.
    const int first = std::min(n, lineSize_ - w);
    auto write = [&](int from, int to, int at) {
        int j = from;
        for (; j + 4 <= to; j += 4) {
            V4 l0 = load4(rows[j]), l1 = load4(rows[j + 1]), l2 = load4(rows[j + 2]), l3 = load4(rows[j + 3]);
            V4 h0 = load4(rows[j] + 4), h1 = load4(rows[j + 1] + 4), h2 = load4(rows[j + 2] + 4),
               h3 = load4(rows[j + 3] + 4);
            transpose4(l0, l1, l2, l3);
            transpose4(h0, h1, h2, h3);
            const int o = at + j - from;
            store4(dst[0] + o, l0), store4(dst[1] + o, l1), store4(dst[2] + o, l2), store4(dst[3] + o, l3);
            store4(dst[4] + o, h0), store4(dst[5] + o, h1), store4(dst[6] + o, h2), store4(dst[7] + o, h3);
        }
        for (; j < to; ++j)
            for (int k = 0; k < kLines; ++k) dst[k][at + j - from] = rows[j][k];
    };
    write(0, first, w);
    write(first, n, 0);
    if (w < kSpan || n > first)
        for (int k = 0; k < kLines; ++k) copySamples(dst[k] + lineSize_, dst[k], kSpan);
    writePos_ = (w + n) & mask;

    // Wet and dry.
    float* outL = ch[0];
    float* outR = nch > 1 ? ch[1] : nullptr;
    if (!tank_.ramping() && !mixRamp_.ramping()) {
        const float tank = tank_.current(), m = mixRamp_.current();
        if (outR) {
            for (int i = 0; i < n; ++i) {
                const float wl = (tailL[i] + erL[i]) * tank, wr = (tailR[i] + erR[i]) * tank;
                const float dl = inL[i], dr = inR[i];
                outL[i] = (1.0f - m) * dl + m * wl;
                outR[i] = (1.0f - m) * dr + m * wr;
            }
        } else {
            for (int i = 0; i < n; ++i) {
                const float wl = (tailL[i] + erL[i]) * tank, wr = (tailR[i] + erR[i]) * tank;
                outL[i] = (1.0f - m) * inL[i] + m * 0.5f * (wl + wr);
            }
        }
        return;
    }
    float tank[kSpan], m[kSpan];
    tank_.fill(tank, n);
    mixRamp_.fill(m, n);
    for (int i = 0; i < n; ++i) {
        const float wl = (tailL[i] + erL[i]) * tank[i], wr = (tailR[i] + erR[i]) * tank[i];
        if (outR) {
            const float dl = inL[i], dr = inR[i];
            outL[i] = (1.0f - m[i]) * dl + m[i] * wl;
            outR[i] = (1.0f - m[i]) * dr + m[i] * wr;
        } else {
            outL[i] = (1.0f - m[i]) * inL[i] + m[i] * 0.5f * (wl + wr);
        }
    }
}

} // namespace vellor::dsp
