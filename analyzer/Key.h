#pragma once
// Musical key of a piece from evidence over the whole of it: the notes that
// sound, by their level and by how long each sounds (their upper partials
// told from them by the recording's own timbre, drum frames weighing
// little), against major and minor key profiles, and the tonic the chords
// confirm (the chord the piece ends and starts on, the chord that follows
// the dominant, the time spent on the tonic chord, the bass under it). The
// profile fit finds the scale; within a minor key and its relative major the
// tonic evidence decides.
#include "analyzer/Spectrum.h"

#include <string>
#include <vector>

namespace vellor::analysis {

struct KeyCandidate {
    std::string key; // "C major", "F# minor"
    double correlation = 0; // how well the piece's notes fit the key's profile, -1..1
};

struct KeyResult {
    std::string key;       // empty only when nothing tonal sounds (drums alone, noise, silence)
    double confidence = 0; // 0..1, from the fit and its lead over the other keys
    std::vector<KeyCandidate> candidates; // all 24 keys, strongest first (profile fit and tonic evidence)
};

// Name of key index 0..23 (0-11 major from C, 12-23 minor from C), sharps only.
std::string keyName(int index);

// `beatTimes` (seconds) set the chord grid; without them chords are read
// every half second.
KeyResult detectKey(const Spectrogram& spec, const std::vector<double>& beatTimes);

} // namespace vellor::analysis
