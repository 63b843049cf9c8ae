#pragma once
// Small real-time helpers shared by the effect units: denormal flushing,
// decibel conversions, fast approximations and parameter ramps. Everything
// here is safe on the audio thread (no allocation, no locks).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/audio/dsp/Simd.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define VELLOR_DSP_HAS_MXCSR 1
#endif

namespace vellor::dsp {

// The units process at most this many channels; further channels pass through.
inline constexpr int kMaxChannels = 2;
inline constexpr double kPi = 3.14159265358979323846;

// Sets flush-to-zero and denormals-are-zero for the current scope, so decaying
// tails (reverb, feedback, filter states) never fall into slow denormal maths.
// Nested guards (a chain's and its units') leave the register alone.
class DenormalGuard {
public:
    DenormalGuard() noexcept {
#ifdef VELLOR_DSP_HAS_MXCSR
        saved_ = _mm_getcsr();
        if ((saved_ & 0x8040u) != 0x8040u) _mm_setcsr(saved_ | 0x8040u); // FTZ | DAZ
#endif
    }
    ~DenormalGuard() {
#ifdef VELLOR_DSP_HAS_MXCSR
        if ((saved_ & 0x8040u) != 0x8040u) _mm_setcsr(saved_);
#endif
    }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    unsigned saved_ = 0;
};

inline float dbToGain(float db) noexcept { return std::pow(10.0f, db * 0.05f); }
inline float gainToDb(float gain) noexcept { return 20.0f * std::log10(std::max(gain, 1e-12f)); }

// log2 with about 1e-4 absolute error; x must be positive and finite.
inline float fastLog2(float x) noexcept {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const float e = static_cast<float>(static_cast<int>((bits >> 23) & 0xffu) - 127);
    bits = (bits & 0x007fffffu) | 0x3f800000u; // mantissa in [1, 2)
    float m;
    std::memcpy(&m, &bits, sizeof m);
    // Least-squares polynomial for log2(m) on [1, 2), error about 3e-5.
    const float p = -2.78684575f +
                    m * (5.04697859f + m * (-3.49261958f + m * (1.59397597f + m * (-0.404888758f + m * 0.0434313232f))));
    return e + p;
}

// 2^x with about 1e-5 relative error (exact at whole numbers), for x in [-126, 126].
inline float fastExp2(float x) noexcept {
    x = std::clamp(x, -126.0f, 126.0f);
    const float fl = std::floor(x);
    const float f = x - fl;
    // Least-squares polynomial for 2^f on [0, 1).
    const float p = 1.0f + f * (0.692931415f + f * (0.241709986f + f * (0.0516670283f + f * 0.0136765609f)));
    const std::int32_t ei = static_cast<std::int32_t>(fl) + 127;
    std::uint32_t bits = static_cast<std::uint32_t>(ei) << 23;
    float scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return p * scale;
}

// fastLog2 and fastExp2 on four values at once, lane by lane the same
// arithmetic as the functions above.
inline V4 fastLog2(V4 x) noexcept {
    using V4u = unsigned __attribute__((vector_size(16)));
    V4u bits = reinterpret_cast<V4u>(x);
    const V4 e = __builtin_convertvector(reinterpret_cast<V4i>((bits >> 23) & 0xffu) - 127, V4);
    bits = (bits & 0x007fffffu) | 0x3f800000u;
    const V4 m = reinterpret_cast<V4>(bits);
    const V4 p = -2.78684575f +
                 m * (5.04697859f + m * (-3.49261958f + m * (1.59397597f + m * (-0.404888758f + m * 0.0434313232f))));
    return e + p;
}

inline V4 fastExp2(V4 x) noexcept {
    x = min4(max4(x, splat4(-126.0f)), splat4(126.0f));
    const V4i whole = __builtin_convertvector(x, V4i); // toward zero
    V4 fl = __builtin_convertvector(whole, V4);
    fl = fl > x ? fl - 1.0f : fl; // down
    const V4 f = x - fl;
    const V4 p = 1.0f + f * (0.692931415f + f * (0.241709986f + f * (0.0516670283f + f * 0.0136765609f)));
    const V4i ei = __builtin_convertvector(fl, V4i) + 127;
    return p * reinterpret_cast<V4>(ei << 23);
}

// tanh-like soft clipper, exactly bounded to [-1, 1].
inline float softClip(float x) noexcept {
    // Written with plain comparisons so loops over blocks vectorise (min/max).
    x = x < -3.0f ? -3.0f : x;
    x = x > 3.0f ? 3.0f : x;
    const float x2 = x * x;
    float y = x * (27.0f + x2) / (27.0f + 9.0f * x2);
    y = y < -1.0f ? -1.0f : y; // rounding near 3 can pass 1
    return y > 1.0f ? 1.0f : y;
}

// One-pole smoothing coefficient for a time constant in seconds.
inline float onePoleCoeff(double seconds, double sampleRate) noexcept {
    if (!(seconds > 0.0) || !(sampleRate > 0.0)) return 0.0f;
    return static_cast<float>(std::exp(-1.0 / (seconds * sampleRate)));
}

// A value that moves linearly to a new target over a fixed number of samples,
// so gain and mix changes never click.
class Ramp {
public:
    void setLength(int samples) noexcept { length_ = std::max(1, samples); }
    void snap(float v) noexcept {
        current_ = target_ = v;
        remaining_ = 0;
    }
    void setTarget(float t) noexcept {
        if (t == target_) return;
        target_ = t;
        remaining_ = length_;
        step_ = (target_ - current_) / static_cast<float>(length_);
    }
    float next() noexcept {
        if (remaining_ > 0) {
            current_ += step_;
            if (--remaining_ == 0) current_ = target_;
        }
        return current_;
    }
    // Writes the next `n` values, exactly what `n` calls of next() return.
    void fill(float* out, int n) noexcept {
        int i = 0;
        for (; i < n && remaining_ > 0; ++i) out[i] = next();
        for (; i < n; ++i) out[i] = current_;
    }
    bool ramping() const noexcept { return remaining_ > 0; }
    // Steps left until the target is reached (0 when settled).
    int remaining() const noexcept { return remaining_; }
    float current() const noexcept { return current_; }
    float target() const noexcept { return target_; }

private:
    float current_ = 0.0f;
    float target_ = 0.0f;
    float step_ = 0.0f;
    int remaining_ = 0;
    int length_ = 1;
};

// Runs `chunk(ch, nch, n)` over a block in pieces of at most `maxFrames`
// frames (a unit's scratch size): `ch` points into the first kMaxChannels
// channels at the piece's start (the second null for mono), `nch` is their
// number and `n` the piece's length.
template <class Chunk>
inline void forEachChunk(float* const* channels, int numChannels, int frames, int maxFrames, Chunk&& chunk) noexcept {
    const int nch = std::min(numChannels, kMaxChannels);
    for (int done = 0; done < frames; done += maxFrames) {
        const int n = std::min(maxFrames, frames - done);
        float* ch[kMaxChannels] = {channels[0] + done, nch > 1 ? channels[1] + done : nullptr};
        chunk(static_cast<float* const*>(ch), nch, n);
    }
}

// The unprocessed input of a piece, kept while a unit fades into or out of
// the path, so the processed piece can be blended back from it.
class DryCopy {
public:
    // Main thread: room for pieces of up to `maxFrames` frames.
    void prepare(int maxFrames) {
        stride_ = std::max(1, maxFrames);
        dry_.assign(static_cast<std::size_t>(kMaxChannels) * static_cast<std::size_t>(stride_), 0.0f);
    }
    // Audio thread: copies the piece before it is processed.
    void keep(const float* const* ch, int nch, int frames) noexcept {
        for (int c = 0; c < nch; ++c) std::copy(ch[c], ch[c] + frames, at(c));
    }
    // ch = dry + u * (ch - dry), with `unit` moving one step a frame.
    void blendInto(float* const* ch, int nch, int frames, Ramp& unit) noexcept {
        for (int i = 0; i < frames; ++i) {
            const float u = unit.next();
            for (int c = 0; c < nch; ++c) {
                const float d = at(c)[i];
                ch[c][i] = d + u * (ch[c][i] - d);
            }
        }
    }

private:
    float* at(int channel) noexcept { return dry_.data() + static_cast<std::size_t>(channel) * static_cast<std::size_t>(stride_); }
    std::vector<float> dry_;
    int stride_ = 1;
};

// The last result of a costly function of a parameter (a conversion from
// decibels, a time constant), worked out again only when the parameter
// changes: parameters change now and then, blocks come hundreds a second.
template <class Arg, class Value = float>
class Memo {
public:
    template <class F>
    Value operator()(Arg arg, F compute) noexcept {
        if (!valid_ || !(arg == arg_)) {
            arg_ = arg;
            value_ = compute(arg);
            valid_ = true;
        }
        return value_;
    }
    void forget() noexcept { valid_ = false; }

private:
    Arg arg_{};
    Value value_{};
    bool valid_ = false;
};

// Reads a relaxed atomic (parameters set from the main thread).
template <class T>
inline T load(const std::atomic<T>& a) noexcept { return a.load(std::memory_order_relaxed); }
template <class T>
inline void store(std::atomic<T>& a, T v) noexcept { a.store(v, std::memory_order_relaxed); }

// A tiny deterministic noise source for the units that add hiss or crackle.
class Noise {
public:
    float next() noexcept {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<float>(static_cast<std::int32_t>(state_)) * (1.0f / 2147483648.0f);
    }
    void seed(std::uint32_t s) noexcept { state_ = s ? s : 0x9e3779b9u; }

private:
    std::uint32_t state_ = 0x9e3779b9u;
};

} // namespace vellor::dsp
