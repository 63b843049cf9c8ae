/*
 * Scores the analyser's tempo, key and section boundaries against a song's known answers. readSong
 * runs the analysis and passes its results to the three kinds of measure, which are pure functions
 * of their arguments and can be called in any order. Only readSong depends on order, because the
 * section search needs the tempo found before it.
 */
#include "analyzer/Scores.h"

#include "analyzer/Analysis.h"

#include <algorithm>
#include <cmath>

namespace vellor::analysis {
namespace {

struct KeyParts {
    int tonic = -1;
    bool minor = false;
};

// Splits at the first space and matches the tonic exactly, so a flat such as "Db major" keeps
// tonic -1 and scores 0. Any mode other than "minor" counts as major.
KeyParts parseKey(const std::string& key) {
    static const char* const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    const auto space = key.find(' ');
    if (space == std::string::npos) return {};
    const std::string tonic = key.substr(0, space), mode = key.substr(space + 1);
    for (int i = 0; i < 12; ++i)
        if (tonic == names[i]) return {i, mode == "minor"};
    return {};
}

} // namespace

bool tempoMatches(double found, double truth, double tolerance) {
    return truth > 0 && std::abs(found - truth) <= tolerance * truth;
}

// The tolerance scales with the level tried: for a truth of 120, the double accepts 240 give or
// take 9.6.
bool tempoMatchesAnyLevel(double found, double truth, double tolerance) {
    for (double f : {1.0, 2.0, 0.5, 3.0, 1.0 / 3.0})
        if (tempoMatches(found, truth * f, tolerance)) return true;
    return false;
}

double keyScore(const std::string& found, const std::string& truth) {
    const auto f = parseKey(found), t = parseKey(truth);
    if (f.tonic < 0 || t.tonic < 0) return 0;
    // Semitones from the true tonic up to the found one, wrapped to 0..11 because % keeps the
    // sign: C found for A gives -9, then 3.
    const int up = ((f.tonic - t.tonic) % 12 + 12) % 12;
    if (f.minor == t.minor) {
        if (up == 0) return 1.0;
        if (up == 7 || up == 5) return 0.5;
        return 0;
    }
    if (up == 0) return 0.2;
    // The relative key: a minor key's major lies three semitones up.
    if ((t.minor && up == 3) || (!t.minor && up == 9)) return 0.3;
    return 0;
}

double boundaryF(const std::vector<double>& found, const std::vector<double>& truth, double window) {
    if (found.empty() && truth.empty()) return 1.0;
    if (found.empty() || truth.empty()) return 0.0;
    // Closest pairs first, each boundary used once.
    struct Pair { double d; size_t f, t; };
    std::vector<Pair> pairs;
    for (size_t i = 0; i < found.size(); ++i)
        for (size_t j = 0; j < truth.size(); ++j)
            if (const double d = std::abs(found[i] - truth[j]); d <= window) pairs.push_back({d, i, j});
    // Without this order a far pair could use up a boundary that has a closer partner. With found
    // 10 and 10.4, truth 10.3 and window 0.5, 10.4 takes the match: precision 0.5, recall 1, F
    // 0.67.
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.d < b.d; });
    std::vector<bool> usedF(found.size()), usedT(truth.size());
    size_t hits = 0;
    for (const auto& p : pairs) {
        if (usedF[p.f] || usedT[p.t]) continue;
        usedF[p.f] = usedT[p.t] = true;
        ++hits;
    }
    // With no hits, precision and recall are both 0 and the formula below would divide 0 by 0.
    if (hits == 0) return 0.0;
    const double precision = static_cast<double>(hits) / static_cast<double>(found.size());
    const double recall = static_cast<double>(hits) / static_cast<double>(truth.size());
    return 2 * precision * recall / (precision + recall);
}

SongReading readSong(const songs::Song& song) {
    MonoAudio audio;
    audio.samples = song.audio;
    audio.sampleRate = song.rate;
    SongReading r;
    const auto detected = bpmKeyReport(audio);
    r.bpm = detected.value("bpm", 0.0);
    r.key = detected.value("key", std::string());
    // The import keeps compound metres' tempo in eighths: three to the felt beat.
    const bool compound = song.noteValue == 8 && song.beatsPerBar % 3 == 0 && song.beatsPerBar >= 6;
    // At 60 felt beats in 6/8 this gives 180 eighths a minute, so a bar of six lasts 2 seconds.
    // The tempo scores below still use the untripled value.
    const double sectionTempo = compound ? r.bpm * 3 : r.bpm;
    // Without a tempo the boundaries stay empty, which scores 1 only if the song has none either.
    if (sectionTempo > 0) {
        const auto sections = sectionsReport(audio, sectionTempo, song.beatsPerBar);
        for (const auto& s : sections.at("sections"))
            if (const double t = s.value("startTime", 0.0); t > 0) r.boundaries.push_back(t);
    }
    r.tempoRight = tempoMatches(r.bpm, song.bpm);
    r.tempoRightAnyLevel = tempoMatchesAnyLevel(r.bpm, song.bpm);
    r.keyPoints = keyScore(r.key, song.key);
    r.boundaryF05 = boundaryF(r.boundaries, song.boundaries, 0.5);
    return r;
}

} // namespace vellor::analysis
