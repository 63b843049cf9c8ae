#pragma once
// Offline audio helpers for tests: generate signals, run an in-place
// processor over them block by block, and measure levels, tones and timing.
#include "platform/audio/AudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vellor::test {

inline constexpr double kTestRate = 44100.0;

struct Stereo {
    std::vector<float> l, r;
    Stereo() = default;
    explicit Stereo(size_t frames) : l(frames, 0.0f), r(frames, 0.0f) {}
    size_t frames() const { return l.size(); }
};

inline Stereo sine(double freq, double amplitude, size_t frames, double rate = kTestRate) {
    Stereo s(frames);
    for (size_t i = 0; i < frames; ++i) s.l[i] = s.r[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * freq * i / rate));
    return s;
}

// White noise in [-amplitude, amplitude], the same on both channels unless `decorrelated`.
inline Stereo noise(double amplitude, size_t frames, bool decorrelated = false, std::uint32_t seed = 12345) {
    Stereo s(frames);
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed) / 2147483648.0 - 1.0;
    };
    for (size_t i = 0; i < frames; ++i) {
        s.l[i] = static_cast<float>(amplitude * next());
        s.r[i] = decorrelated ? static_cast<float>(amplitude * next()) : s.l[i];
    }
    return s;
}

// Runs the processor over the signal in place, `block` frames at a time.
inline void render(audio::AudioProcessor& p, Stereo& s, int block = 256, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, s.frames());
    for (size_t at = from; at < to; at += static_cast<size_t>(block)) {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), to - at));
        float* ch[2] = {s.l.data() + at, s.r.data() + at};
        p.process(ch, 2, n);
    }
}

// Runs the processor over the whole signal in place, in blocks of `sizes`
// frames taken in turn (the cuts a live render might make).
template <size_t N>
inline void renderInBlocks(audio::AudioProcessor& p, Stereo& s, const int (&sizes)[N]) {
    size_t at = 0;
    for (size_t k = 0; at < s.frames(); ++k) {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(sizes[k % N]), s.frames() - at));
        float* ch[2] = {s.l.data() + at, s.r.data() + at};
        p.process(ch, 2, n);
        at += static_cast<size_t>(n);
    }
}

inline double rms(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, x.size());
    if (to <= from) return 0.0;
    double acc = 0;
    for (size_t i = from; i < to; ++i) acc += static_cast<double>(x[i]) * x[i];
    return std::sqrt(acc / static_cast<double>(to - from));
}

inline double peak(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, x.size());
    double p = 0;
    for (size_t i = from; i < to; ++i) p = std::max(p, static_cast<double>(std::fabs(x[i])));
    return p;
}

inline double toDb(double v) { return 20.0 * std::log10(std::max(v, 1e-12)); }

// Amplitude of the component at `freq` (a Goertzel filter over [from, to)).
inline double toneAmplitude(const std::vector<float>& x, double freq, size_t from, size_t to, double rate = kTestRate) {
    to = std::min(to, x.size());
    const double w = 2.0 * M_PI * freq / rate;
    double re = 0, im = 0;
    for (size_t i = from; i < to; ++i) {
        re += x[i] * std::cos(w * static_cast<double>(i));
        im += x[i] * std::sin(w * static_cast<double>(i));
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(to - from);
}

// Frequency from rising zero crossings (interpolated) over [from, to).
inline double zeroCrossingFrequency(const std::vector<float>& x, size_t from, size_t to, double rate = kTestRate) {
    to = std::min(to, x.size());
    double first = -1, last = -1;
    int count = 0;
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0) first = t;
            else ++count;
            last = t;
        }
    }
    return count > 0 ? rate * count / (last - first) : 0.0;
}

// Largest jump between neighbouring samples over [from, to): a click detector.
inline double maxStep(const std::vector<float>& x, size_t from = 1, size_t to = SIZE_MAX) {
    to = std::min(to, x.size());
    double m = 0;
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i) m = std::max(m, static_cast<double>(std::fabs(x[i] - x[i - 1])));
    return m;
}

// First frame at which the envelope (|x| smoothed over ~1 ms) reaches
// `fraction` of its maximum, or -1.
inline long onsetFrame(const std::vector<float>& x, double fraction = 0.5, double rate = kTestRate) {
    const double a = std::exp(-1.0 / (0.001 * rate));
    std::vector<double> env(x.size());
    double e = 0, top = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        e = a * e + (1 - a) * std::fabs(x[i]);
        env[i] = e;
        top = std::max(top, e);
    }
    for (size_t i = 0; i < env.size(); ++i)
        if (env[i] >= fraction * top) return static_cast<long>(i);
    return -1;
}

inline bool allFinite(const Stereo& s) {
    for (size_t i = 0; i < s.frames(); ++i)
        if (!std::isfinite(s.l[i]) || !std::isfinite(s.r[i])) return false;
    return true;
}

} // namespace vellor::test
