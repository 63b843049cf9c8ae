// The analyser's speed and accuracy.
//
// Speed: a five-minute song (44.1 kHz, 16-bit stereo WAV), decoding included,
// in seconds per minute of audio for each report and for both together.
// Accuracy: the generated measuring set with known answers, read the way the
// import reads a song: tempo within 4 % (and allowing octave errors), key
// (weighted score), section boundaries (F at +-0.5 s). VELLOR_BENCH_VERBOSE=1
// prints every song's reading on standard error.
#include "analyzer/Analysis.h"
#include "analyzer/AudioFile.h"
#include "analyzer/Scores.h"
#include "analyzer/TestSongs.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <stdexcept>

namespace {

using namespace vellor::analysis;

constexpr double kMinutes = 5.0;

std::filesystem::path songPath() {
    return std::filesystem::temp_directory_path() / ("vellor-bench-analyzer-" + std::to_string(::getpid()) + ".wav");
}

// Written on first use: a song of the measuring set stretched to five minutes
// (verses and choruses at 120 bpm). main() removes it.
const std::string& songFile() {
    static const std::string path = [] {
        songs::Description tune = songs::evaluationSet()[12];
        using P = songs::Part;
        tune.form = {{P::intro, 4}};
        while (tune.form.size() < 19) tune.form.push_back({tune.form.size() % 2 ? P::verse : P::chorus, 8});
        tune.form.push_back({P::outro, 2});
        tune.ringSeconds = 2;
        const auto song = songs::render(tune, kAnalysisRate); // 150 bars of 2 s, and the ring
        std::string error;
        if (!writeWav16(songPath().string(), song.audio, kAnalysisRate, 2, error)) throw std::runtime_error(error);
        return songPath().string();
    }();
    return path;
}

template <class Report>
void measure(benchmark::State& state, const char* counter, Report report) {
    const auto& path = songFile();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!report(path)) {
            state.SkipWithError("cannot decode the song");
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters[counter] = seconds / static_cast<double>(state.iterations()) / kMinutes;
}

bool load(const std::string& path, MonoAudio& audio) {
    std::string error;
    return loadForAnalysis(path, audio, error);
}

void BM_AnalysisBpmKey(benchmark::State& state) {
    measure(state, "analysis_bpmkey_s_per_min", [](const std::string& path) {
        MonoAudio a;
        if (!load(path, a)) return false;
        benchmark::DoNotOptimize(bpmKeyReport(a));
        return true;
    });
}
void BM_AnalysisSections(benchmark::State& state) {
    measure(state, "analysis_sections_s_per_min", [](const std::string& path) {
        MonoAudio a;
        if (!load(path, a)) return false;
        benchmark::DoNotOptimize(sectionsReport(a, 120.0, 4));
        return true;
    });
}
// Both runs of an import, each decoding the file as its own process does.
void BM_AnalysisImport(benchmark::State& state) {
    measure(state, "analysis_s_per_min", [](const std::string& path) {
        MonoAudio a, b;
        if (!load(path, a)) return false;
        const double bpm = bpmKeyReport(a).value("bpm", 120.0);
        if (!load(path, b)) return false;
        benchmark::DoNotOptimize(sectionsReport(b, bpm, 4));
        return true;
    });
}

void BM_AnalysisAccuracy(benchmark::State& state) {
    const auto specs = songs::evaluationSet();
    // Rendering is not measured; three songs at a time.
    std::vector<songs::Song> set(specs.size());
    for (size_t i = 0; i < specs.size(); i += 3) {
        std::vector<std::future<songs::Song>> jobs;
        for (size_t k = i; k < std::min(specs.size(), i + 3); ++k)
            jobs.push_back(std::async(std::launch::async, [&specs, k] { return songs::render(specs[k], kAnalysisRate); }));
        for (size_t k = 0; k < jobs.size(); ++k) set[i + k] = jobs[k].get();
    }
    const bool verbose = std::getenv("VELLOR_BENCH_VERBOSE") != nullptr;
    for (auto _ : state) {
        double tempo = 0, tempoAny = 0, key = 0, f = 0, seconds = 0, minutes = 0;
        for (size_t i = 0; i < set.size(); ++i) {
            if (const char* only = std::getenv("VELLOR_BENCH_SONG"); only && std::atoi(only) != static_cast<int>(i)) continue;
            const auto start = std::chrono::steady_clock::now();
            const auto r = readSong(set[i]);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            minutes += set[i].duration() / 60.0;
            tempo += r.tempoRight;
            tempoAny += r.tempoRightAnyLevel;
            key += r.keyPoints;
            f += r.boundaryF05;
            if (verbose) {
                std::fprintf(stderr, "%-28s tempo %6.2f %s  key %-9s %s  F %.2f  found", specs[i].label.c_str(), r.bpm,
                             r.tempoRight ? "ok " : r.tempoRightAnyLevel ? "oct" : "BAD", r.key.c_str(),
                             r.keyPoints == 1 ? "ok " : "BAD", r.boundaryF05);
                for (double b : r.boundaries) std::fprintf(stderr, " %.1f", b);
                std::fprintf(stderr, "  truth");
                for (double b : set[i].boundaries) std::fprintf(stderr, " %.1f", b);
                std::fprintf(stderr, "\n");
            }
        }
        const auto n = static_cast<double>(set.size());
        state.counters["analysis_tempo_acc1"] = tempo / n;
        state.counters["analysis_tempo_acc2"] = tempoAny / n;
        state.counters["analysis_key_mirex"] = key / n;
        state.counters["analysis_sections_f05"] = f / n;
        state.counters["analysis_set_s_per_min"] = seconds / minutes;
    }
}

BENCHMARK(BM_AnalysisBpmKey)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AnalysisSections)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AnalysisImport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AnalysisAccuracy)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    int status = 0;
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = 1;
    }
    benchmark::Shutdown();
    // The song file is the benchmark's own: never left behind.
    std::error_code ignored;
    std::filesystem::remove(songPath(), ignored);
    return status;
}
