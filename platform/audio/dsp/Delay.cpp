#include "platform/audio/dsp/Delay.h"

#include "platform/audio/dsp/Simd.h"

#include <algorithm>
#include <cmath>

namespace vellor::dsp {

namespace {
constexpr double kTapFadeSeconds = 0.03;
constexpr double kMixSeconds = 0.02;
constexpr float kLoopLimit = 4.0f; // keeps a 100 % loop fed with sound bounded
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
    int need = static_cast<int>(kMaxDelaySeconds * sampleRate_) + 4;
    size_ = 1;
    while (size_ < need) size_ <<= 1;
    mask_ = size_ - 1;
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
    const int mask = mask_;
    for (int i = 0; i < frames;) {
        if (!xfade_.ramping() && xfade_.current() == 0.0f && wanted == tapA_ && !feedbackRamp_.ramping() &&
            !mixRamp_.ramping()) {
            // Settled: one tap, steady gains. A run that reads no further
            // than it has written before it goes sample by sample only
            // through the loop's low-pass.
            const int ra = (writePos - tapA_) & mask;
            const int n = std::min({frames - i, tapA_, size_ - ra, size_ - writePos});
            const float g = feedbackRamp_.current(), m = mixRamp_.current();
            if (nch == 2) {
                // Both channels in one loop: their low-passes overlap.
                const float* tapL = lines[0] + ra;
                const float* tapR = lines[1] + ra;
                float* dstL = lines[0] + writePos;
                float* dstR = lines[1] + writePos;
                float* ioL = channels[0] + i;
                float* ioR = channels[1] + i;
                float sl = lp[0], sr = lp[1];
                int k = 0;
                if (n >= 4) {
                    // Four samples at a time: the low-pass's outputs follow
                    // from the four taps and the output before them.
                    const float c1 = 1.0f - a, c2 = c1 * c1, c3 = c2 * c1, c4 = c3 * c1;
                    const V4 h0 = a * V4{1.0f, c1, c2, c3}, h1 = a * V4{0.0f, 1.0f, c1, c2};
                    const V4 h2 = a * V4{0.0f, 0.0f, 1.0f, c1}, h3 = V4{0.0f, 0.0f, 0.0f, a};
                    const V4 gs = {c1, c2, c3, c4};
                    V4 yl = V4{} + sl, yr = V4{} + sr;
                    auto run = [&](const float* tap, V4 prev) {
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
                        yl = run(tapL + k, yl);
                        yr = run(tapR + k, yr);
                        out(yl, dstL + k, ioL + k);
                        out(yr, dstR + k, ioR + k);
                    }
                    sl = yl[3];
                    sr = yr[3];
                }
                for (; k < n; ++k) {
                    sl += a * (tapL[k] - sl);
                    sr += a * (tapR[k] - sr);
                    const float inL = ioL[k], inR = ioR[k];
                    dstL[k] = std::clamp(inL + g * sl, -kLoopLimit, kLoopLimit);
                    dstR[k] = std::clamp(inR + g * sr, -kLoopLimit, kLoopLimit);
                    ioL[k] = (1.0f - m) * inL + m * sl;
                    ioR[k] = (1.0f - m) * inR + m * sr;
                }
                lp[0] = sl;
                lp[1] = sr;
                writePos = (writePos + n) & mask;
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
            writePos = (writePos + n) & mask;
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
        const int ra = (writePos - tapA_) & mask;
        const int rb = (writePos - tapB_) & mask;
        for (int c = 0; c < nch; ++c) {
            float* line = lines[c];
            const float tap = line[ra] + x * (line[rb] - line[ra]);
            lp[c] += a * (tap - lp[c]);
            const float echo = lp[c];
            const float in = channels[c][i];
            line[writePos] = std::clamp(in + g * echo, -kLoopLimit, kLoopLimit);
            channels[c][i] = (1.0f - m) * in + m * echo;
        }
        writePos = (writePos + 1) & mask;
        ++i;
    }
    writePos_ = writePos;
    lowpass_[0] = lp[0];
    lowpass_[1] = lp[1];
}

} // namespace vellor::dsp
