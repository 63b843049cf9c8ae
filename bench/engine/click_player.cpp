// Plays through the machine's real output for a given time, for the click
// benchmark (bench/click_sink.sh), which records that output:
//   vellor_click_player click SECONDS BPM   a click-only item, 4/4, click at full volume
//   vellor_click_player song SECONDS 120    a two-stem song at 120 BPM of that length, with the click on
// Starts on the default output device (what PortAudio's default is: the
// sound server when one runs), plays without a count-in, stops after
// SECONDS and prints what the output counted, as name=value lines:
//   device_underruns  blocks the device reported as late
//   late_reads        blocks in which a stem had no data from the disk
// Exits 1 when the engine cannot start or has no real-time output.
#include "StemSong.h"
#include "engine/Transport/VellorEngine.h"
#include "platform/core/Log.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <string>

using namespace vellor;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s click|song SECONDS BPM\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const double seconds = std::atof(argv[2]);
    const double bpm = std::atof(argv[3]);
    QTemporaryDir songs;
    VellorEngine engine(songs.path(), 0, VellorAudioEngine::Options{});
    if (const auto started = engine.start(); !started) {
        std::fprintf(stderr, "engine: %s\n", started.error().toUtf8().constData());
        return 1;
    }
    auto& audio = engine.audioEngine();
    if (audio.offlineSink()) {
        std::fprintf(stderr, "no output device\n");
        return 1;
    }
    if (mode == "song") {
        const int secs = static_cast<int>(std::ceil(seconds)) + 2;
        const Song song = bench::writeStemSong(songs.path(), "long", "Long", 2, secs, [](int stem, std::int64_t frame) {
            const double t = static_cast<double>(frame) / bench::kStemRate;
            const double beat = std::fmod(t * 2.0, 1.0); // the song's 120 BPM
            return static_cast<float>(0.25 * std::exp(-6.0 * beat) * std::sin(2 * M_PI * (110.0 + 55.0 * stem) * t));
        });
        if (const auto loaded = engine.loadSong(song); !loaded) {
            std::fprintf(stderr, "load: %s\n", loaded.error().toUtf8().constData());
            return 1;
        }
    } else {
        engine.loadClickOnly(QStringLiteral("Click"), bpm, 4);
    }
    engine.setClickVolume(1.0f);
    engine.setClickEnabled(true);
    engine.setCountInBars(0);
    engine.play();
    QTimer::singleShot(static_cast<int>(seconds * 1000.0), &app, [&] {
        engine.stopPlayback();
        QTimer::singleShot(300, &app, &QCoreApplication::quit);
    });
    app.exec();
    const auto& stats = audio.graph().stats();
    std::printf("device_underruns=%llu\n", static_cast<unsigned long long>(stats.deviceUnderruns.load()));
    std::printf("late_reads=%llu\n", static_cast<unsigned long long>(stats.lateReads.load()));
    return 0;
}
