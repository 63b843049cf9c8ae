#include "platform/audio/dsp/Delay.h"

#include "platform/audio/dsp/Simd.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vellor::dsp {

namespace {
constexpr double kTapFadeSeconds = 0.03;
constexpr double kMixSeconds = 0.02;
constexpr float kLoopLimit = 4.0f; // keeps a 100 % loop fed with sound bounded

// A settled run of both channels: one tap, steady gains, and a tap that
// reads no further than the run has written before it. Only the loop's
// low-pass goes sample by sample; its outputs over a few samples follow from
// their taps and the output before them, so the runs go several samples at
// a time.
struct StereoRun {
    const float* tap[2];
    float* dst[2];
    float* io[2];
    float lp[2]; // the low-passes' last outputs, in and out
    int n;
    float a, g, m; // low-pass coefficient, feedback and wet gains
};

// Eight-lane moves for the wide loop, one instruction each (built for the
// wide path only).
#if defined(__x86_64__)
// Lanes moved up by `k` within each half, zeros coming in.
template <int k>
VELLOR_WIDE [[gnu::always_inline]] inline V8 shiftHalvesUp(V8 v) noexcept {
    return _mm256_castsi256_ps(_mm256_bslli_epi128(_mm256_castps_si256(v), 4 * k));
}
// The fourth lane in every lane (the lower half is multiplied by zeros
// where it is used).
VELLOR_WIDE [[gnu::always_inline]] inline V8 lane3Up(V8 v) noexcept {
    return _mm256_permutevar8x32_ps(v, _mm256_set1_epi32(3));
}
// The last lane in every lane.
VELLOR_WIDE [[gnu::always_inline]] inline V8 lane7(V8 v) noexcept { return _mm256_permutevar8x32_ps(v, _mm256_set1_epi32(7)); }
VELLOR_WIDE [[gnu::always_inline]] inline V8 clampLoop(V8 v) noexcept {
    return _mm256_min_ps(_mm256_max_ps(v, _mm256_set1_ps(-kLoopLimit)), _mm256_set1_ps(kLoopLimit));
}
#else
template <int k>
[[gnu::always_inline]] inline V8 shiftHalvesUp(V8 v) noexcept {
    if constexpr (k == 1) return __builtin_shufflevector(v, V8{}, 8, 0, 1, 2, 8, 4, 5, 6);
    else return __builtin_shufflevector(v, V8{}, 8, 8, 0, 1, 8, 8, 4, 5);
}
[[gnu::always_inline]] inline V8 lane3Up(V8 v) noexcept { return __builtin_shufflevector(v, v, 3, 3, 3, 3, 3, 3, 3, 3); }
[[gnu::always_inline]] inline V8 lane7(V8 v) noexcept { return __builtin_shufflevector(v, v, 7, 7, 7, 7, 7, 7, 7, 7); }
[[gnu::always_inline]] inline V8 clampLoop(V8 v) noexcept { return min8(max8(v, splat8(-kLoopLimit)), splat8(kLoopLimit)); }
#endif

// Eight samples of the loop's low-pass: the taps low-passed as if from
// silence (a running sum in three moves), plus the decay of the output
// before them (`prev`, its last lane).
VELLOR_WIDE [[gnu::always_inline]] inline V8 lowpass8(const float* tap, V8 prev, float a, float c1, float c2, V8 carry,
                                                     V8 decay) noexcept {
    V8 u = a * load8(tap);
    u += c1 * shiftHalvesUp<1>(u);
    u += c2 * shiftHalvesUp<2>(u);
    u += carry * lane3Up(u);
    return u + lane7(prev) * decay;
}

// The samples from `k` on one at a time, and the low-passes' states back.
[[gnu::always_inline]] inline void stereoTail(StereoRun& w, int k, float sl, float sr) noexcept {
    const float a = w.a, g = w.g, m = w.m;
    const float* const tapL = w.tap[0];
    const float* const tapR = w.tap[1];
    const int n = w.n;
    for (; k < n; ++k) {
        sl += a * (tapL[k] - sl);
        sr += a * (tapR[k] - sr);
        const float inL = w.io[0][k], inR = w.io[1][k];
        w.dst[0][k] = std::clamp(inL + g * sl, -kLoopLimit, kLoopLimit);
        w.dst[1][k] = std::clamp(inR + g * sr, -kLoopLimit, kLoopLimit);
        w.io[0][k] = (1.0f - m) * inL + m * sl;
        w.io[1][k] = (1.0f - m) * inR + m * sr;
    }
    w.lp[0] = sl;
    w.lp[1] = sr;
}

VELLOR_WIDE void stereoRunWide(StereoRun& w) noexcept {
    const float a = w.a, g = w.g, m = w.m;
    float sl = w.lp[0], sr = w.lp[1];
    const float* const tapL = w.tap[0];
    const float* const tapR = w.tap[1];
    float* const dstL = w.dst[0];
    float* const dstR = w.dst[1];
    float* const ioL = w.io[0];
    float* const ioR = w.io[1];
    const int n = w.n;
    int k = 0;
    if (n >= 8) {
        const float c1 = 1.0f - a, c2 = c1 * c1, c3 = c2 * c1, c4 = c2 * c2;
        const V8 decay = {c1, c2, c3, c4, c4 * c1, c4 * c2, c4 * c3, c4 * c4};
        const V8 carry = {0, 0, 0, 0, c1, c2, c3, c4};
        V8 yl = splat8(sl), yr = splat8(sr);
        for (; k + 8 <= n; k += 8) {
            yl = lowpass8(tapL + k, yl, a, c1, c2, carry, decay);
            yr = lowpass8(tapR + k, yr, a, c1, c2, carry, decay);
            const V8 inL = load8(ioL + k), inR = load8(ioR + k);
            store8(dstL + k, clampLoop(inL + g * yl));
            store8(dstR + k, clampLoop(inR + g * yr));
            store8(ioL + k, inL + m * (yl - inL));
            store8(ioR + k, inR + m * (yr - inR));
        }
        sl = yl[7];
        sr = yr[7];
    }
    stereoTail(w, k, sl, sr);
}

void stereoRunBase(StereoRun& w) noexcept {
    const float a = w.a, g = w.g, m = w.m;
    const int n = w.n;
    float sl = w.lp[0], sr = w.lp[1];
    int k = 0;
    if (n >= 4) {
        // Four samples at a time: the low-pass's outputs follow from the
        // four taps and the output before them.
        const float c1 = 1.0f - a, c2 = c1 * c1, c3 = c2 * c1, c4 = c3 * c1;
        const V4 h0 = a * V4{1.0f, c1, c2, c3}, h1 = a * V4{0.0f, 1.0f, c1, c2};
        const V4 h2 = a * V4{0.0f, 0.0f, 1.0f, c1}, h3 = V4{0.0f, 0.0f, 0.0f, a};
        const V4 gs = {c1, c2, c3, c4};
        V4 yl = V4{} + sl, yr = V4{} + sr;
        auto lowpass = [&](const float* tap, V4 prev) {
            const V4 t = load4(tap);
            return ((lane4<0>(t) * h0 + lane4<1>(t) * h1) + (lane4<2>(t) * h2 + lane4<3>(t) * h3)) +
                   lane4<3>(prev) * gs;
        };
        auto out = [&](V4 y, float* dst, float* io) {
            const V4 in = load4(io);
            store4(dst, min4(max4(in + g * y, splat4(-kLoopLimit)), splat4(kLoopLimit)));
            store4(io, (1.0f - m) * in + m * y);
        };
        for (; k + 4 <= n; k += 4) {
            yl = lowpass(w.tap[0] + k, yl);
            yr = lowpass(w.tap[1] + k, yr);
            out(yl, w.dst[0] + k, w.io[0] + k);
            out(yr, w.dst[1] + k, w.io[1] + k);
        }
        sl = yl[3];
        sr = yr[3];
    }
    stereoTail(w, k, sl, sr);
}
} // namespace

