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
inline float peakOf(const float* a, const float* b, int n) noexcept {
    V4 m = {};
    int i = 0;
    for (; i + 4 <= n; i += 4) m = max4(max4(m, abs4(load4(a + i))), abs4(load4(b + i)));
    float peak = hmax4(m);
    for (; i < n; ++i) peak = std::max(peak, std::max(std::fabs(a[i]), std::fabs(b[i])));
    return peak;
}
// x[0..7] *= g1, g2.
inline void scale(float* x, V4 g1, V4 g2) noexcept {
    store4(x, load4(x) * g1);
    store4(x + 4, load4(x + 4) * g2);
}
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
    const float threshold = load(threshold_);
    const float knee = load(headRoom_);
    const float r = load(ratio_);
    const float slope = 1.0f - (std::isinf(r) ? 0.0f : 1.0f / r);
    constexpr int kStep = 8;
    auto smoothing = [this](float seconds) {
        const float a = onePoleCoeff(seconds, sampleRate_);
        return Smoothing{a, std::pow(a, static_cast<float>(kStep))};
    };
    const Smoothing attack = attackCoeff_(load(attack_), smoothing);
    const Smoothing release = releaseCoeff_(load(release_), smoothing);
    const float aA = attack.perSample, aR = release.perSample;
    makeup_.setTarget(makeupGain_(load(masterGain_), dbToGain));

    const bool unitRamp = unit_.ramping();
    if (unitRamp) dry_.keep(ch, nch, frames);

    float* l = ch[0];
    float* rr = nch > 1 ? ch[1] : ch[0];

    // Quiet block and no reduction pending: the gain is the make-up alone.
    const float peak = peakOf(l, rr, frames);
    const float kneeStart = threshold - 0.5f * knee;
    const bool quiet = peak <= 0.0f || kDbPerLog2 * fastLog2(peak) < kneeStart;
    if (quiet && env1_ < 1e-4f && env_ < 1e-4f) {
        env1_ = env_ = 0.0f;
        lastGain_ = 1.0f;
        if (makeup_.ramping() || makeup_.current() != 1.0f) {
            for (int i = 0; i < frames; ++i) {
                const float g = makeup_.next();
                for (int c = 0; c < nch; ++c) ch[c][i] *= g;
            }
        }
    } else {
        // The level is taken as the peak of each run of kStep frames and the
        // gain computed once per run, then interpolated sample by sample:
        // the curve and the logarithms cost an eighth of a per-sample loop.
        const float aR8 = release.perStep;
        const float aA8 = attack.perStep;
        // The steps' levels, their targets and their gains run four steps
        // at a time; only the attack and release go step by step.
        const int steps = (frames + kStep - 1) / kStep;
        const int padded = (steps + 3) & ~3;
        float* lv = levels_.data();
        for (int s = 0; s < steps; ++s) {
            const int start = s * kStep, n = std::min(kStep, frames - start);
            lv[s] = n == kStep ? peakOf(l + start, rr + start, kStep) : peakOf(l + start, rr + start, n);
        }
        for (int s = steps; s < padded; ++s) lv[s] = 0.0f;
        for (int s = 0; s < padded; s += 4)
            store4(lv + s, curve(kDbPerLog2 * fastLog2(load4(lv + s) + 1e-20f) - threshold, knee, slope));
        float e1 = env1_, e = env_, g = lastGain_;
        for (int s = 0; s < steps; ++s) {
            const int n = std::min(kStep, frames - s * kStep);
            const float target = lv[s];
            const float r = n == kStep ? aR8 : std::pow(aR, static_cast<float>(n));
            const float a = n == kStep ? aA8 : std::pow(aA, static_cast<float>(n));
            e1 = std::max(target, r * e1 + (1.0f - r) * target);
            e = a * e + (1.0f - a) * e1;
            lv[s] = -e * (1.0f / kDbPerLog2);
        }
        for (int s = 0; s < padded; s += 4) store4(lv + s, fastExp2(load4(lv + s)));
        const bool makeupSteady = !makeup_.ramping();
        const float makeup = makeup_.current();
        for (int start = 0; start < frames; start += kStep) {
            const int n = std::min(kStep, frames - start);
            const float next = lv[start / kStep];
            // A full step divides by eight: the same as multiplying by an eighth.
            const float step = n == kStep ? (next - g) * (1.0f / kStep) : (next - g) / static_cast<float>(n);
            if (n == kStep && makeupSteady) {
                constexpr V4 k1 = {1, 2, 3, 4}, k2 = {5, 6, 7, 8};
                const V4 g1 = (g + step * k1) * makeup, g2 = (g + step * k2) * makeup;
                scale(l + start, g1, g2);
                if (nch > 1) scale(rr + start, g1, g2);
            } else {
                for (int k = 0; k < n; ++k) {
                    const float gi = (g + step * static_cast<float>(k + 1)) * makeup_.next();
                    l[start + k] *= gi;
                    if (nch > 1) rr[start + k] *= gi;
                }
            }
            g = next;
        }
        lastGain_ = g;
        env1_ = e1;
        env_ = e;
    }

    if (unitRamp) dry_.blendInto(ch, nch, frames, unit_);
}

} // namespace vellor::dsp
