#include "platform/audio/dsp/Reverb.h"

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

using V8 = float __attribute__((vector_size(32)));
using V8i = int __attribute__((vector_size(32)));
constexpr V8 kSign1 = {1, -1, 1, -1, 1, -1, 1, -1};
constexpr V8 kSign2 = {1, 1, -1, -1, 1, 1, -1, -1};
constexpr V8 kSign4 = {1, 1, 1, 1, -1, -1, -1, -1};

int pow2AtLeast(int n) {
    int p = 1;
    while (p < n) p <<= 1;
    return p;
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
    lineSize_ = pow2AtLeast(static_cast<int>(kLineMs.back() * 1e-3 * kMaxSize * sampleRate_) + 2);
    lineMask_ = lineSize_ - 1;
    lines_.assign(static_cast<size_t>(kLines) * lineSize_, 0.0f); // interleaved: frame-major, eight lines a frame
    preSize_ = pow2AtLeast(static_cast<int>((kMaxPreDelay + kTapMs.back() * 1e-3 * kMaxSize) * sampleRate_) + 2);
    preMask_ = preSize_ - 1;
    pre_.assign(static_cast<size_t>(preSize_), 0.0f);
    diffSize_ = pow2AtLeast(static_cast<int>(kDiffMs[2] * 1e-3 * kMaxSize * sampleRate_) + 2);
    diffMask_ = diffSize_ - 1;
    diff_.assign(static_cast<size_t>(kDiffusers) * diffSize_, 0.0f);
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
    const int nch = std::min(numChannels, kMaxChannels);
    for (int done = 0; done < frames; done += maxFrames_) {
        const int n = std::min(maxFrames_, frames - done);
        float* ch[kMaxChannels] = {channels[0] + done, nch > 1 ? channels[1] + done : nullptr};
        processChunk(ch, nch, n);
    }
}

void Reverb::processChunk(float* const* ch, int nch, int frames) noexcept {
    dirty_ = true;
    float* const lines = lines_.data();
    float* const pre = pre_.data();
    float* const diff = diff_.data();
    constexpr float kNorm = 0.35355339f; // 1/sqrt(8): orthonormal mixing
    // Work on local copies: the buffers are floats too, so the compiler
    // could not keep members in registers across the stores.
    int prePos = prePos_, diffPos = diffPos_, writePos = writePos_;
    const int preMask = preMask_, diffMask = diffMask_, lineMask = lineMask_, preLen = preLen_;
    const size_t diffSize = static_cast<size_t>(diffSize_);
    const std::array<int, kLines> len = lineLen_;
    V8 gain, lp;
    for (int k = 0; k < kLines; ++k) gain[k] = lineGain_[k], lp[k] = lowpass_[k];
    const std::array<int, kTaps> tapLen = tapLen_;
    const std::array<float, kTaps> tapGain = tapGain_;
    const std::array<int, kDiffusers> diffLen = diffLen_;
    const float damping = damping_, diffGain = diffGain_, inGain = inGain_;
    for (int i = 0; i < frames; ++i) {
        if (!tank_.ramping() && tank_.current() == 0.0f) {
            // Faded out for a new voicing: rebuild, fade back in, and go on
            // with the new settings.
            prePos_ = prePos, diffPos_ = diffPos, writePos_ = writePos;
            clearTank();
            dirty_ = true;
            configure(load(preset_));
            tank_.setTarget(1.0f);
            processChunkTail(ch, nch, frames, i);
            return;
        }
        const float inL = ch[0][i];
        const float inR = nch > 1 ? ch[1][i] : inL;

        // Pre-delay and early reflections.
        pre[prePos] = 0.5f * (inL + inR);
        const float delayed = pre[(prePos - preLen) & preMask];
        float erL = 0.0f, erR = 0.0f;
        for (int t = 0; t < kTaps; t += 2) {
            erL += tapGain[t] * pre[(prePos - tapLen[t]) & preMask];
            erR += tapGain[t + 1] * pre[(prePos - tapLen[t + 1]) & preMask];
        }
        prePos = (prePos + 1) & preMask;

        // Input diffusion: a series of all-passes smears the attack.
        float x = delayed;
        for (int d = 0; d < kDiffusers; ++d) {
            float* buf = diff + static_cast<size_t>(d) * diffSize;
            const float z = buf[(diffPos - diffLen[d]) & diffMask];
            const float v = x + diffGain * z;
            buf[diffPos] = v;
            x = z - diffGain * v;
        }
        diffPos = (diffPos + 1) & diffMask;

        // Feedback delay network, the eight lines as one vector.
        V8 s;
        for (int k = 0; k < kLines; ++k)
            s[k] = lines[static_cast<size_t>((writePos - len[k]) & lineMask) * kLines + static_cast<size_t>(k)];
        lp = s + damping * (lp - s);
        V8 v = lp * gain;
        // Fast Walsh-Hadamard transform: three butterfly stages.
        v = __builtin_shuffle(v, V8i{0, 0, 2, 2, 4, 4, 6, 6}) + __builtin_shuffle(v, V8i{1, 1, 3, 3, 5, 5, 7, 7}) * kSign1;
        v = __builtin_shuffle(v, V8i{0, 1, 0, 1, 4, 5, 4, 5}) + __builtin_shuffle(v, V8i{2, 3, 2, 3, 6, 7, 6, 7}) * kSign2;
        v = __builtin_shuffle(v, V8i{0, 1, 2, 3, 0, 1, 2, 3}) + __builtin_shuffle(v, V8i{4, 5, 6, 7, 4, 5, 6, 7}) * kSign4;
        const V8 written = v * kNorm + (x * inGain) * kSign1;
        std::memcpy(lines + static_cast<size_t>(writePos) * kLines, &written, sizeof written);
        writePos = (writePos + 1) & lineMask;

        // The damping takes about 3.5 dB off a broadband tail; the output
        // gain puts the wet level back near the dry one.
        constexpr float kOut = kNorm * 1.5f;
        const V8 sl = s * kSign1, sr = s * kSign2;
        const float tailL = ((sl[0] + sl[1]) + (sl[2] + sl[3]) + (sl[4] + sl[5]) + (sl[6] + sl[7])) * kOut;
        const float tailR = ((sr[0] + sr[1]) + (sr[2] + sr[3]) + (sr[4] + sr[5]) + (sr[6] + sr[7])) * kOut;
        const float tank = tank_.next();
        const float wetL = (tailL + erL) * tank;
        const float wetR = (tailR + erR) * tank;
        const float m = mixRamp_.next();
        if (nch > 1) {
            ch[0][i] = (1.0f - m) * inL + m * wetL;
            ch[1][i] = (1.0f - m) * inR + m * wetR;
        } else {
            ch[0][i] = (1.0f - m) * inL + m * 0.5f * (wetL + wetR);
        }
    }
    prePos_ = prePos, diffPos_ = diffPos, writePos_ = writePos;
    for (int k = 0; k < kLines; ++k) lowpass_[k] = lp[k];
}

void Reverb::processChunkTail(float* const* ch, int nch, int frames, int from) noexcept {
    float* rest[kMaxChannels] = {ch[0] + from, nch > 1 ? ch[1] + from : nullptr};
    processChunk(rest, nch, frames - from);
}

} // namespace vellor::dsp
