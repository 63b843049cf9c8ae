// Plays through the machine's real output as a remote controller asks, for
// the click benchmark (bench/click_sink.sh), which records that output:
//   vellor_click_player SECONDS
// loads a two-stem song of SECONDS (plus a little) at 120 BPM whose stems
// never fall silent, with the click on at full volume and no count-in, on
// the default output device (what PortAudio's default is: the sound server
// when one runs), with its settings in $XDG_CONFIG_HOME like the app's. The
// control server (VELLOR_CONTROL_PORT) takes play and stop as the app's
// does. Lines on standard input:
//   click BPM   makes a click-only item at BPM (4/4) current
//   song        makes the song current again
//   edge        makes a one-stem song current whose stem holds -6 dBFS
//               (a constant 0.5) from its first sample to its last, at
//               full volume, the click off: what is heard at a stop is the
//               stem's level times the output's fade
//   trim S      the current song plays from 0 to S seconds; "trim" alone: all of it
//   seek S      moves the transport to S seconds (a stopped one's next play starts there)
//   remember MS the buffer the device's next run starts with, as if this
//               one had left it there (MS milliseconds)
//   report      prints what the output counted, as name=value lines:
//     buffer_asked_ms    the buffer asked of the device now
//     buffer_given_ms    the latency the device reports for it
//     device_underruns   blocks the device reported as late, in all
//     late_reads         blocks in which a stem had no data from the disk
//     state              the transport's state
// and "end" after them. "ready port=N" is printed once the control server listens.
// The end of standard input ends the program.
// Exits 1 when the engine cannot start or has no real-time output.
#include "StemSong.h"
#include "engine/Transport/VellorEngine.h"
#include "platform/audio/OutputLatency.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

using namespace vellor;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("RazAzazoz"));
    QCoreApplication::setApplicationName(QStringLiteral("Vellor"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SECONDS\n", argv[0]);
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    QTemporaryDir songs;
    VellorEngine engine(songs.path(), ControlServer::portFromEnvironment(8765), VellorAudioEngine::Options{});
    if (const auto started = engine.start(); !started) {
        std::fprintf(stderr, "engine: %s\n", started.error().toUtf8().constData());
        return 1;
    }
    auto& audio = engine.audioEngine();
    if (audio.offlineSink()) {
        std::fprintf(stderr, "no output device\n");
        return 1;
    }
    const int secs = static_cast<int>(std::ceil(std::max(seconds, 1.0))) + 5;
    const Song song = bench::writeStemSong(songs.path(), "long", "Long", 2, secs, [](int stem, std::int64_t frame) {
        const double t = static_cast<double>(frame) / bench::kStemRate;
        const double beat = std::fmod(t * 2.0, 1.0); // the song's 120 BPM
        return static_cast<float>(0.25 * std::exp(-6.0 * beat) * std::sin(2 * M_PI * (110.0 + 55.0 * stem) * t));
    });
    auto loadSong = [&] {
        if (const auto loaded = engine.loadSong(song); !loaded) {
            std::fprintf(stderr, "load: %s\n", loaded.error().toUtf8().constData());
            QCoreApplication::exit(1);
        }
    };
    const Song edge = bench::writeStemSong(songs.path(), "edge", "Edge", 1, secs, [](int, std::int64_t) { return 0.5f; });
    loadSong();
    engine.setClickVolume(1.0f);
    engine.setClickEnabled(true);
    engine.setCountInBars(0);
    if (!engine.controlServer().isRunning()) {
        std::fprintf(stderr, "the control server does not listen\n");
        return 1;
    }
    std::printf("ready port=%u\n", static_cast<unsigned>(engine.controlServer().port()));
    std::fflush(stdout);

    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char chunk[256];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            input.setEnabled(false);
            engine.stopPlayback();
            QCoreApplication::quit();
            return;
        }
        pending.append(chunk, static_cast<std::size_t>(n));
        for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            if (line.rfind("click ", 0) == 0) {
                engine.loadClickOnly(QStringLiteral("Click"), std::atof(line.c_str() + 6), 4);
            } else if (line == "song") {
                loadSong();
            } else if (line == "edge") {
                if (const auto loaded = engine.loadSong(edge); !loaded) {
                    std::fprintf(stderr, "load: %s\n", loaded.error().toUtf8().constData());
                    QCoreApplication::exit(1);
                }
                engine.setClickEnabled(false);
                engine.setVolume(QStringLiteral("stem0"), 1.0f);
            } else if (line.rfind("trim", 0) == 0) {
                const double end = line.size() > 5 ? std::atof(line.c_str() + 5) : 0.0;
                engine.setTrim(end > 0 ? std::optional<TrimSettings>(TrimSettings{0.0, end}) : std::nullopt);
            } else if (line.rfind("seek ", 0) == 0) {
                engine.locate(std::atof(line.c_str() + 5));
            } else if (line.rfind("remember ", 0) == 0) {
                vellor::audio::rememberOutputLatency(audio.outputDeviceUid(), std::atof(line.c_str() + 9) / 1000.0);
            } else if (line == "report") {
                const auto buffer = audio.sink()->buffer();
                std::printf("buffer_asked_ms=%.1f\nbuffer_given_ms=%.1f\n", buffer.asked * 1000.0, buffer.given * 1000.0);
                std::printf("device_underruns=%llu\n", static_cast<unsigned long long>(audio.deviceUnderruns()));
                std::printf("late_reads=%llu\n", static_cast<unsigned long long>(audio.lateReads()));
                std::printf("state=%s\nend\n", toString(engine.state()).data());
                std::fflush(stdout);
            }
        }
    });
    return app.exec();
}
