#pragma once
// Second-order filter sections in the forms of Robert Bristow-Johnson's audio
// EQ cookbook, run as transposed direct form II.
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

// Runs one section over a block of one or two channels (both channels in one
// loop, so the two recursions overlap in the pipeline).
inline void biquadBlock(BiquadCoeffs c, BiquadState* states, float* const* ch, int nch, int frames) noexcept {
    if (nch >= 2) {
        using V2 = float __attribute__((vector_size(8)));
        const V2 b0 = {c.b0, c.b0}, b1 = {c.b1, c.b1}, b2 = {c.b2, c.b2}, a1 = {c.a1, c.a1}, a2 = {c.a2, c.a2};
        V2 z1 = {states[0].z1, states[1].z1}, z2 = {states[0].z2, states[1].z2};
        float* a = ch[0];
        float* b = ch[1];
        for (int i = 0; i < frames; ++i) {
            const V2 x = {a[i], b[i]};
            const V2 y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            a[i] = y[0];
            b[i] = y[1];
        }
        states[0] = {z1[0], z2[0]};
        states[1] = {z1[1], z2[1]};
    } else {
        BiquadState l = states[0];
        float* a = ch[0];
        for (int i = 0; i < frames; ++i) a[i] = biquadTick(c, l, a[i]);
        states[0] = l;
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
