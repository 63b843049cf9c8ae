// Offline render of a 12-stem, 5-minute song streamed from disk through the
// graph (channel mixers, pass-through effects slots, main mix, master slot).
//   render_rtf     seconds of audio rendered per second of wall time
//   render_rss_mb  peak resident memory of a process that only does this render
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

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Handed to posix_spawn so the child render process inherits this process's environment.
extern char** environ;

using namespace vellor::audio;

namespace {

constexpr int kStems = 12;
constexpr double kSeconds = 300.0;
constexpr double kRate = 44100.0;

QString stemPath(const QString& dir, int i) { return QStringLiteral("%1/stem%2.wav").arg(dir).arg(i); }

// Twelve stereo 16-bit stems: a tone per stem with a slow tremolo.
const QString& songDir() {
    // Static, so the stems are shared by the benchmarks of this process and the folder is deleted
    // at normal exit.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vellor-bench-XXXXXX"));
    static bool written = [] {
        // One second of sound, refilled and written 300 times per stem, so the roughly 635 MB of
        // samples are never in memory at once.
        AudioBuffer block(2, 44100);
        for (int s = 0; s < kStems; ++s) {
            WavWriter w;
            if (!w.open(stemPath(dir.path(), s), 2, kRate)) return false;
            // The tones are multiples of 110 Hz, from 110 Hz for the first stem to 1320 Hz for the
            // twelfth.
            const double hz = 110.0 * (s + 1);
            for (int sec = 0; sec < static_cast<int>(kSeconds); ++sec) {
                for (int i = 0; i < 44100; ++i) {
                    // Time runs on from one block to the next, so the sine has no jump at the
                    // second boundaries.
                    const double t = sec + i / kRate;
                    // The tremolo factor swings between 0.2 and 1.0 once every two seconds, so the
                    // peak level moves between 0.04 and 0.2.
                    const float v = static_cast<float>(0.2 * std::sin(2 * M_PI * hz * t) * (0.6 + 0.4 * std::sin(2 * M_PI * 0.5 * t)));
                    block.channel(0)[i] = v;
                    block.channel(1)[i] = -v;
                }
                if (!w.write(block, 44100)) return false;
            }
            if (!w.close()) return false;
        }
        return true;
    }();
    if (!written) std::fprintf(stderr, "could not write the benchmark stems\n");
    static const QString path = dir.path();
    return path;
}

// Builds the song's graph and renders all of it; returns wall seconds.
double renderSong(const QString& dir, std::uint64_t* lateReads = nullptr) {
    // Declared before the nodes and the sink, so it is destroyed after these locals, which are
    // built on it or started with it.
    AudioGraph graph(kRate);
    auto main = std::make_shared<MixerNode>(graph);
    auto master = std::make_shared<EffectsSlotNode>(graph);
    std::vector<std::shared_ptr<FilePlayerNode>> players;
    {
        // The batch ends with this block, before the sink starts, so the wiring is complete by
        // then.
        AudioGraph::Batch batch(graph);
        for (int s = 0; s < kStems; ++s) {
            auto player = FilePlayerNode::open(graph, stemPath(dir, s));
            if (!player) {
                std::fprintf(stderr, "%s\n", player.error().toUtf8().constData());
                // Zero stands for failure; the render-only mode in main() turns it into a failing
                // exit status.
                return 0;
            }
            auto slot = std::make_shared<EffectsSlotNode>(graph);
            auto channel = std::make_shared<MixerNode>(graph, 0.8f);
            // Each stem runs player, effects slot, channel mixer at 0.8, then the main mixer,
            // which feeds the master slot.
            slot->addInput(*player);
            channel->addInput(slot);
            main->addInput(channel);
            players.push_back(*player);
        }
        master->addInput(main);
        graph.setOutputNode(master);
    }
    OfflineSink sink;
    if (const auto started = sink.start(graph); !started) {
        std::fprintf(stderr, "%s\n", started.error().toUtf8().constData());
        return 0;
    }
    // The clock starts after the files are opened and the graph is wired, so the result covers
    // starting the players and rendering.
    const auto t0 = std::chrono::steady_clock::now();
    // Read once and given to all twelve players, so the stems start on the same frame and stay
    // aligned.
    const std::int64_t start = graph.startFrameNow();
    for (auto& p : players) p->playFrom(0, start);
    for (int sec = 0; sec < static_cast<int>(kSeconds); ++sec) sink.render(44100);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (lateReads) *lateReads = graph.stats().lateReads.load();
    return wall;
}

void BM_Render12Stems(benchmark::State& state) {
    const QString dir = songDir();
    double audio = 0, wall = 0;
    std::uint64_t late = 0;
    for (auto _ : state) {
        const double w = renderSong(dir, &late);
        // Reports renderSong's own measurement, which leaves out graph setup; this goes together
        // with UseManualTime() in the registration below.
        state.SetIterationTime(w);
        wall += w;
        audio += kSeconds;
    }
    // Seconds of audio over seconds of wall time, summed over the iterations: 900 s of audio in 30
    // s gives 30. Late reads, by contrast, are those of the last iteration.
    state.counters["render_rtf"] = wall > 0 ? audio / wall : 0;
    state.counters["late_reads"] = static_cast<double>(late);
}
BENCHMARK(BM_Render12Stems)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Peak resident memory of a child process that only renders the song.
void BM_RenderPeakRss(benchmark::State& state) {
    // The stems are generated in this process before the child starts, so the cost of writing them
    // stays out of the child's peak.
    const QString dir = songDir();
    double mb = 0;
    for (auto _ : state) {
        const std::string arg = "--render-only=" + dir.toStdString();
        // On Linux this path names the running program, so the child is the same binary started
        // with the render-only flag.
        char exe[] = "/proc/self/exe";
        char* argv[] = {exe, const_cast<char*>(arg.c_str()), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, exe, nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("could not start the render process");
            return;
        }
        int status = 0;
        struct rusage usage {};
        // wait4 reaps the child and returns the resource usage of that one process, unlike
        // getrusage, whose child figure covers all children waited for. A child killed by a signal
        // or exiting with a non-zero status counts as failed.
        if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the render process failed");
            return;
        }
        mb = static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB
    }
    state.counters["render_rss_mb"] = mb;
}
BENCHMARK(BM_RenderPeakRss)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    vellor::setLogStream(stderr); // standard output carries only the figures
    for (int i = 1; i < argc; ++i) {
        constexpr const char* kFlag = "--render-only=";
        // Handled before the benchmark library sees the arguments, since it would report this flag
        // as unrecognised. The child renders once and exits without running a benchmark.
        if (std::strncmp(argv[i], kFlag, std::strlen(kFlag)) == 0)
            return renderSong(QString::fromLocal8Bit(argv[i] + std::strlen(kFlag))) > 0 ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
