// The graph rendered in real time, as on stage: a silent output's render
// thread paced by the clock, a 12-stem song with full chains on every stem
// (equaliser, compressor, reverb, delay, distortion), pitch shifted on three
// of them, and a master chain.
//   live_block_mean_pct  mean render time of a block, in percent of its budget
//                        (the time its frames last)
//   live_block_p999_pct  99.9th percentile of the same
//   live_block_max_pct   the slowest block
//   live_overruns        blocks that took longer than their budget
//   live_pitch_late      blocks in which a pitch shift had no audio ready
//   live_late_reads      blocks in which a stem had no data from the disk
//   stopped_cpu_pct      processor time of the render thread, in percent of one
//                        core, with the song loaded and stopped
//   stopped_process_cpu_pct
//                        the same for the whole process (the pitch workers
//                        looking for work, the disk readers, the bench's
//                        own main loop)
//   machine_block_max_pct, machine_overruns
//                        the same render thread, paced the same way, over a
//                        graph that only works out a tone, at about the live
//                        render's mean cost a block (plain arithmetic, the
//                        same every block) and with memory touched as the
//                        chains' delay lines touch theirs: what the machine
//                        itself adds to a block at worst. A stall here is the system's (other work,
//                        the hypervisor), not the song's; a live figure above
//                        this one is ours.
// The machine may be busy with other work; the figures then say so.
#include "StemSong.h"
#include "engine/Audio/ChannelEffectsProcessor.h"
#include "engine/Transport/VellorEngine.h"
#include "platform/audio/OfflineDevices.h"
#include "platform/audio/SilentSink.h"
#include "platform/core/Log.h"
#include "platform/core/LogStream.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include <sys/resource.h>

using namespace vellor;

namespace {

constexpr int kStems = 12;
constexpr int kPitched = 3;
constexpr int kSongSeconds = 75;

// Twelve stereo stems: a chord tone each with a slow tremolo and a little noise.
Song writeSong(const QString& songsDir) {
    std::uint32_t noise = 1;
    return bench::writeStemSong(songsDir, "live", "Live", kStems, kSongSeconds, [&noise](int stem, std::int64_t frame) {
        const double hz = 110.0 * std::pow(2.0, stem / 7.0);
        const double t = static_cast<double>(frame) / bench::kStemRate;
        noise = noise * 1664525u + 1013904223u;
        const double n = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.02;
        return static_cast<float>(0.2 * (0.6 + 0.4 * std::sin(2 * M_PI * 0.5 * t)) * std::sin(2 * M_PI * hz * t) + n);
    });
}

EffectsChain fullChain(std::int64_t semitones) {
    EffectsChain c;
    c.eq.isEnabled = true;
    c.eq.hpfEnabled = true;
    c.eq.lowGain = 2;
    c.eq.highMidGain = -3;
    c.compressor.isEnabled = true;
    c.compressor.threshold = -24;
    c.reverb.isEnabled = true;
    c.reverb.mix = 0.25;
    c.delay.isEnabled = true;
    c.delay.mix = 0.2;
    c.delay.feedback = 0.3;
    c.distortion.isEnabled = true;
    c.distortion.preset = 13;
    c.distortion.mix = 0.1;
    c.pitchShift.isEnabled = semitones != 0;
    c.pitchShift.semitones = semitones;
    return c;
}

// One engine with the song loaded, shared by the runs.
struct Stage {
    QTemporaryDir songs{QDir::tempPath() + "/vellor-bench-live-XXXXXX"};
    ManualScheduler clock;
    std::unique_ptr<VellorEngine> engine;
    Song song;

    bool load() {
        song = writeSong(songs.path());
        VellorAudioEngine::Options o;
        o.devices = std::make_shared<audio::OfflineDevices>();
        o.scheduler = &clock;
        engine = std::make_unique<VellorEngine>(songs.path(), 0, o);
        if (!engine->start() || !engine->loadSong(song)) return false;
        auto& audio = engine->audioEngine();
        audio.offlineSink()->stop(); // the silent sink below renders instead
        int k = 0;
        for (const auto& [name, config] : song.instruments)
            audio.applyEffectsChain(fullChain(k++ < kPitched ? 3 - 7 * (k % 2) : 0), QString::fromStdString(name), song.bpm);
        EffectsChain master;
        master.eq.isEnabled = true;
        master.eq.highGain = 1;
        master.compressor.isEnabled = true;
        audio.applyEffectsChain(master, "master", song.bpm);
        return true;
    }

    // Runs the main thread's side (housekeeping, timers) for `seconds`.
    void wait(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            clock.advanceSeconds(0.05);
            engine->audioEngine().graph().collectGarbage();
        }
    }
};

Stage* stage() {
    static Stage* s = [] {
        auto* st = new Stage;
        if (!st->load()) {
            delete st;
            return static_cast<Stage*>(nullptr);
        }
        return st;
    }();
    return s;
}

