#include "platform/audio/dsp/Distortion.h"

#include "platform/audio/dsp/Simd.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h> // declares the AVX builtins the wide path uses
#endif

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

// Vectors for the curves and filters: V4 (four samples of one channel), and
// for four frames of both channels, the left channel's samples in lanes 0-3
// and the right's in 4-7, V8 on the wide path and Pair4 on the base one
// (without AVX the compiler keeps an eight-lane vector in memory, lane by
// lane; two four-lane halves stay in registers).
struct Pair4 {
    V4 lo, hi;
};
#define VELLOR_PAIR4_OP(op) \
    [[gnu::always_inline]] inline Pair4 operator op(Pair4 a, Pair4 b) noexcept { return {a.lo op b.lo, a.hi op b.hi}; } \
    [[gnu::always_inline]] inline Pair4 operator op(Pair4 a, float b) noexcept { return {a.lo op b, a.hi op b}; } \
    [[gnu::always_inline]] inline Pair4 operator op(float a, Pair4 b) noexcept { return {a op b.lo, a op b.hi}; }
VELLOR_PAIR4_OP(+)
VELLOR_PAIR4_OP(-)
VELLOR_PAIR4_OP(*)
VELLOR_PAIR4_OP(/)
#undef VELLOR_PAIR4_OP

template <class V>
[[gnu::always_inline]] inline V splatV(float v) noexcept {
    if constexpr (std::is_same_v<V, Pair4>) return {splat4(v), splat4(v)};
    else return V{} + v;
}

// x kept within [lo, hi] lane by lane (a NaN becomes lo).
template <class V>
[[gnu::always_inline]] inline V clampV(V x, float lo, float hi) noexcept {
    if constexpr (std::is_same_v<V, Pair4>) {
        return {clampV(x.lo, lo, hi), clampV(x.hi, lo, hi)};
    } else if constexpr (std::is_same_v<V, V4>) {
        return min4(max4(x, splat4(lo)), splat4(hi));
    } else { // wide path: one instruction a bound, where the generic form takes two
#if defined(__x86_64__)
        return __builtin_ia32_minps256(__builtin_ia32_maxps256(x, splat8(lo)), splat8(hi));
#else
        return min8(max8(x, splat8(lo)), splat8(hi));
#endif
    }
}

[[gnu::always_inline]] inline V4 absV(V4 x) noexcept { return abs4(x); }
[[gnu::always_inline]] inline V8 absV(V8 x) noexcept { return abs8(x); }
[[gnu::always_inline]] inline Pair4 absV(Pair4 x) noexcept { return {abs4(x.lo), abs4(x.hi)}; }

// f on each lane.
template <class V, class F>
[[gnu::always_inline]] inline V eachLane(V x, F f) noexcept {
    if constexpr (std::is_same_v<V, Pair4>) {
        return {eachLane(x.lo, f), eachLane(x.hi, f)};
    } else {
        for (int i = 0; i < static_cast<int>(sizeof(V) / sizeof(float)); ++i) x[i] = f(x[i]);
        return x;
    }
}

// softClip() lane by lane. `Bounded` keeps its last clamp; without it the
// result may pass 1 by a rounding step where the input nears 3, which
// matters only at the output.
template <bool Bounded = true, class V>
[[gnu::always_inline]] inline V softClipV(V x) noexcept {
    x = clampV(x, -3.0f, 3.0f);
    const V x2 = x * x;
    const V y = x * (27.0f + x2) / (27.0f + 9.0f * x2);
    if constexpr (Bounded) return clampV(y, -1.0f, 1.0f);
    return y;
}

