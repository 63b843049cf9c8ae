#pragma once
// Musical key of an audio signal from the key-mode estimator's frames.
#include <string>
#include <vector>

namespace vellor::analysis {

struct KeyCandidate {
    std::string key; // "C major", "F# minor"
    double correlation = 0;
};

struct KeyResult {
    std::string key;       // empty when the signal has no clear key
    double confidence = 0; // share of tonal frames that name the key
    std::vector<KeyCandidate> candidates; // all 24 keys, strongest first
};

// Name of key index 0..23 (0-11 major from C, 12-23 minor from C), sharps only.
std::string keyName(int index);

KeyResult detectKey(const std::vector<float>& mono, int sampleRate);

} // namespace vellor::analysis
