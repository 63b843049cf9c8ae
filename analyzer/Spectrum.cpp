/*
 * Turns mono audio into semitone magnitudes over time, and single frames of them into pitch-class
 * energy. constantQSpectrogram lowers the sample rate, then runs a windowed FFT and a constant-Q
 * kernel at each hop. pitchClasses takes one such frame and relies on bin 0 being a C, so that k %
 * 12 is the pitch class. It measures each bin against neighbourhoodFloor before folding the
 * octaves together.
 */
#include "analyzer/Spectrum.h"

#include <dsp/chromagram/ConstantQ.h>
#include <dsp/rateconversion/Decimator.h>
#include <dsp/transforms/FFT.h>

#include <algorithm>
#include <cmath>

namespace vellor::analysis {
namespace {

constexpr int kFeatureRate = 11025;
constexpr int kFeatureHop = 2048;      // 0.19 s
constexpr double kLowestHz = 65.406;   // C2
constexpr double kHighestHz = 4186.0;  // C8

// The factor doubles while the resulting rate stays at or above 8268 Hz: 44100 gives 22050, then
// 11025, and stops at factor 4 because 5512 is too low.
std::vector<double> decimateTo11k(const std::vector<float>& mono, int rate) {
    // The caller hands 44.1 kHz audio; other rates are decimated by the nearest
    // power of two and the small rate error only stretches the feature grid.
    int factor = 1;
    while (factor < 8 && rate / (factor * 2) >= kFeatureRate * 3 / 4) factor *= 2;
    std::vector<double> out;
    if (factor == 1) {
        out.assign(mono.begin(), mono.end());
        return out;
    }
    const unsigned block = 4096;
    Decimator dec(block, static_cast<unsigned>(factor));
    std::vector<double> in(block), res(block / static_cast<unsigned>(factor));
    out.reserve(mono.size() / static_cast<size_t>(factor) + block);
    for (size_t pos = 0; pos < mono.size(); pos += block) {
        for (size_t i = 0; i < block; ++i) in[i] = pos + i < mono.size() ? mono[pos + i] : 0.0;
        dec.process(in.data(), res.data());
        out.insert(out.end(), res.begin(), res.end());
    }
    // The last block is padded with zeros, so the output runs long: 10000 samples at factor 4 fill
    // three blocks and give 3072 values, cut here to 2500.
    out.resize(mono.size() / static_cast<size_t>(factor));
    return out;
}

Spectrogram constantQ(const std::vector<double>& x) {
    Spectrogram s;
    s.hopSeconds = static_cast<double>(kFeatureHop) / kFeatureRate;
    CQConfig cfg{static_cast<unsigned>(kFeatureRate), kLowestHz, kHighestHz, 3 * 12, 0.0054};
    ConstantQ cq(cfg);
    // The kernel has to be built before process can use it.
    cq.sparsekernel();
    const int n = cq.getfftlength();
    const int fine = cq.getK();
    s.bins = 72;
    FFTReal fft(n);
    std::vector<double> frame(static_cast<size_t>(n)), re(static_cast<size_t>(n)), im(static_cast<size_t>(n));
    std::vector<double> cre(static_cast<size_t>(fine)), cim(static_cast<size_t>(fine));
    std::vector<double> window(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) window[static_cast<size_t>(i)] = 0.54 - 0.46 * std::cos(2 * M_PI * i / n);
    // Frames are centred on their hop positions.
    for (size_t centre = 0; centre < x.size(); centre += kFeatureHop) {
        // Signed, because the first frame starts n / 2 samples before the audio; positions outside
        // it read as 0.
        const auto start = static_cast<std::ptrdiff_t>(centre) - n / 2;
        for (int i = 0; i < n; ++i) {
            const auto p = start + i;
            frame[static_cast<size_t>(i)] =
                (p >= 0 && static_cast<size_t>(p) < x.size() ? x[static_cast<size_t>(p)] : 0.0) * window[static_cast<size_t>(i)];
        }
        // The kernel is built for a frame rotated by half its length.
        std::rotate(frame.begin(), frame.begin() + n / 2, frame.end());
        fft.forward(frame.data(), re.data(), im.data());
        cq.process(re.data(), im.data(), cre.data(), cim.data());
        // Three bins a semitone, gathered: a low note's energy lies across
        // its centre bin and the one below.
        std::vector<double> mag(static_cast<size_t>(s.bins), 0.0);
        for (int k = 0; k < fine; ++k) {
            // Bins 2, 3 and 4 go to semitone 1, while semitone 0 has only bins 0 and 1. Whatever
            // lands on 72 or above is dropped.
            const int semitone = (k + 1) / 3;
            if (semitone < s.bins) mag[static_cast<size_t>(semitone)] += std::hypot(cre[static_cast<size_t>(k)], cim[static_cast<size_t>(k)]);
        }
        s.frames.push_back(std::move(mag));
    }
    return s;
}

} // namespace

Spectrogram constantQSpectrogram(const std::vector<float>& mono, int sampleRate) {
    return constantQ(decimateTo11k(mono, sampleRate));
}

double neighbourhoodFloor(const std::vector<double>& m, size_t k, size_t top) {
    std::array<double, 13> around{};
    const size_t lo = k >= 6 ? k - 6 : 0, hi = std::min(top, k + 7);
    size_t c = 0;
    for (size_t j = lo; j < hi; ++j) around[c++] = m[j];
    const auto mid = around.begin() + static_cast<std::ptrdiff_t>(c / 2);
    // Only the c filled slots are ordered, since the unused zeros would pull the median down. Bin
    // 0 sees 7 bins and takes the fourth smallest; an even count takes the upper of the two middle
    // ones.
    std::nth_element(around.begin(), mid, around.begin() + static_cast<std::ptrdiff_t>(c));
    return *mid;
}

PitchClasses pitchClasses(const std::vector<double>& m) {
    constexpr size_t kBassBins = 24;   // C2 to B3
    constexpr size_t kChromaBins = 48; // C2 to B5: above, cymbals outweigh partials
    PitchClasses out;
    const size_t top = std::min(m.size(), kChromaBins);
    double above = 0, all = 0;
    for (size_t k = 0; k < top; ++k) {
        // Clamped so that a bin under its floor can't cancel energy from another octave of the
        // same pitch class.
        const double v = std::max(0.0, m[k] - neighbourhoodFloor(m, k, top));
        out.all[k % 12] += v;
        if (k < kBassBins) out.bass[k % 12] += v;
        above += v;
        all += m[k];
    }
    out.partialShare = all > 0 ? above / all : 0.0;
    return out;
}

} // namespace vellor::analysis
