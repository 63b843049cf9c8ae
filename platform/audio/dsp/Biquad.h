#pragma once
// Second-order filter sections in the forms of Robert Bristow-Johnson's audio
// EQ cookbook, run as transposed direct form II.
#include "platform/audio/dsp/Simd.h"

#include <cmath>

namespace vellor::dsp {

// Filter shapes of the equaliser bands. The numbers are those stored in
// effect settings files and used by the channel processor's band table.
enum class FilterType : int {
    Parametric = 0,
    LowPass = 1,
    HighPass = 2,
    LowShelf = 7,
    HighShelf = 8,
};

struct BiquadCoeffs {
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

struct BiquadState {
    float z1 = 0.0f, z2 = 0.0f;
    void clear() noexcept { z1 = z2 = 0.0f; }
};

inline float biquadTick(const BiquadCoeffs& c, BiquadState& s, float x) noexcept {
    const float y = c.b0 * x + s.z1;
    s.z1 = c.b1 * x - c.a1 * y + s.z2;
    s.z2 = c.b2 * x - c.a2 * y;
    return y;
}

// A section in block form: four outputs at once from four inputs and the
// state before them, and the state after them from the last two inputs and
// outputs. The recursion then steps four samples at a time, which keeps
// the pipeline busy where the sample-by-sample form waits on each output.
struct BiquadBlock4 {
    V4 h0, h1, h2, h3; // responses at samples 0..3 to an input at sample 0, 1, 2, 3
    V4 g1, g2;         // responses to the two state values
    float b1, b2, a1, a2;

    explicit BiquadBlock4(const BiquadCoeffs& c) noexcept : b1(c.b1), b2(c.b2), a1(c.a1), a2(c.a2) {
        const double B0 = c.b0, B1 = c.b1, B2 = c.b2, A1 = c.a1, A2 = c.a2;
        const double i0 = B0, i1 = B1 - A1 * i0, i2 = B2 - A1 * i1 - A2 * i0, i3 = -A1 * i2 - A2 * i1;
        const double q0 = 1.0, q1 = -A1, q2 = -A1 * q1 - A2 * q0;
        const double q3 = -A1 * q2 - A2 * q1;
        auto v = [](double a, double b, double c2, double d) {
            return V4{static_cast<float>(a), static_cast<float>(b), static_cast<float>(c2), static_cast<float>(d)};
        };
        h0 = v(i0, i1, i2, i3);
        h1 = v(0, i0, i1, i2);
        h2 = v(0, 0, i0, i1);
        h3 = v(0, 0, 0, i0);
        g1 = v(q0, q1, q2, q3);
        g2 = v(0, q0, q1, q2);
    }

