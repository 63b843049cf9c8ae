/*
 * Turns decoded samples into the two JSON reports and brings files to the one sample rate they
 * work at. Loading comes first and must return true. Each report then computes its own onset
 * function and passes it to tempo detection or sectioning, and the key reading also needs the beat
 * times that tempo detection found. The self-check sends a synthetic groove through the same onset
 * and tempo steps, without a file.
 */
#include "analyzer/Analysis.h"

#include "analyzer/Key.h"
#include "analyzer/Sections.h"
#include "analyzer/Spectrum.h"
#include "analyzer/Synth.h"
#include "analyzer/Tempo.h"

#include <cmath>

namespace vellor::analysis {
namespace {

// NaN and infinity become 0, because the JSON library would write them as null. For example,
// 127.996 at 2 decimals goes through 12799.6 and 12800 to 128.
double rounded(double v, int decimals) {
    if (!std::isfinite(v)) return 0.0;
    const double f = std::pow(10.0, decimals);
    return std::round(v * f) / f;
}

} // namespace

bool loadForAnalysis(const std::string& path, MonoAudio& out, std::string& error) {
    if (!decodeMono(path, out, error)) return false;
    if (out.samples.empty()) {
        error = "Audio file holds no samples: " + path;
        return false;
    }
    if (out.sampleRate != kAnalysisRate) {
        out.samples = resample(out.samples, out.sampleRate, kAnalysisRate);
        out.sampleRate = kAnalysisRate;
        // The input was not empty, so an empty vector here means that resample refused the ratio
        // or its converter failed.
        if (out.samples.empty()) {
            error = "Cannot convert the sample rate of " + path;
            return false;
        }
    }
    return true;
}

nlohmann::ordered_json bpmKeyReport(const MonoAudio& audio) {
    const auto onsets = onsetFunction(audio.samples, audio.sampleRate);
    const auto tempo = detectTempo(onsets, audio.sampleRate);
    // Tempo has to come first: its beats are the grid for the chords. With fewer than four beats
    // detectKey uses half-second steps.
    const auto key = detectKey(constantQSpectrogram(audio.samples, audio.sampleRate), tempo.beatTimes);
    nlohmann::ordered_json j;
    j["bpm"] = rounded(tempo.bpm, 2);
    j["bpmConfidence"] = rounded(tempo.confidence, 3);
    j["key"] = key.key;
    j["keyConfidence"] = rounded(key.confidence, 3);
    j["duration"] = rounded(audio.duration(), 3);
    auto bpms = nlohmann::ordered_json::array();
    for (const auto& c : tempo.candidates)
        bpms.push_back({{"algorithm", c.algorithm}, {"bpm", rounded(c.bpm, 2)}, {"confidence", rounded(c.confidence, 3)}});
    j["bpmCandidates"] = bpms;
    auto keys = nlohmann::ordered_json::array();
    for (const auto& c : key.candidates) keys.push_back({{"key", c.key}, {"correlation", rounded(c.correlation, 4)}});
    j["keyCandidates"] = keys;
    return j;
}

nlohmann::ordered_json sectionsReport(const MonoAudio& audio, std::optional<double> bpm, int beatsPerBar) {
    const auto onsets = onsetFunction(audio.samples, audio.sampleRate);
    double tempo = bpm ? *bpm : 0.0;
    // The tempo counts the bar's beats. A compound bar (6, 9 or 12 eighths)
    // given the felt beat (a dotted quarter, as detection reports it) counts
    // three eighths to it: the bar would otherwise be three times too long.
    const bool compoundBar = beatsPerBar >= 6 && beatsPerBar % 3 == 0;
    // A compound bar needs detection even with a given bpm, since only the audio shows whether
    // that bpm is the felt beat.
    if (!bpm || compoundBar) {
        const auto felt = detectTempo(onsets, audio.sampleRate);
        if (!bpm) tempo = felt.bpm;
        // For a 6-beat bar, a given 81 against a detected 80 is 1.25% off, so it becomes 243
        // eighths a minute; a given 240 is far outside the 4% and stays. A detected tempo has a
        // ratio of 1 to itself, so there the compound flag and the confidence decide.
        if (compoundBar && felt.compound && felt.confidence > 0 && std::abs(tempo / felt.bpm - 1.0) <= 0.04) tempo *= 3;
    }
    const auto r = detectSections(audio.samples, audio.sampleRate, onsets, tempo, beatsPerBar);
    nlohmann::ordered_json j;
    // A given bpm that was not tripled is returned exactly as it came, without rounding.
    j["bpm"] = bpm && tempo == *bpm ? tempo : rounded(tempo, 2);
    j["beatsPerBar"] = r.beatsPerBar;
    j["totalBars"] = r.totalBars;
    auto list = nlohmann::ordered_json::array();
    for (const auto& s : r.sections)
        list.push_back({{"name", s.name},
                        {"startTime", rounded(s.startTime, 3)},
                        {"endTime", rounded(s.endTime, 3)},
                        {"startBar", s.startBar},
                        {"endBar", s.endBar},
                        {"confidence", rounded(s.confidence, 2)}});
    j["sections"] = list;
    return j;
}

bool selfCheck(std::string& detail) {
    constexpr double kBpm = 120.0;
    const auto signal = synth::groove(kBpm, 20.0, kAnalysisRate);
    const auto tempo = detectTempo(onsetFunction(signal, kAnalysisRate), kAnalysisRate);
    // 119 to 121 passes. A NaN tempo fails the comparison and so ends up in `detail`, which stays
    // untouched on success.
    if (std::abs(tempo.bpm - kBpm) <= 1.0) return true;
    detail = "tempo of a 120 bpm groove came out as " + std::to_string(tempo.bpm);
    return false;
}

} // namespace vellor::analysis
