// vellor-analyze: tempo, key and sections of an audio file, as JSON.
//
//   vellor-analyze bpm-key <audio>
//       Prints {"bpm", "bpmConfidence", "key", "keyConfidence", "duration",
//       "bpmCandidates", "keyCandidates"}. On failure: exit status 1, the
//       reason on standard error.
//   vellor-analyze sections <audio> [--bpm X] --beats-per-bar N
//       Prints {"bpm", "beatsPerBar", "totalBars", "sections"}. Its own
//       failures are reported as {"error": "..."} with exit status 0.
//   vellor-analyze --self-check
//       Analyses a signal it makes; prints "ok" when the tempo comes out right.
//
// A program of its own so that a crash while analysing cannot take the
// application down.
#include "analyzer/Analysis.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

namespace {

using vellor::analysis::MonoAudio;

constexpr double kMaxBpm = 1000.0;
constexpr long kMaxBeatsPerBar = 64;

int usage() {
    std::cerr << "usage: vellor-analyze bpm-key <audio>\n"
                 "       vellor-analyze sections <audio> [--bpm X] --beats-per-bar N\n"
                 "       vellor-analyze --self-check\n";
    return 2;
}

void print(const nlohmann::ordered_json& j) {
    std::cout << j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << std::endl;
}

std::optional<double> parseNumber(const std::string& s) {
    if (s.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (errno != 0 || end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<long> parseWhole(const std::string& s) {
    if (s.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (errno != 0 || end != s.c_str() + s.size()) return std::nullopt;
    return v;
}

int bpmKey(const std::string& path) {
    MonoAudio audio;
    std::string error;
    if (!vellor::analysis::loadForAnalysis(path, audio, error)) {
        std::cerr << error << std::endl;
        return 1;
    }
    print(vellor::analysis::bpmKeyReport(audio));
    return 0;
}

int sectionsError(const std::string& message) {
    print({{"error", message}});
    return 0;
}

int sections(int argc, char** argv) {
    const std::string path = argv[2];
    std::optional<double> bpm;
    std::optional<long> beatsPerBar;
    for (int i = 3; i < argc; ++i) {
        const std::string opt = argv[i];
        if (opt != "--bpm" && opt != "--beats-per-bar") return sectionsError("Unknown option: " + opt);
        if (i + 1 >= argc) return sectionsError("Missing value after " + opt);
        const std::string value = argv[++i];
        if (opt == "--bpm") {
            bpm = parseNumber(value);
            if (!bpm || *bpm <= 0 || *bpm > kMaxBpm) return sectionsError("Invalid tempo: " + value);
        } else {
            beatsPerBar = parseWhole(value);
            if (!beatsPerBar || *beatsPerBar < 1 || *beatsPerBar > kMaxBeatsPerBar)
                return sectionsError("Invalid beats per bar: " + value);
        }
    }
    if (!beatsPerBar) return sectionsError("Missing --beats-per-bar");
    MonoAudio audio;
    std::string error;
    if (!vellor::analysis::loadForAnalysis(path, audio, error)) return sectionsError(error);
    print(vellor::analysis::sectionsReport(audio, bpm, static_cast<int>(*beatsPerBar)));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    try {
        if (command == "--self-check" && argc == 2) {
            std::string detail;
            if (vellor::analysis::selfCheck(detail)) {
                std::cout << "ok" << std::endl;
                return 0;
            }
            std::cerr << detail << std::endl;
            return 1;
        }
        if (command == "bpm-key" && argc == 3) return bpmKey(argv[2]);
        if (command == "sections" && argc >= 3) return sections(argc, argv);
    } catch (const std::exception& e) {
        if (command == "sections") return sectionsError(std::string("Analysis failed: ") + e.what());
        std::cerr << "Analysis failed: " << e.what() << std::endl;
        return 1;
    }
    return usage();
}