    // Four samples of one channel; `z1` and `z2` hold the state in all lanes.
    [[gnu::always_inline]] V4 step(V4 x, V4& z1, V4& z2) const noexcept {
        const V4 x0 = lane4<0>(x), x1 = lane4<1>(x), x2 = lane4<2>(x), x3 = lane4<3>(x);
        const V4 y = ((x0 * h0 + x1 * h1) + (x2 * h2 + x3 * h3)) + (z1 * g1 + z2 * g2);
        const V4 y2 = lane4<2>(y), y3 = lane4<3>(y);
        z1 = (b1 * x3 + b2 * x2) - (a1 * y3 + a2 * y2);
        z2 = b2 * x3 - a2 * y3;
        return y;
    }
};

// Runs one section over a block of one or two channels (both channels in one
// loop, so their recursions overlap in the pipeline).
inline void biquadBlock(BiquadCoeffs c, BiquadState* states, float* const* ch, int nch, int frames) noexcept {
    const BiquadBlock4 k(c);
    const int blocks = frames & ~3;
    const int lanes = nch >= 2 ? 2 : 1;
    V4 z1[2], z2[2];
    for (int c2 = 0; c2 < lanes; ++c2) {
        z1[c2] = V4{} + states[c2].z1;
        z2[c2] = V4{} + states[c2].z2;
    }
    float* a = ch[0];
    float* b = lanes > 1 ? ch[1] : ch[0];
    if (lanes > 1) {
        for (int i = 0; i < blocks; i += 4) {
            const V4 ya = k.step(load4(a + i), z1[0], z2[0]);
            const V4 yb = k.step(load4(b + i), z1[1], z2[1]);
            store4(a + i, ya);
            store4(b + i, yb);
        }
    } else {
        for (int i = 0; i < blocks; i += 4) store4(a + i, k.step(load4(a + i), z1[0], z2[0]));
    }
    for (int c2 = 0; c2 < lanes; ++c2) {
        BiquadState s{z1[c2][0], z2[c2][0]};
        float* x = ch[c2];
        for (int i = blocks; i < frames; ++i) x[i] = biquadTick(c, s, x[i]);
        states[c2] = s;
    }
}

// Designs one section. `gainDb` is used by the peaking and shelving shapes,
// `bandwidthOct` (octaves) by the peaking shape; the high- and low-pass
// shapes are Butterworth (Q = 1/sqrt 2). The frequency is kept below Nyquist.
inline BiquadCoeffs designBiquad(FilterType type, double sampleRate, double freq, double gainDb,
                                 double bandwidthOct) noexcept {
    constexpr double pi = 3.14159265358979323846;
    const double nyquistGuard = 0.49 * sampleRate;
    freq = std::fmin(std::fmax(freq, 1.0), nyquistGuard);
    const double w0 = 2.0 * pi * freq / sampleRate;
    const double cw = std::cos(w0);
    const double sw = std::sin(w0);
    const double A = std::pow(10.0, gainDb / 40.0);
    double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
    switch (type) {
    case FilterType::Parametric: {
        const double bw = std::fmax(bandwidthOct, 0.01);
        const double alpha = sw * std::sinh(std::log(2.0) / 2.0 * bw * w0 / sw);
        b0 = 1 + alpha * A;
        b1 = -2 * cw;
        b2 = 1 - alpha * A;
        a0 = 1 + alpha / A;
        a1 = -2 * cw;
        a2 = 1 - alpha / A;
        break;
    }
    case FilterType::LowPass:
    case FilterType::HighPass: {
        const double alpha = sw / (2.0 * std::sqrt(0.5));
        if (type == FilterType::LowPass) {
            b0 = (1 - cw) / 2;
            b1 = 1 - cw;
            b2 = (1 - cw) / 2;
        } else {
            b0 = (1 + cw) / 2;
            b1 = -(1 + cw);
            b2 = (1 + cw) / 2;
        }
        a0 = 1 + alpha;
        a1 = -2 * cw;
        a2 = 1 - alpha;
        break;
    }
    case FilterType::LowShelf:
    case FilterType::HighShelf: {
        // Shelf slope 1: the steepest slope without overshoot.
        const double alpha = sw / 2.0 * std::sqrt(2.0);
        const double sa = 2.0 * std::sqrt(A) * alpha;
        if (type == FilterType::LowShelf) {
            b0 = A * ((A + 1) - (A - 1) * cw + sa);
            b1 = 2 * A * ((A - 1) - (A + 1) * cw);
            b2 = A * ((A + 1) - (A - 1) * cw - sa);
            a0 = (A + 1) + (A - 1) * cw + sa;
            a1 = -2 * ((A - 1) + (A + 1) * cw);
            a2 = (A + 1) + (A - 1) * cw - sa;
        } else {
            b0 = A * ((A + 1) + (A - 1) * cw + sa);
            b1 = -2 * A * ((A - 1) + (A + 1) * cw);
            b2 = A * ((A + 1) + (A - 1) * cw - sa);
            a0 = (A + 1) - (A - 1) * cw + sa;
            a1 = 2 * ((A - 1) - (A + 1) * cw);
            a2 = (A + 1) - (A - 1) * cw - sa;
        }
        break;
    }
    }
    BiquadCoeffs c;
    c.b0 = static_cast<float>(b0 / a0);
    c.b1 = static_cast<float>(b1 / a0);
    c.b2 = static_cast<float>(b2 / a0);
    c.a1 = static_cast<float>(a1 / a0);
    c.a2 = static_cast<float>(a2 / a0);
    return c;
}

} // namespace vellor::dsp
