#pragma once
// Tempo of an audio signal: an onset-strength function, the beat tracker,
// then a least-squares line through the beat times.
#include <array>
#include <string>
#include <vector>

namespace vellor::analysis {

struct TempoCandidate {
    std::string algorithm;
    double bpm = 0;
    double confidence = 0;
};

// Per 512-sample hop: onset strength, and the frame's energy in four bands
// (below 150 Hz, 150-800 Hz, 800 Hz-4 kHz, above 4 kHz) for the section
// analysis, which reuses this pass.
struct OnsetFunction {
    static constexpr int kBands = 4;
    std::vector<double> values;
    std::vector<std::array<float, kBands>> bands;
    double hopSeconds = 0;
};

struct TempoResult {
    double bpm = 120;
    double confidence = 0; // share of beats that sit on the fitted grid
    std::vector<TempoCandidate> candidates;
    std::vector<double> beatTimes; // seconds
    bool compound = false; // the beat divides in three (6/8, 12/8, or a triplet swing)
};

// Onset strength (complex spectral difference) and band energies.
OnsetFunction onsetFunction(const std::vector<float>& mono, int sampleRate);

// Without beats (silence, too short) the tempo stays 120 with confidence 0.
TempoResult detectTempo(const OnsetFunction& onsets, int sampleRate);

} // namespace vellor::analysis
