#pragma once
// The analyser's two reports as JSON objects, from decoded audio.
#include "analyzer/AudioFile.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace vellor::analysis {

constexpr int kAnalysisRate = 44100;

// Decodes and brings the audio to the analysis rate.
bool loadForAnalysis(const std::string& path, MonoAudio& out, std::string& error);

// {"bpm", "bpmConfidence", "key", "keyConfidence", "duration",
//  "bpmCandidates": [{"algorithm", "bpm", "confidence"}],
//  "keyCandidates": [{"key", "correlation"}]}; "key" is "" when unknown.
nlohmann::ordered_json bpmKeyReport(const MonoAudio& audio);

// {"bpm", "beatsPerBar", "totalBars", "sections": [{"name", "startTime",
//  "endTime", "startBar", "endBar", "confidence"}]}. Without `bpm` the tempo
// is detected. A compound bar (6, 9 or 12 beats) whose tempo is the felt
// dotted quarter of the audio is read as that many eighths, and "bpm" then
// reports the eighths. The caller checks 0 < bpm and beatsPerBar >= 1.
nlohmann::ordered_json sectionsReport(const MonoAudio& audio, std::optional<double> bpm, int beatsPerBar);

// Analyses a groove it makes at 120 bpm; true when the tempo comes out right.
bool selfCheck(std::string& detail);

} // namespace vellor::analysis
