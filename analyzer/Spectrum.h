#pragma once
// Constant-Q magnitudes (12 bins per octave, C2 to C8) of a signal brought
// down to 11025 Hz, one frame every 2048 samples there (0.19 s): the harmony
// view that the key and the section analysis share.
#include <array>
#include <cstddef>
#include <vector>

namespace vellor::analysis {

struct Spectrogram {
    static constexpr int kBinsPerOctave = 12;
    std::vector<std::vector<double>> frames; // frame i is centred on i x hopSeconds
    double hopSeconds = 0;
    int bins = 0; // bin k is pitch class k % 12 (C = 0), octave 2 + k / 12
};

Spectrogram constantQSpectrogram(const std::vector<float>& mono, int sampleRate);

// A frame's energy by pitch class, each bin counted above the floor of its
// neighbourhood (the median of the bins within half an octave), so that
// partials stand out and drums and cymbals add little; bins above B5 are left
// out. `bass` gets the same from C2 to B3; `partialShare` is the share of
// the frame's energy that stands above the floor.
struct PitchClasses {
    std::array<double, 12> all{};
    std::array<double, 12> bass{};
    double partialShare = 0;
};
PitchClasses pitchClasses(const std::vector<double>& frame);

// The floor of bin k's neighbourhood: the median of the frame's bins within
// half an octave of it, counting only bins below `top`.
double neighbourhoodFloor(const std::vector<double>& frame, size_t k, size_t top);

} // namespace vellor::analysis