void BM_LiveRender(benchmark::State& state) {
    LogCapture quiet(true);
    Stage* st = stage();
    if (!st) {
        state.SkipWithError("the song did not load");
        return;
    }
    const int frames = static_cast<int>(state.range(0));
    const double seconds = static_cast<double>(state.range(1));
    auto& audio = st->engine->audioEngine();
    auto& graph = audio.graph();
    audio::BlockTimes::Summary s;
    std::uint64_t late = 0, pitchLate = 0;
    for (auto _ : state) {
        audio::SilentSink sink(2, frames);
        (void)sink.start(graph);
        graph.endTurn(); // no event loop runs here to end the main thread's turn
        audio.resumePlayback(0);
        st->wait(2.0); // every stream primed, every shift running
        graph.blockTimes().reset();
        const auto lateBefore = audio.lateReads();
        const auto pitchBefore = graph.stats().lateProcessing.load();
        st->wait(seconds);
        s = graph.blockTimes().summary();
        late = audio.lateReads() - lateBefore;
        pitchLate = graph.stats().lateProcessing.load() - pitchBefore;
        for (const auto& [name, p] : st->song.instruments) audio.stemPlayer(QString::fromStdString(name) + "_stem")->stop();
        sink.stop();
        state.SetIterationTime(seconds);
    }
    state.counters["live_block_mean_pct"] = s.meanPct;
    state.counters["live_block_p999_pct"] = s.p999Pct;
    state.counters["live_block_max_pct"] = s.maxPct;
    state.counters["live_overruns"] = static_cast<double>(s.overruns);
    state.counters["live_pitch_late"] = static_cast<double>(pitchLate);
    state.counters["live_late_reads"] = static_cast<double>(late);
}
// frames per block, seconds paced
BENCHMARK(BM_LiveRender)->Args({64, 30})->Args({128, 60})->Args({256, 30})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

void BM_StoppedRender(benchmark::State& state) {
    LogCapture quiet(true);
    Stage* st = stage();
    if (!st) {
        state.SkipWithError("the song did not load");
        return;
    }
    auto& graph = st->engine->audioEngine().graph();
    constexpr double kSeconds = 10.0;
    double pct = 0, processPct = 0;
    for (auto _ : state) {
        audio::SilentSink sink(2, audio::kDeviceBlockFrames);
        (void)sink.start(graph);
        st->wait(10.0); // what still rang out has died away, and every chain rests
        const double before = sink.renderCpuSeconds();
        const double processBefore = processCpuSeconds();
        st->wait(kSeconds);
        pct = (sink.renderCpuSeconds() - before) / kSeconds * 100.0;
        processPct = (processCpuSeconds() - processBefore) / kSeconds * 100.0;
        sink.stop();
        state.SetIterationTime(kSeconds);
    }
    state.counters["stopped_cpu_pct"] = pct;
    state.counters["stopped_process_cpu_pct"] = processPct;
}
BENCHMARK(BM_StoppedRender)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A sine on both channels, worked out `voices` times over, and written into
// rings laid out as the live chains' delay lines (one stereo line of two
// seconds per stem and the master, walked through once every two seconds):
// a fixed amount of plain arithmetic per block, and memory touched as
// rarely as the live render touches its own.
class ToneNode final : public audio::Node {
public:
    ToneNode(audio::AudioGraph& graph, int voices)
        : Node(graph), voices_(voices), rings_(2 * (kStems + 1), std::vector<float>(kRingFrames, 0.0f)) {}
    bool writesWholeBlock() const noexcept override { return true; }
    void process(const audio::BlockInfo& block, audio::AudioBuffer& bus) noexcept override {
        const double step = 2 * M_PI * 440.0 / block.sampleRate;
        for (int i = 0; i < block.frames; ++i) {
            double v = 0;
            for (int k = 0; k < voices_; ++k) v += std::sin(phase_ * (k + 1));
            phase_ += step;
            if (phase_ > 2 * M_PI) phase_ -= 2 * M_PI;
            const auto out = static_cast<float>(0.01 * v);
            for (int c = 0; c < bus.channels(); ++c) bus.channel(c)[i] = out;
            for (auto& ring : rings_) ring[static_cast<std::size_t>(at_)] = out;
            at_ = (at_ + 1) % kRingFrames;
        }
    }

private:
    static constexpr int kRingFrames = 2 * 44100;
    const int voices_;
    std::vector<std::vector<float>> rings_;
    int at_ = 0;
    double phase_ = 0;
};

// How many voices make a tone block of `frames` cost `pct` percent of its budget here.
int voicesFor(int frames, double pct) {
    audio::AudioGraph graph;
    ToneNode probe(graph, 64);
    audio::AudioBuffer bus(2, frames);
    audio::BlockInfo block;
    block.frames = frames;
    block.sampleRate = 44100.0;
    double best = 1e9;
    for (int run = 0; run < 50; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        probe.process(block, bus);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    const double budget = frames / 44100.0;
    return std::max(1, static_cast<int>(64 * pct / 100.0 * budget / best));
}

// About what a block of the live render costs on average.
constexpr double kMachineDutyPct = 4.0;

void BM_MachineStalls(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    const double seconds = static_cast<double>(state.range(1));
    audio::AudioGraph graph;
    graph.setOutputNode(std::make_shared<ToneNode>(graph, voicesFor(frames, kMachineDutyPct)));
    audio::BlockTimes::Summary s;
    for (auto _ : state) {
        audio::SilentSink sink(2, frames);
        (void)sink.start(graph);
        graph.endTurn();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        graph.blockTimes().reset();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        s = graph.blockTimes().summary();
        sink.stop();
        state.SetIterationTime(seconds);
    }
    state.counters["machine_block_mean_pct"] = s.meanPct;
    state.counters["machine_block_p999_pct"] = s.p999Pct;
    state.counters["machine_block_max_pct"] = s.maxPct;
    state.counters["machine_overruns"] = static_cast<double>(s.overruns);
}
// frames per block, seconds paced: as the live renders above
BENCHMARK(BM_MachineStalls)->Args({64, 30})->Args({128, 60})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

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
