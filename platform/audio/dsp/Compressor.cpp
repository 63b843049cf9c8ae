#include "platform/audio/dsp/Compressor.h"

#include "platform/audio/dsp/Simd.h"

#include <algorithm>
#include <cmath>

namespace vellor::dsp {

namespace {
constexpr float kDbPerLog2 = 6.0205999f; // 20 * log10(2)
constexpr double kFadeSeconds = 0.01;

float clampFinite(float v, float lo, float hi, float fallback) noexcept {
    if (std::isnan(v)) return fallback;
    return std::clamp(v, lo, hi);
}

// Reduction (dB, >= 0) of the soft-knee static curve for a level over the
// threshold by `over` dB.
inline float curve(float over, float knee, float slope) noexcept {
    const float twice = 2.0f * over;
    if (twice <= -knee) return 0.0f;
    if (twice < knee) {
        const float t = over + 0.5f * knee;
        return slope * t * t / (2.0f * knee);
    }
    return slope * over;
}

// The curve for four levels at once, the same arithmetic as curve().
inline V4 curve(V4 over, float knee, float slope) noexcept {
    const V4 twice = 2.0f * over;
    const V4 t = over + 0.5f * knee;
    const V4 inKnee = slope * t * t / (2.0f * knee);
    const V4 y = twice < knee ? inKnee : slope * over;
    return twice <= -knee ? V4{} : y;
}

// The largest magnitude in two runs of samples (four lanes at a time).
[[gnu::always_inline]] inline float peakOf(const float* a, const float* b, int n) noexcept {
    V4 m = {};
    int i = 0;
    for (; i + 4 <= n; i += 4) m = max4(max4(m, abs4(load4(a + i))), abs4(load4(b + i)));
    float peak = hmax4(m);
    for (; i < n; ++i) peak = std::max(peak, std::max(std::fabs(a[i]), std::fabs(b[i])));
    return peak;
}

// The level detector works in steps of eight frames: the level is the peak
// of each step and the gain is computed once per step, then interpolated
// sample by sample; the curve and the logarithms cost an eighth of a
// per-sample loop.
constexpr int kStep = 8;

// The magnitudes of one step of both runs folded to four lanes. (The base
// build works on halves: eight-lane vectors would pass through memory there.)
template <int wide>
[[gnu::always_inline]] inline V4 stepPeak4(const float* a, const float* b) noexcept {
    if constexpr (wide) {
        const V8 m = max8(abs8(load8(a)), abs8(load8(b)));
        return max4(low4(m), high4(m));
    } else {
        return max4(max4(abs4(load4(a)), abs4(load4(b))), max4(abs4(load4(a + 4)), abs4(load4(b + 4))));
    }
}

// One run of frames through the detector and the gain.
struct Run {
    float* l;
    float* r; // the left channel again for mono
    bool stereo;
    int frames;
    float threshold, knee, slope;
    float aA, aR, aA8, aR8; // attack and release per sample and per step
    float* lv;              // room for the steps' levels, rounded up to four
    Ramp* makeup;
    float e1, e, g; // peak-held and smoothed reduction (dB), last gain
};

// Returns false when the run is quiet and no reduction is pending: then
// nothing was done and the gain is the make-up alone.
template <int wide>
[[gnu::always_inline]] inline bool compress(Run& w) noexcept {
    float* const l = w.l;
    float* const r = w.r;
    float* const lv = w.lv;
    const int frames = w.frames;
    const int full = frames / kStep;
    const int steps = (frames + kStep - 1) / kStep;
    const int padded = (steps + 3) & ~3;

    // The steps' peaks, four steps at a time; the run's peak is the largest.
    int s = 0;
    for (; s + 4 <= full; s += 4) {
        const int at = s * kStep;
        V4 p0 = stepPeak4<wide>(l + at, r + at), p1 = stepPeak4<wide>(l + at + 8, r + at + 8);
        V4 p2 = stepPeak4<wide>(l + at + 16, r + at + 16), p3 = stepPeak4<wide>(l + at + 24, r + at + 24);
        transpose4(p0, p1, p2, p3);
        store4(lv + s, max4(max4(p0, p1), max4(p2, p3)));
    }
    for (; s < full; ++s) lv[s] = hmax4(stepPeak4<wide>(l + s * kStep, r + s * kStep));
    if (full < steps) lv[full] = peakOf(l + full * kStep, r + full * kStep, frames - full * kStep);
    for (s = steps; s < padded; ++s) lv[s] = 0.0f;
    V4 m = {};
    for (s = 0; s < padded; s += 4) m = max4(m, load4(lv + s));
    const float peak = hmax4(m);
    const bool quiet = peak <= 0.0f || kDbPerLog2 * fastLog2(peak) < w.threshold - 0.5f * w.knee;
    if (quiet && w.e1 < 1e-4f && w.e < 1e-4f) return false;

    // The steps' targets and gains run four steps at a time; only the
    // attack and release go step by step.
    for (s = 0; s < padded; s += 4)
        store4(lv + s, curve(kDbPerLog2 * fastLog2(load4(lv + s) + 1e-20f) - w.threshold, w.knee, w.slope));
    float e1 = w.e1, e = w.e;
    {
        const float aR8 = w.aR8, aA8 = w.aA8, cR8 = 1.0f - aR8, cA8 = 1.0f - aA8;
        for (s = 0; s < full; ++s) {
            const float target = lv[s];
            e1 = std::max(target, aR8 * e1 + cR8 * target);
            e = aA8 * e + cA8 * e1;
            lv[s] = -e * (1.0f / kDbPerLog2);
        }
    }
    if (full < steps) {
        const float n = static_cast<float>(frames - full * kStep);
        const float rn = std::pow(w.aR, n), an = std::pow(w.aA, n);
        const float target = lv[full];
        e1 = std::max(target, rn * e1 + (1.0f - rn) * target);
        e = an * e + (1.0f - an) * e1;
        lv[full] = -e * (1.0f / kDbPerLog2);
    }
    w.e1 = e1;
    w.e = e;
    for (s = 0; s < padded; s += 4) store4(lv + s, fastExp2(load4(lv + s)));

    float g = w.g;
    Ramp& makeup = *w.makeup;
    int start = 0;
    if (!makeup.ramping()) {
        const float mk = makeup.current();
        for (s = 0; s < full; ++s, start += kStep) {
            const float next = lv[s];
            // Dividing by eight is the same as multiplying by an eighth.
            const float step = (next - g) * (1.0f / kStep);
            if constexpr (wide) {
                const V8 k = (g + step * V8{1, 2, 3, 4, 5, 6, 7, 8}) * mk;
                store8(l + start, load8(l + start) * k);
                if (w.stereo) store8(r + start, load8(r + start) * k);
            } else {
                const V4 k1 = (g + step * V4{1, 2, 3, 4}) * mk, k2 = (g + step * V4{5, 6, 7, 8}) * mk;
                store4(l + start, load4(l + start) * k1);
                store4(l + start + 4, load4(l + start + 4) * k2);
                if (w.stereo) {
                    store4(r + start, load4(r + start) * k1);
                    store4(r + start + 4, load4(r + start + 4) * k2);
                }
            }
            g = next;
        }
    }
    // The last, short step (every step while the make-up gain glides).
    for (; start < frames; start += kStep) {
        const int n = std::min(kStep, frames - start);
        const float next = lv[start / kStep];
        const float step = n == kStep ? (next - g) * (1.0f / kStep) : (next - g) / static_cast<float>(n);
        for (int k = 0; k < n; ++k) {
            const float gi = (g + step * static_cast<float>(k + 1)) * makeup.next();
            l[start + k] *= gi;
            if (w.stereo) r[start + k] *= gi;
        }
        g = next;
    }
    w.g = g;
    return true;
}

VELLOR_WIDE bool compressWide(Run& w) noexcept { return compress<1>(w); }
bool compressBase(Run& w) noexcept { return compress<0>(w); }
} // namespace

void Compressor::setThreshold(float db) noexcept { store(threshold_, clampFinite(db, kMinThreshold, kMaxThreshold, -20.0f)); }
void Compressor::setHeadRoom(float db) noexcept { store(headRoom_, clampFinite(db, kMinHeadRoom, kMaxHeadRoom, 5.0f)); }
void Compressor::setAttack(float s) noexcept { store(attack_, clampFinite(s, kMinAttack, kMaxAttack, 0.001f)); }
void Compressor::setRelease(float s) noexcept { store(release_, clampFinite(s, kMinRelease, kMaxRelease, 0.05f)); }
void Compressor::setMasterGain(float db) noexcept {
    store(masterGain_, clampFinite(db, kMinMasterGain, kMaxMasterGain, 0.0f));
}
void Compressor::setRatio(float r) noexcept {
    if (std::isnan(r) || r < 1.0f) r = 1.0f;
    store(ratio_, r);
}

float Compressor::staticReductionDb(float levelDb) const noexcept {
    const float r = load(ratio_);
    const float slope = 1.0f - (std::isinf(r) ? 0.0f : 1.0f / r);
    return curve(levelDb - load(threshold_), load(headRoom_), slope);
}

void Compressor::prepare(double sampleRate, int maxFrames) {
    sampleRate_ = sampleRate > 0 ? sampleRate : 44100.0;
    maxFrames_ = std::max(1, maxFrames);
    wide_ = wideSimd();
    dry_.prepare(maxFrames_);
    levels_.assign(static_cast<size_t>(maxFrames_ / 8 + 8), 0.0f);
    const int fade = static_cast<int>(kFadeSeconds * sampleRate_);
    unit_.setLength(fade);
    makeup_.setLength(fade);
    attackCoeff_.forget();
    releaseCoeff_.forget();
    reset();
}

void Compressor::reset() noexcept {
    env1_ = env_ = 0.0f;
    lastGain_ = 1.0f;
    startup_ = true;
    gainReduction_.store(0.0f, std::memory_order_relaxed);
}

void Compressor::process(float* const* channels, int numChannels, int frames) noexcept {
    if (frames <= 0 || numChannels <= 0 || maxFrames_ == 0) return;
    const bool bypassed = load(bypass_);
    if (startup_) {
        unit_.snap(bypassed ? 0.0f : 1.0f);
        makeup_.snap(makeupGain_(load(masterGain_), dbToGain));
        startup_ = false;
    }
    unit_.setTarget(bypassed ? 0.0f : 1.0f);
    if (!unit_.ramping() && unit_.current() == 0.0f) {
        if (!idle_) {
            env1_ = env_ = 0.0f;
            lastGain_ = 1.0f;
            gainReduction_.store(0.0f, std::memory_order_relaxed);
            idle_ = true;
        }
        return;
    }
    idle_ = false;
    DenormalGuard guard;
    forEachChunk(channels, numChannels, frames, maxFrames_,
                 [this](float* const* ch, int nch, int n) { processChunk(ch, nch, n); });
    gainReduction_.store(env_, std::memory_order_relaxed);
}

void Compressor::processChunk(float* const* ch, int nch, int frames) noexcept {
    const float r = load(ratio_);
    auto smoothing = [this](float seconds) {
        const float a = onePoleCoeff(seconds, sampleRate_);
        return Smoothing{a, std::pow(a, static_cast<float>(kStep))};
    };
    const Smoothing attack = attackCoeff_(load(attack_), smoothing);
    const Smoothing release = releaseCoeff_(load(release_), smoothing);
    makeup_.setTarget(makeupGain_(load(masterGain_), dbToGain));

    const bool unitRamp = unit_.ramping();
    if (unitRamp) dry_.keep(ch, nch, frames);

    Run w;
    w.l = ch[0];
    w.r = nch > 1 ? ch[1] : ch[0];
    w.stereo = nch > 1;
    w.frames = frames;
    w.threshold = load(threshold_);
    w.knee = load(headRoom_);
    w.slope = 1.0f - (std::isinf(r) ? 0.0f : 1.0f / r);
    w.aA = attack.perSample;
    w.aR = release.perSample;
    w.aA8 = attack.perStep;
    w.aR8 = release.perStep;
    w.lv = levels_.data();
    w.makeup = &makeup_;
    w.e1 = env1_;
    w.e = env_;
    w.g = lastGain_;
    if (wide_ ? compressWide(w) : compressBase(w)) {
        env1_ = w.e1;
        env_ = w.e;
        lastGain_ = w.g;
    } else {
        env1_ = env_ = 0.0f;
        lastGain_ = 1.0f;
        if (makeup_.ramping() || makeup_.current() != 1.0f) {
            for (int i = 0; i < frames; ++i) {
                const float g = makeup_.next();
                for (int c = 0; c < nch; ++c) ch[c][i] *= g;
            }
        }
    }

    if (unitRamp) dry_.blendInto(ch, nch, frames, unit_);
}

} // namespace vellor::dsp
