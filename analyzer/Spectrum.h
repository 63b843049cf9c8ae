#pragma once
// Constant-Q magnitudes (12 bins per octave, C2 to C8) of a signal brought
// down to 11025 Hz, one frame every 2048 samples there (0.19 s): the harmony
// view that the key and the section analysis share.
#include <vector>

namespace vellor::analysis {

struct Spectrogram {
    static constexpr int kBinsPerOctave = 12;
    std::vector<std::vector<double>> frames; // frame i is centred on i x hopSeconds
    double hopSeconds = 0;
    int bins = 0; // bin k is pitch class k % 12 (C = 0), octave 2 + k / 12
};

Spectrogram constantQSpectrogram(const std::vector<float>& mono, int sampleRate);

} // namespace vellor::analysis
