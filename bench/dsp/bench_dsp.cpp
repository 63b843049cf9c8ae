// Effects cost: the 12-stem render of the audio graph (stems streamed from
// disk through file players, channel effects slots, channel mixers, main mix
// and master slot), with every channel and the master running a full chain:
// equaliser, compressor, reverb, delay and distortion, pitch at 0. Offline,
// 256-frame blocks at 44.1 kHz.
//
// Counters: fx_rtf (seconds of audio per second of wall time),
// fx_p999_block_pct (99.9th percentile of one block's render time, in percent
// of the block's real-time budget), fx_pitch_master_rtf (the same render with
// a pitch shift on the master only); and per unit (BM_Unit) the cost of one
// unit alone in nanoseconds per stereo frame, ns_per_frame.
//
// Also a tool for bench/fx_vs_ffmpeg.sh:
//   bench_dsp --write-stems DIR SECONDS   writes stem_01.wav .. stem_12.wav
//   bench_dsp --render-stems DIR          renders them through the graph and
//                                         prints vellor_wall_seconds=<s>
#include "engine/Audio/ChannelEffectsProcessor.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/EffectsSlotNode.h"
#include "platform/audio/FilePlayerNode.h"
#include "platform/audio/MixerNode.h"
#include "platform/audio/OfflineSink.h"
#include "platform/core/LogStream.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace vellor::audio;

namespace {

constexpr double kRate = 44100.0;
constexpr int kBlock = 256;
constexpr int kStems = 12;

struct Stem {
    std::vector<float> l, r;
};

// Musical-ish material: a few harmonics with a beat-rate envelope plus some
// noise, different per stem.
Stem makeStem(int index, size_t frames) {
    Stem s{std::vector<float>(frames), std::vector<float>(frames)};
    std::uint32_t seed = 1234u + static_cast<std::uint32_t>(index) * 7919u;
    const double f0 = 55.0 * std::pow(2.0, index / 4.0);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double beat = std::fmod(t * 2.0 + index * 0.13, 1.0);
        const double env = std::exp(-6.0 * beat);
        double v = 0;
        for (int h = 1; h <= 4; ++h) v += std::sin(2 * M_PI * f0 * h * t + index) / h;
        seed = seed * 1664525u + 1013904223u;
        const double n = static_cast<double>(seed) / 2147483648.0 - 1.0;
        const double x = 0.18 * env * v + 0.03 * n * env;
        s.l[i] = static_cast<float>(x);
        s.r[i] = static_cast<float>(x * 0.9 + 0.02 * n);
    }
    return s;
}

vellor::EffectsChain busyChain() {
    vellor::EffectsChain c;
    c.eq.isEnabled = true;
    c.eq.hpfEnabled = true;
    c.eq.hpfFreq = 40;
    c.eq.lowGain = 3;
    c.eq.lowMidGain = -2;
    c.eq.highMidGain = 2;
    c.eq.highGain = 1.5;
    c.compressor.isEnabled = true;
    c.compressor.threshold = -18;
    c.compressor.ratio = 3;
    c.reverb.isEnabled = true;
    c.reverb.mix = 0.2;
    c.delay.isEnabled = true;
    c.delay.mix = 0.15;
    c.delay.feedback = 0.3;
    c.distortion.isEnabled = true;
    c.distortion.preset = 13;
    c.distortion.mix = 0.2;
    return c;
}

QString stemPath(const QString& dir, int i) { return QStringLiteral("%1/stem_%2.wav").arg(dir).arg(i + 1, 2, 10, QChar('0')); }

bool writeStems(const QString& dir, double seconds) {
    const size_t frames = static_cast<size_t>(seconds * kRate);
    for (int i = 0; i < kStems; ++i) {
        const Stem st = makeStem(i, frames);
        AudioBuffer block(2, static_cast<int>(frames));
        std::copy(st.l.begin(), st.l.end(), block.channel(0));
        std::copy(st.r.begin(), st.r.end(), block.channel(1));
        WavWriter w;
        if (!w.open(stemPath(dir, i), 2, kRate).ok() || !w.write(block, static_cast<std::int64_t>(frames)).ok() ||
            !w.close().ok()) {
            std::fprintf(stderr, "cannot write %s\n", stemPath(dir, i).toUtf8().constData());
            return false;
        }
    }
    return true;
}

const QString& benchStems() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vellor-fx-bench-XXXXXX"));
    static const bool ok = writeStems(dir.path(), 60.0);
    static const QString path = ok ? dir.path() : QString();
    return path;
}

std::shared_ptr<vellor::ChannelEffectsProcessor> makeChain(int cents) {
    auto p = std::make_shared<vellor::ChannelEffectsProcessor>();
    vellor::EffectsChain c = busyChain();
    if (cents != 0) {
        c.pitchShift.isEnabled = true;
        c.pitchShift.cents = cents;
    }
    p->applyNeutralDefaults();
    p->apply(c, 120);
    return p;
}

struct RenderResult {
    double wall = 0, audio = 0;
    std::vector<double> blocks;
    bool ok = false;
};

