// Song load on the engine, offline output, stems generated on disk.
//   load_ms       from loadSong() called until the first block with every stem
//                 playing from its top has rendered (the streams primed); median
//   load_call_ms  loadSong() alone; median
// Two 12-stem packages take turns, so every load builds a new graph. The
// files are in the page cache after the first load, as on stage after a
// rehearsal.
#include "StemSong.h"
#include "engine/Transport/VellorEngine.h"
#include "platform/audio/OfflineDevices.h"
#include "platform/core/Log.h"
#include "platform/core/LogStream.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

using namespace vellor;

namespace {

constexpr int kStems = 12;
constexpr int kSeconds = 60;

// A package of twelve stereo stems, a sine each; returns its record.
Song writeSong(const QString& songsDir, const std::string& id) {
    return bench::writeStemSong(songsDir, id, "Bench " + id, kStems, kSeconds, [](int stem, std::int64_t frame) {
        return static_cast<float>(0.1 * std::sin(2 * M_PI * 110.0 * (stem + 1) * static_cast<double>(frame) / bench::kStemRate));
    });
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

void BM_LoadToReady(benchmark::State& state) {
    LogCapture quiet(true);
    QTemporaryDir songs(QDir::tempPath() + "/vellor-bench-engine-XXXXXX");
    const Song songs2[2] = {writeSong(songs.path(), "a"), writeSong(songs.path(), "b")};
    ManualScheduler clock;
    VellorAudioEngine::Options o;
    o.devices = std::make_shared<audio::OfflineDevices>();
    o.scheduler = &clock;
    VellorEngine engine(songs.path(), 0, o);
    if (!engine.start()) {
        state.SkipWithError("the engine did not start");
        return;
    }
    audio::OfflineSink& sink = *engine.audioEngine().offlineSink();
    std::vector<double> ready, call;
    std::uint64_t late = 0;
    int turn = 0;
    for (auto _ : state) {
        const Song& song = songs2[turn++ % 2];
        const auto t0 = std::chrono::steady_clock::now();
        if (!engine.loadSong(song)) {
            state.SkipWithError("the song did not load");
            return;
        }
        const auto t1 = std::chrono::steady_clock::now();
        engine.audioEngine().resumePlayback(0); // every stem from its top on the next frame
        const std::uint64_t before = engine.audioEngine().lateReads();
        sink.render(audio::kDeviceBlockFrames); // waits for the first data of every stem
        const auto t2 = std::chrono::steady_clock::now();
        late += engine.audioEngine().lateReads() - before;
        call.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        ready.push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
        engine.stopPlayback();
        clock.advanceSeconds(0.5); // the graph's housekeeping
    }
    state.counters["load_ms"] = median(ready);
    state.counters["load_call_ms"] = median(call);
    state.counters["late_reads"] = static_cast<double>(late);
}
BENCHMARK(BM_LoadToReady)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    vellor::setLogStream(stderr); // standard output carries only the figures
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