// shape() lane by lane.
template <Distortion::Shape Kind, class V>
[[gnu::always_inline]] inline V shapeV(V x) noexcept {
    if constexpr (Kind == S::None) {
        return x;
    } else if constexpr (Kind == S::Soft) {
        return softClipV<false>(x);
    } else if constexpr (Kind == S::Hard) {
        return clampV(x, -1.0f, 1.0f);
    } else if constexpr (Kind == S::Tube) {
        return softClipV<false>(x + 0.25f) - softClip(0.25f);
    } else if constexpr (Kind == S::Cubic) {
        const V c = clampV(x, -1.0f, 1.0f);
        return 1.5f * c - 0.5f * c * c * c;
    } else if constexpr (Kind == S::Square) {
        const V c = clampV(x, -1.0f, 1.0f);
        return 0.7f * c * absV(c) + 0.3f * c * c;
    } else {
        return eachLane(x, [](float v) { return shape(Kind, v); });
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

// Both channels' four samples at `l` and `r`, and back.
template <class V>
[[gnu::always_inline]] inline V loadPair(const float* l, const float* r) noexcept {
    if constexpr (std::is_same_v<V, Pair4>) return {load4(l), load4(r)};
    else return join8(load4(l), load4(r));
}
[[gnu::always_inline]] inline void storePair(float* l, float* r, Pair4 v) noexcept {
    store4(l, v.lo);
    store4(r, v.hi);
}
[[gnu::always_inline]] inline void storePair(float* l, float* r, V8 v) noexcept {
    store4(l, low4(v));
    store4(r, high4(v));
}

// Lane k of each channel's four in all of that channel's lanes.
template <int k>
[[gnu::always_inline]] inline Pair4 spread(Pair4 v) noexcept {
    return {lane4<k>(v.lo), lane4<k>(v.hi)};
}
template <int k>
[[gnu::always_inline]] inline V8 spread(V8 v) noexcept {
    return __builtin_shufflevector(v, v, k, k, k, k, k + 4, k + 4, k + 4, k + 4);
}

// A filter section four frames at a time, in state-space form. Its state is
// carried as its free response: the four outputs it would give from here on
// without input. A block's outputs are the inputs' response plus that free
// response; the next free response comes from the inputs and from the
// current one's first two lanes (two numbers fix a second-order section's
// state). The recursion is then two multiply-adds deep per four frames, and
// its rounding stays closer to the exact filter than the sample-by-sample
// recursion unrolled over a block.

// The outputs of `c` at samples 0..7 from state (z1, z2), with a unit input
// at sample `impulse` (none if outside 0..3).
std::array<double, 8> sectionResponse(const BiquadCoeffs& c, double z1, double z2, int impulse) noexcept {
    std::array<double, 8> y{};
    for (int k = 0; k < 8; ++k) {
        const double x = k == impulse ? 1.0 : 0.0;
        y[k] = c.b0 * x + z1;
        z1 = c.b1 * x - c.a1 * y[k] + z2;
        z2 = c.b2 * x - c.a2 * y[k];
    }
    return y;
}

Distortion::QuadSection quadSection(const BiquadCoeffs& c) noexcept {
    Distortion::QuadSection q;
    for (int j = 0; j < 4; ++j) {
        const auto y = sectionResponse(c, 0, 0, j);
        for (int k = 0; k < 4; ++k) {
            q.h[j][k] = static_cast<float>(y[k]);
            q.n[j][k] = static_cast<float>(y[k + 4]);
        }
    }
    // Free responses whose lane 0 (then lane 1) is one and the other zero:
    // lane 0 is z1, lane 1 is z2 - a1 * z1.
    const auto y0 = sectionResponse(c, 1.0, c.a1, -1), y1 = sectionResponse(c, 0.0, 1.0, -1);
    for (int k = 0; k < 4; ++k) {
        q.m[0][k] = static_cast<float>(y0[k + 4]);
        q.m[1][k] = static_cast<float>(y1[k + 4]);
    }
    return q;
}

void freeResponse(const BiquadCoeffs& c, const BiquadState& s, float* out) noexcept {
    const auto y = sectionResponse(c, s.z1, s.z2, -1);
    for (int k = 0; k < 4; ++k) out[k] = static_cast<float>(y[k]);
}

BiquadState stateOf(const BiquadCoeffs& c, const float* free) noexcept {
    return {free[0], static_cast<float>(free[1] + static_cast<double>(c.a1) * free[0])};
}

template <class V>
struct SectionV {
    V h[4], n[4], m[2];

    // `gain` scales the input.
    [[gnu::always_inline]] SectionV(const Distortion::QuadSection& q, float gain) noexcept {
        auto both = [](const float* p) __attribute__((always_inline)) { return loadPair<V>(p, p); };
        for (int k = 0; k < 4; ++k) h[k] = both(q.h[k]) * gain, n[k] = both(q.n[k]) * gain;
        m[0] = both(q.m[0]);
        m[1] = both(q.m[1]);
    }

    // Four frames of both channels; `z` is the free response.
    [[gnu::always_inline]] V step(V x, V& z) const noexcept {
        const V x0 = spread<0>(x), x1 = spread<1>(x), x2 = spread<2>(x), x3 = spread<3>(x);
        const V y = (((z + x0 * h[0]) + x1 * h[1]) + x2 * h[2]) + x3 * h[3];
        const V u = ((x0 * n[0] + x1 * n[1]) + x2 * n[2]) + x3 * n[3];
        z = (u + spread<1>(z) * m[1]) + spread<0>(z) * m[0];
        return y;
    }
};

struct StereoJob {
    float* l;
    float* r;
    const float* gain;
    const float* mix;
    int frames; // a multiple of four
    // Pre high-pass, pre low-pass, post high-pass, post low-pass (null when
    // off), and each one's free response: left in 0-3, right in 4-7.
    const Distortion::QuadSection* sections[4];
    float* free[4];
    float drive, out;
    bool gainSteady, mixSteady; // the whole block at gain[0], mix[0]
};

// Gain, pre-filters, curve, post-filters, output clip and the mix with the
// dry signal, four frames of both channels at a time. The stages are
// staggered a block apart (the pre-filters of one block beside the curve of
// the one before, the post-filters of the one before that, and the clip of
// the one before that), so each step holds four independent chains the
// processor can overlap.
template <class V, Distortion::Shape Kind>
[[gnu::always_inline]] inline void stereoQuads(const StereoJob& j) noexcept {
    static constexpr Distortion::QuadSection idle{};
    const bool on[4] = {j.sections[0] != nullptr, j.sections[1] != nullptr, j.sections[2] != nullptr,
                        j.sections[3] != nullptr};
    // A steady gain goes into the first filter's input responses, or with
    // no pre-filter into the drive.
    const bool gainSteady = j.gainSteady, mixSteady = j.mixSteady;
    const float g = gainSteady ? j.gain[0] : 1.0f;
    float drive = j.drive;
    if (!on[0] && !on[1]) drive *= g;
    auto section = [&](int k, float gain) __attribute__((always_inline)) {
        return SectionV<V>(on[k] ? *j.sections[k] : idle, gain);
    };
    const SectionV<V> s0 = section(0, g), s1 = section(1, on[0] ? 1.0f : g), s2 = section(2, 1.0f),
                      s3 = section(3, 1.0f);
    auto freeAt = [&](int k) __attribute__((always_inline)) {
        return on[k] ? loadPair<V>(j.free[k], j.free[k] + 4) : V{};
    };
    V z0 = freeAt(0), z1 = freeAt(1), z2 = freeAt(2), z3 = freeAt(3);
    const float out = j.out;
    const V mix = splatV<V>(j.mix[0]);
    float* l = j.l;
    float* r = j.r;
    auto front = [&](int i) __attribute__((always_inline)) {
        V x = loadPair<V>(l + i, r + i);
        if (!gainSteady) x = x * loadPair<V>(j.gain + i, j.gain + i);
        if (on[0]) x = s0.step(x, z0);
        if (on[1]) x = s1.step(x, z1);
        return x;
    };
    auto curve = [&](V x) __attribute__((always_inline)) { return shapeV<Kind>(x * drive); };
    auto back = [&](V x) __attribute__((always_inline)) {
        if (on[2]) x = s2.step(x, z2);
        if (on[3]) x = s3.step(x, z3);
        return x;
    };
    auto finish = [&](int i, V x) __attribute__((always_inline)) {
        const V dry = loadPair<V>(l + i, r + i);
        const V m = mixSteady ? mix : loadPair<V>(j.mix + i, j.mix + i);
        storePair(l + i, r + i, dry + m * (softClipV(x * out) - dry));
    };
    const int n = j.frames;
    if (n < 12) {
        for (int i = 0; i < n; i += 4) finish(i, back(curve(front(i))));
    } else {
        V a = front(0), b = curve(a), c;
        a = front(4);
        c = back(b);
        b = curve(a);
        a = front(8);
        for (int i = 12; i < n; i += 4) {
            const V na = front(i), nb = curve(a), nc = back(b);
            finish(i - 12, c);
            a = na, b = nb, c = nc;
        }
        finish(n - 12, c);
        c = back(b);
        b = curve(a);
        finish(n - 8, c);
        finish(n - 4, back(b));
    }
    for (int k = 0; k < 4; ++k) {
        if (!on[k]) continue;
        const V z = k == 0 ? z0 : k == 1 ? z1 : k == 2 ? z2 : z3;
        storePair(j.free[k], j.free[k] + 4, z);
    }
}

template <Distortion::Shape Kind>
VELLOR_WIDE void stereoQuadsWide(const StereoJob& j) noexcept {
    stereoQuads<V8, Kind>(j);
}

template <Distortion::Shape Kind>
void stereoQuadsBase(const StereoJob& j) noexcept {
    stereoQuads<Pair4, Kind>(j);
}

template <Distortion::Shape Kind>
void stereoQuads(const StereoJob& j) noexcept {
    if (wideSimd()) stereoQuadsWide<Kind>(j);
    else stereoQuadsBase<Kind>(j);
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
    wideSimd(); // settled here, off the audio thread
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
    preHpQuad_ = quadSection(preHp_);
    preLpQuad_ = quadSection(preLp_);
    postHpQuad_ = quadSection(postHp_);
    postLpQuad_ = quadSection(postLp_);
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
        const bool mixSteady = !mixRamp_.ramping() && fadeFrom == 1.0f && fadeTo == 1.0f;
        mixRamp_.fill(m, n);
        if (fadeFrom != 1.0f || fadeTo != 1.0f) {
            const float fadeStep = (fadeTo - fadeFrom) / static_cast<float>(n);
            for (int i = 0; i < n; ++i) m[i] *= fadeFrom + fadeStep * static_cast<float>(i + 1);
        }
        // Stereo voicings of filters and a curve alone go through in one
        // pass four frames at a time; the rest (and any last few frames)
        // stage by stage.
        const int quads = nch == 2 && filtersAndCurveOnly() ? (n & ~3) : 0;
        if (quads > 0) {
            const bool gainSteady = !gainRamp_.ramping();
            gainRamp_.fill(gainScratch_.data(), quads);
            renderStereo(channels[0] + done, channels[1] + done, quads, gainSteady, mixSteady);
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
    if (!v_) return true; // no voicing taken up yet: nothing runs
    const Voicing& v = *v_;
    return !(v.bits > 0 || v.hold > 1 || v.sweep != Sweep::None || v.echoLevel > 0 || v.tremDepth > 0 || v.hiss > 0 ||
             v.crackle > 0 || v.ringMix > 0);
}

// Gain, pre-filters, curve, post-filters, output clip and the mix with the
// dry signal, four frames of both channels at a time (`frames` is a
// multiple of four), in one pass.
void Distortion::renderStereo(float* l, float* r, int frames, bool gainSteady, bool mixSteady) noexcept {
    const Voicing& v = *v_;
    struct Slot {
        bool on;
        const BiquadCoeffs& coeffs;
        const QuadSection& quad;
        BiquadState Channel::*state;
    };
    const Slot slots[4] = {{v.preHighPass > 0, preHp_, preHpQuad_, &Channel::preHp},
                           {v.preLowPass > 0, preLp_, preLpQuad_, &Channel::preLp},
                           {v.postHighPass > 0, postHp_, postHpQuad_, &Channel::postHp},
                           {v.postLowPass > 0, postLp_, postLpQuad_, &Channel::postLp}};
    float free[4][8];
    StereoJob job{.l = l,
                  .r = r,
                  .gain = gainScratch_.data(),
                  .mix = mixScratch_.data(),
                  .frames = frames,
                  .sections = {},
                  .free = {},
                  .drive = drive_,
                  .out = output_,
                  .gainSteady = gainSteady,
                  .mixSteady = mixSteady};
    for (int s = 0; s < 4; ++s) {
        if (!slots[s].on) continue;
        job.sections[s] = &slots[s].quad;
        job.free[s] = free[s];
        for (int c = 0; c < 2; ++c) freeResponse(slots[s].coeffs, ch_[c].*slots[s].state, free[s] + 4 * c);
    }
    switch (v.shape) {
    case Shape::None: stereoQuads<Shape::None>(job); break;
    case Shape::Soft: stereoQuads<Shape::Soft>(job); break;
    case Shape::Hard: stereoQuads<Shape::Hard>(job); break;
    case Shape::Tube: stereoQuads<Shape::Tube>(job); break;
    case Shape::Cubic: stereoQuads<Shape::Cubic>(job); break;
    case Shape::Square: stereoQuads<Shape::Square>(job); break;
    case Shape::Fold: stereoQuads<Shape::Fold>(job); break;
    case Shape::GoldenFold: stereoQuads<Shape::GoldenFold>(job); break;
    }
    for (int s = 0; s < 4; ++s) {
        if (!slots[s].on) continue;
        for (int c = 0; c < 2; ++c) ch_[c].*slots[s].state = stateOf(slots[s].coeffs, free[s] + 4 * c);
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
