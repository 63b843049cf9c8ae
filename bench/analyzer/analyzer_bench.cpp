// The analyser on a five-minute song (44.1 kHz, 16-bit stereo WAV), decoding
// included: compute seconds per minute of audio for each report.
#include "analyzer/Analysis.h"
#include "analyzer/AudioFile.h"
#include "analyzer/Synth.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace {

using namespace vellor::analysis;

constexpr double kMinutes = 5.0;

// Generated once per run into the temporary folder: verse and chorus
// alternating, 150 bars of 4/4 at 120 bpm.
const std::string& songFile() {
    static const std::string path = [] {
        const auto p = std::filesystem::temp_directory_path() /
                       ("vellor-bench-analyzer-" + std::to_string(::getpid()) + ".wav");
        std::vector<synth::SongPart> parts;
        int bars = 0;
        for (int i = 0; bars < 150; ++i) {
            auto part = i % 2 == 0 ? synth::versePart() : synth::chorusPart();
            part.bars = std::min(part.bars, 150 - bars);
            bars += part.bars;
            parts.push_back(part);
        }
        std::string error;
        if (!writeWav16(p.string(), synth::song(parts, 120.0, 4, kAnalysisRate), kAnalysisRate, 2, error))
            throw std::runtime_error(error);
        std::atexit([] { std::filesystem::remove(songFile()); });
        return p.string();
    }();
    return path;
}

template <class Report>
void measure(benchmark::State& state, const char* counter, Report report) {
    const auto& path = songFile();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        MonoAudio audio;
        std::string error;
        if (!loadForAnalysis(path, audio, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        auto j = report(audio);
        benchmark::DoNotOptimize(j);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters[counter] = seconds / static_cast<double>(state.iterations()) / kMinutes;
}

void BM_AnalysisBpmKey(benchmark::State& state) {
    measure(state, "analysis_bpmkey_s_per_min", [](const MonoAudio& a) { return bpmKeyReport(a); });
}
void BM_AnalysisSections(benchmark::State& state) {
    measure(state, "analysis_sections_s_per_min", [](const MonoAudio& a) { return sectionsReport(a, 120.0, 4); });
}

BENCHMARK(BM_AnalysisBpmKey)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AnalysisSections)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