void Delay::setDelayTime(double seconds) noexcept {
    if (std::isnan(seconds)) seconds = 0.0;
    store(time_, std::clamp(seconds, 0.0, kMaxDelaySeconds));
}
void Delay::setFeedback(float percent) noexcept {
    if (std::isnan(percent)) percent = 0.0f;
    store(feedback_, std::clamp(percent, -100.0f, 100.0f));
}
void Delay::setLowPassCutoff(float hz) noexcept {
    if (std::isnan(hz)) hz = 15000.0f;
    store(cutoff_, std::clamp(hz, 10.0f, 96000.0f));
}
void Delay::setWetDryMix(float percent) noexcept {
    if (std::isnan(percent)) percent = 0.0f;
    store(mix_, std::clamp(percent, 0.0f, 100.0f));
}

void Delay::prepare(double sampleRate, int maxFrames) {
    sampleRate_ = sampleRate > 0 ? sampleRate : 44100.0;
    maxFrames_ = std::max(1, maxFrames);
    wide_ = wideSimd();
    size_ = static_cast<int>(kMaxDelaySeconds * sampleRate_) + 4;
    buffer_.assign(static_cast<size_t>(kMaxChannels) * size_, 0.0f);
    xfade_.setLength(static_cast<int>(kTapFadeSeconds * sampleRate_));
    mixRamp_.setLength(static_cast<int>(kMixSeconds * sampleRate_));
    feedbackRamp_.setLength(static_cast<int>(kMixSeconds * sampleRate_));
    loopCoeff_.forget();
    reset();
}

void Delay::reset() noexcept {
    clearLines();
    startup_ = true;
}