// Builds the song's graph with a chain on every channel and the master, and
// renders all of it in 256-frame blocks.
RenderResult renderSong(const QString& dir, int masterCents, bool timeBlocks) {
    RenderResult r;
    AudioGraph graph(kRate);
    auto main = std::make_shared<MixerNode>(graph);
    auto master = std::make_shared<EffectsSlotNode>(graph);
    std::vector<std::shared_ptr<FilePlayerNode>> players;
    std::int64_t frames = 0;
    {
        AudioGraph::Batch batch(graph);
        for (int s = 0; s < kStems; ++s) {
            auto player = FilePlayerNode::open(graph, stemPath(dir, s));
            if (!player) {
                std::fprintf(stderr, "%s\n", player.error().toUtf8().constData());
                return r;
            }
            frames = (*player)->lengthFrames();
            auto slot = std::make_shared<EffectsSlotNode>(graph);
            slot->setProcessor(makeChain(0));
            auto channel = std::make_shared<MixerNode>(graph, 0.3f);
            slot->addInput(*player);
            channel->addInput(slot);
            main->addInput(channel);
            players.push_back(*player);
        }
        master->setProcessor(makeChain(masterCents));
        master->addInput(main);
        graph.setOutputNode(master);
    }
    OfflineSink sink;
    if (const auto started = sink.start(graph); !started) {
        std::fprintf(stderr, "%s\n", started.error().toUtf8().constData());
        return r;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const std::int64_t start = graph.startFrameNow();
    for (auto& p : players) p->playFrom(0, start);
    if (timeBlocks) r.blocks.reserve(static_cast<size_t>(frames / kBlock + 1));
    for (std::int64_t at = 0; at < frames; at += kBlock) {
        const auto b0 = std::chrono::steady_clock::now();
        sink.render(kBlock);
        if (timeBlocks) r.blocks.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - b0).count());
    }
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.audio = static_cast<double>(frames) / kRate;
    r.ok = true;
    return r;
}

void runRender(benchmark::State& state, int masterCents, const char* rtfName, bool percentile) {
    const QString& dir = benchStems();
    if (dir.isEmpty()) {
        state.SkipWithError("could not write the benchmark stems");
        return;
    }
    double wall = 0, audio = 0;
    std::vector<double> blocks;
    for (auto _ : state) {
        RenderResult r = renderSong(dir, masterCents, percentile);
        if (!r.ok) {
            state.SkipWithError("render failed");
            return;
        }
        state.SetIterationTime(r.wall);
        wall += r.wall;
        audio += r.audio;
        blocks.insert(blocks.end(), r.blocks.begin(), r.blocks.end());
    }
    state.counters[rtfName] = audio / wall;
    if (percentile && !blocks.empty()) {
        std::sort(blocks.begin(), blocks.end());
        const double p999 = blocks[std::min(blocks.size() - 1, static_cast<size_t>(0.999 * static_cast<double>(blocks.size())))];
        state.counters["fx_p999_block_pct"] = 100.0 * p999 / (kBlock / kRate);
    }
}

void BM_EffectsRender(benchmark::State& state) { runRender(state, 0, "fx_rtf", true); }
void BM_EffectsRenderPitchOnMaster(benchmark::State& state) { runRender(state, 200, "fx_pitch_master_rtf", false); }
// One unit of the busy chain on its own, on one stem in 256-frame blocks:
// nanoseconds per stereo frame (the figure to watch when tuning a unit).
void BM_Unit(benchmark::State& state) {
    const int unit = static_cast<int>(state.range(0));
    vellor::EffectsChain c = busyChain();
    c.eq.isEnabled = unit == 0;
    c.compressor.isEnabled = unit == 1;
    c.reverb.isEnabled = unit == 2;
    c.delay.isEnabled = unit == 3;
    c.distortion.isEnabled = unit == 4;
    vellor::ChannelEffectsProcessor p;
    p.prepare(kRate, kBlock);
    p.applyNeutralDefaults();
    p.apply(c, 120);
    const size_t frames = static_cast<size_t>(10 * kRate) / kBlock * kBlock;
    const Stem source = makeStem(3, frames);
    Stem work = source;
    double seconds = 0;
    for (auto _ : state) {
        std::copy(source.l.begin(), source.l.end(), work.l.begin());
        std::copy(source.r.begin(), source.r.end(), work.r.begin());
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t at = 0; at < frames; at += kBlock) {
            float* ch[2] = {work.l.data() + at, work.r.data() + at};
            p.process(ch, 2, kBlock);
        }
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(t);
        seconds += t;
        benchmark::DoNotOptimize(work.l.data());
    }
    state.counters["ns_per_frame"] = 1e9 * seconds / (static_cast<double>(frames) * static_cast<double>(state.iterations()));
    static const char* const names[] = {"eq", "compressor", "reverb", "delay", "distortion"};
    state.SetLabel(names[unit]);
}

BENCHMARK(BM_EffectsRender)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_EffectsRenderPitchOnMaster)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Unit)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

} // namespace

int main(int argc, char** argv) {
    vellor::setLogStream(stderr); // standard output carries only the figures
    if (argc >= 4 && std::strcmp(argv[1], "--write-stems") == 0)
        return writeStems(QString::fromLocal8Bit(argv[2]), std::atof(argv[3])) ? 0 : 1;
    if (argc >= 3 && std::strcmp(argv[1], "--render-stems") == 0) {
        // Wall time of the whole job: graph set-up, chains, streaming and render.
        const auto t0 = std::chrono::steady_clock::now();
        const RenderResult r = renderSong(QString::fromLocal8Bit(argv[2]), 0, false);
        if (!r.ok) return 1;
        std::printf("vellor_wall_seconds=%.3f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
