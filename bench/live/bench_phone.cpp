// Beats at a phone: the leader plays a song at 140 BPM after a one-bar
// count-in on a silent output paced by the clock (the application's own sink
// when no sound card is there), with the real timers, then stops it; a phone
// on the local companion server (a WebSocket client on 127.0.0.1) notes when
// each "beat" message sent while the song plays arrives (from the song's
// first beat until the phone hears of the stop).
//   phone_beat_jitter_ms  root mean square of the difference between the
//                         time from one beat to the next at the phone and
//                         the tempo's beat (60/140 s); goal: at most 5
//   phone_beat_max_ms     the largest such difference
//   phone_beats           beats the phone received
// The machine may be busy with other work; the figures then say so.
#include "bench/engine/StemSong.h"
#include "app/state/AppState.h"
#include "platform/audio/NoOutputDevices.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

using namespace vellor;

namespace {

constexpr double kBpm = 140.0;
constexpr int kSongSeconds = 40;
constexpr double kPlaySeconds = 30.0;

void runFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_PhoneBeats(benchmark::State& state) {
    LogCapture quiet(true);
    QTemporaryDir home(QDir::tempPath() + "/vellor-bench-phone-XXXXXX");
    const QString songs = home.filePath("Songs");
    QDir().mkpath(songs);
    Song song = bench::writeStemSong(songs, "beats", "Beats", 1, kSongSeconds, [](int, std::int64_t frame) {
        return static_cast<float>(0.1 * std::sin(2 * M_PI * 220.0 * static_cast<double>(frame) / bench::kStemRate));
    });
    song.bpm = kBpm;
    song.duration = kSongSeconds;

    HostedCompanionManager relay(std::make_unique<QSettings>(home.filePath("relay.ini"), QSettings::IniFormat));
    AppStateOptions o;
    o.songsDirectory = songs;
    o.controlPort = 0;
    o.audio.devices = std::make_shared<audio::NoOutputDevices>();
    o.settingsFile = home.filePath("settings.ini");
    o.relay = &relay;
    o.companionPort = test::freePorts(2);
    AppState app(o);
    app.startCompanionServer();
    if (!app.companionServer() || !app.companionServer()->isRunning()) {
        state.SkipWithError("the companion server did not start");
        return;
    }

    std::vector<double> arrivals; // seconds of the steady clock
    // The phone's view of the song: from its first beat until it hears of the stop.
    enum class Heard { waiting, playing, stopped } heard = Heard::waiting;
    QWebSocket phone;
    QObject::connect(&phone, &QWebSocket::textMessageReceived, &phone, [&](const QString& text) {
        const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        const auto m = json::parse(text.toUtf8());
        const std::string type = m.value("type", "");
        if (type == "beat" && heard != Heard::stopped) {
            heard = Heard::playing;
            arrivals.push_back(now);
        }
        if (type == "progress" && m.value("playing", true) == false && heard == Heard::playing) heard = Heard::stopped;
    });
    phone.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(app.companionServer()->wsPort())));
    if (!test::waitFor([&] { return phone.state() == QAbstractSocket::ConnectedState; }, std::chrono::seconds(10))) {
        state.SkipWithError("the phone could not connect");
        return;
    }

    double rms = 0, worst = 0;
    for (auto _ : state) {
        arrivals.clear();
        app.selectSong(song);
        app.setCountInBars(1);
        heard = Heard::waiting;
        app.play();
        runFor(kPlaySeconds);
        app.stop();
        test::waitFor([&] { return heard == Heard::stopped; }, std::chrono::seconds(5));
        const double interval = 60.0 / kBpm;
        double sum = 0;
        std::size_t n = 0;
        worst = 0;
        for (std::size_t i = 1; i < arrivals.size(); ++i) {
            const double error = (arrivals[i] - arrivals[i - 1] - interval) * 1000.0;
            sum += error * error;
            worst = std::max(worst, std::fabs(error));
            ++n;
        }
        rms = n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
        state.SetIterationTime(kPlaySeconds);
    }
    state.counters["phone_beat_jitter_ms"] = rms;
    state.counters["phone_beat_max_ms"] = worst;
    state.counters["phone_beats"] = static_cast<double>(arrivals.size());
}
BENCHMARK(BM_PhoneBeats)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
