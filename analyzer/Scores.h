#pragma once
// Measures of the analyser against known answers: tempo accuracy, the
// weighted key score used in key-finding evaluations, and the F-measure of
// section boundaries. Used by the tests and the benchmark.
#include "analyzer/TestSongs.h"

#include <string>
#include <vector>

namespace vellor::analysis {

// Within `tolerance` (relative) of the true tempo.
bool tempoMatches(double found, double truth, double tolerance = 0.04);
// The same, also accepting twice, half, three times and a third of it.
bool tempoMatchesAnyLevel(double found, double truth, double tolerance = 0.04);

// 1 for the right key, 0.5 a fifth away in the same mode, 0.3 the relative
// key, 0.2 the parallel key, else 0. Keys read "C# minor".
double keyScore(const std::string& found, const std::string& truth);

// Boundaries matched one to one within `window` seconds; F of precision and
// recall (1 when both lists are empty).
double boundaryF(const std::vector<double>& found, const std::vector<double>& truth, double window);

// One song through the analyser the way the import runs it: tempo and key
// first, then sections with the detected tempo and the song's time signature.
struct SongReading {
    double bpm = 0;
    std::string key;
    std::vector<double> boundaries; // section starts after the first
    bool tempoRight = false, tempoRightAnyLevel = false;
    double keyPoints = 0, boundaryF05 = 0;
};
SongReading readSong(const songs::Song& song);

} // namespace vellor::analysis
