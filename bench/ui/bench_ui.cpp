// The screens' processor time while a 12-stem song plays, as a stage laptop
// without a graphics card would spend it: a screen on the whole application
// state, offline audio devices rendered in step with the wall clock,
// offscreen platform and the software scene graph. For each screen (mixer,
// song page):
//   ui_cpu_pct_<screen>_playing  processor time of the whole process
//                                (screen, event loop, audio render) per
//                                second of playback, in percent of one core
//   ui_cpu_pct_<screen>_idle     the same with the song loaded and stopped
//   ui_fps_<screen>_playing      frames the window drew per second while playing
//   ui_fps_<screen>_idle         the same while stopped
// One row per window size. The machine may be busy with other work; the
// figures then say so.
#include "bench/engine/StemSong.h"
#include "tests/app/song/SongPageRig.h"
#include "platform/core/LogStream.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <string>

namespace vellor::song::test {
namespace {

constexpr int kStems = 12;
constexpr int kSongSeconds = 40;
constexpr double kPlaySeconds = 15;
constexpr double kIdleSeconds = 8;
constexpr int kBlock = 256; // frames a sound card asks for at a time

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

enum class Screen { mixer, song };

// A screen over a 12-stem song at 120 BPM in 4/4 whose stems swell and decay
// on every beat, each on its own offset, so meters and lights move as in a
// song.
class ScreenStage : public SongPageRig {
public:
    bool open(Screen screen, QSize size) {
        SetUpTestSuite();
        QDir().mkpath(songsDir());
        Song s = bench::writeStemSong(songsDir(), "bench", "Bench", kStems, kSongSeconds, bench::pulsingStems());
        s.artist = "Band";
        s.timeSignature = {4, 4};
        s.duration = kSongSeconds;
        writeFile(file("bench", "song.json"), json::toBytes(json::pretty(s.toJson())));
        start();
        select("bench");
        return (screen == Screen::mixer ? showMixer(size) : showPage(size)) != nullptr;
    }
    void close() { TearDown(); }
    void play() { app->play(); }
    void stop() { app->stop(); }
    bool isPlaying() const { return app->isPlaying(); }

    // Runs the event loop for `seconds` of wall-clock time while the offline
    // sink renders as a sound card would (in blocks, keeping pace with the
    // clock); returns the process's processor time per second, in percent.
    double cpuPct(double seconds) {
        QElapsedTimer wall;
        QTimer card;
        card.setTimerType(Qt::PreciseTimer);
        std::int64_t rendered = 0;
        QObject::connect(&card, &QTimer::timeout, [&] {
            const auto due = static_cast<std::int64_t>(static_cast<double>(wall.nsecsElapsed()) * 1e-9 * kRate);
            // Straight through the sink: the rig's run would keep a recording.
            auto& sink = *app->engine().audioEngine().offlineSink();
            for (; due - rendered >= kBlock; rendered += kBlock) {
                (void)sink.render(kBlock);
                clock.advance(Scheduler::seconds(kBlock / kRate));
            }
        });
        int frames = 0;
        const auto counting = QObject::connect(view.get(), &QQuickWindow::frameSwapped, [&] { ++frames; });
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
        const double before = cpuSeconds();
        wall.start();
        card.start(5);
        loop.exec();
        const double spent = cpuSeconds() - before;
        const double elapsed = static_cast<double>(wall.nsecsElapsed()) * 1e-9;
        QObject::disconnect(counting);
        lastFps = frames / elapsed;
        return spent / elapsed * 100.0;
    }

    double lastFps = 0; // frames the window drew per second in the last cpuPct()

private:
    void TestBody() override {}
};

void measure(benchmark::State& state, Screen screen, const std::string& name) {
    ScreenStage stage;
    if (!stage.open(screen, {static_cast<int>(state.range(0)), static_cast<int>(state.range(1))})) {
        state.SkipWithError(("the " + name + " screen did not open").c_str());
        return;
    }
    double idle = 0, playing = 0, fps = 0, idleFps = 0;
    for (auto _ : state) {
        stage.cpuPct(1.0); // the first frames and caches
        idle = stage.cpuPct(kIdleSeconds);
        idleFps = stage.lastFps;
        stage.play();
        stage.cpuPct(1.0);
        if (!stage.isPlaying()) {
            state.SkipWithError("the song did not play");
            break;
        }
        playing = stage.cpuPct(kPlaySeconds);
        fps = stage.lastFps;
        stage.stop();
        state.SetIterationTime(kIdleSeconds + kPlaySeconds);
    }
    state.counters["ui_cpu_pct_" + name + "_playing"] = playing;
    state.counters["ui_cpu_pct_" + name + "_idle"] = idle;
    state.counters["ui_fps_" + name + "_playing"] = fps;
    state.counters["ui_fps_" + name + "_idle"] = idleFps;
    stage.close();
}

void BM_MixerScreen(benchmark::State& state) { measure(state, Screen::mixer, "mixer"); }
void BM_SongPage(benchmark::State& state) { measure(state, Screen::song, "song"); }
// window width, height
BENCHMARK(BM_MixerScreen)->Args({1920, 1080})->Args({1200, 800})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SongPage)->Args({1920, 1080})->Args({1200, 800})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
} // namespace vellor::song::test

int main(int argc, char** argv) {
    vellor::setLogStream(stderr); // standard output carries only the figures
    const vellor::test::ProcessHome home; // settings and caches of its own
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("RazAzazoz"));
    QCoreApplication::setApplicationName(QStringLiteral("VellorBench"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