void Delay::clearLines() noexcept {
    std::fill(buffer_.begin(), buffer_.end(), 0.0f);
    lowpass_.fill(0.0f);
    dirty_ = false;
}

int Delay::delayFrames() const noexcept {
    const double frames = std::round(load(time_) * sampleRate_);
    return std::clamp(static_cast<int>(frames), 1, size_ - 1);
}

void Delay::process(float* const* channels, int numChannels, int frames) noexcept {
    if (frames <= 0 || numChannels <= 0 || maxFrames_ == 0) return;
    const float mix = load(mix_) * 0.01f;
    const float fb = load(feedback_) * 0.01f;
    const int wanted = delayFrames();
    if (startup_ || !dirty_) {
        // Nothing in the lines: take the settings as they are.
        if (startup_) mixRamp_.snap(mix);
        feedbackRamp_.snap(fb);
        tapA_ = tapB_ = wanted;
        xfade_.snap(0.0f);
        startup_ = false;
    }
    mixRamp_.setTarget(mix);
    if (!mixRamp_.ramping() && mixRamp_.current() == 0.0f) {
        if (dirty_) clearLines();
        return;
    }
    dirty_ = true;
    DenormalGuard guard;
    feedbackRamp_.setTarget(fb);
    const float a = loopCoeff_(load(cutoff_), [this](float hz) {
        return 1.0f - static_cast<float>(std::exp(-2.0 * kPi * std::min<double>(hz, 0.49 * sampleRate_) / sampleRate_));
    });
    const int nch = std::min(numChannels, kMaxChannels);
    float* lines[kMaxChannels] = {buffer_.data(), buffer_.data() + size_};

    // Locals: the lines are floats, so members would be reloaded after
    // every store.
    float lp[kMaxChannels] = {lowpass_[0], lowpass_[1]};
    int writePos = writePos_;
    const int size = size_;
    // Positions on the lines, which are `size` long: from up to one length
    // before the start to one length past it.
    auto wrap = [size](int p) { return p < 0 ? p + size : (p >= size ? p - size : p); };
    for (int i = 0; i < frames;) {
        if (!xfade_.ramping() && xfade_.current() == 0.0f && wanted == tapA_ && !feedbackRamp_.ramping() &&
            !mixRamp_.ramping()) {
            // Settled: one tap, steady gains. A run that reads no further
            // than it has written before it goes sample by sample only
            // through the loop's low-pass.
            const int ra = wrap(writePos - tapA_);
            const int n = std::min({frames - i, tapA_, size - ra, size - writePos});
            const float g = feedbackRamp_.current(), m = mixRamp_.current();
            if (nch == 2) {
                StereoRun w{{lines[0] + ra, lines[1] + ra},
                            {lines[0] + writePos, lines[1] + writePos},
                            {channels[0] + i, channels[1] + i},
                            {lp[0], lp[1]},
                            n, a, g, m};
                wide_ ? stereoRunWide(w) : stereoRunBase(w);
                lp[0] = w.lp[0];
                lp[1] = w.lp[1];
                writePos = wrap(writePos + n);
                i += n;
                continue;
            }
            for (int c = 0; c < nch; ++c) {
                const float* tap = lines[c] + ra;
                float* dst = lines[c] + writePos;
                float* io = channels[c] + i;
                float state = lp[c];
                for (int k = 0; k < n; ++k) {
                    state += a * (tap[k] - state);
                    const float in = io[k];
                    dst[k] = std::clamp(in + g * state, -kLoopLimit, kLoopLimit);
                    io[k] = (1.0f - m) * in + m * state;
                }
                lp[c] = state;
            }
            writePos = wrap(writePos + n);
            i += n;
            continue;
        }
        if (!xfade_.ramping()) {
            if (xfade_.current() == 1.0f) {
                tapA_ = tapB_;
                xfade_.snap(0.0f);
            }
            if (wanted != tapA_) {
                tapB_ = wanted;
                xfade_.setTarget(1.0f);
            }
        }
        const float x = xfade_.next();
        const float g = feedbackRamp_.next();
        const float m = mixRamp_.next();
        const int ra = wrap(writePos - tapA_);
        const int rb = wrap(writePos - tapB_);
        for (int c = 0; c < nch; ++c) {
            float* line = lines[c];
            const float tap = line[ra] + x * (line[rb] - line[ra]);
            lp[c] += a * (tap - lp[c]);
            const float echo = lp[c];
            const float in = channels[c][i];
            line[writePos] = std::clamp(in + g * echo, -kLoopLimit, kLoopLimit);
            channels[c][i] = (1.0f - m) * in + m * echo;
        }
        writePos = wrap(writePos + 1);
        ++i;
    }
    writePos_ = writePos;
    lowpass_[0] = lp[0];
    lowpass_[1] = lp[1];
}

} // namespace vellor::dsp
