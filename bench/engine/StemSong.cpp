/*
 * Samples a signal function into one WAV file per stem, a second at a time through one reused
 * buffer, and returns the song record naming those files. The pulsing signal keeps no state
 * between calls.
 */
#include "StemSong.h"

#include "platform/audio/AudioFile.h"

#include <QDir>

#include <cmath>
#include <cstdio>

namespace vellor::bench {

Song writeStemSong(const QString& songsDir, const std::string& id, const std::string& title, int stems, int seconds,
                   const StemSignal& signal) {
    Song s;
    s.id = id;
    s.title = title;
    s.bpm = 120;
    const QDir dir(songsDir + "/" + QString::fromStdString(id) + ".vellor");
    QDir().mkpath(dir.filePath("stems"));
    const int second = static_cast<int>(kStemRate);
    audio::AudioBuffer block(2, second);
    for (int i = 0; i < stems; ++i) {
        const std::string name = "stem" + std::to_string(i);
        InstrumentConfig c;
        c.name = name;
        // Relative to the package folder; the open below resolves it through dir.
        c.stemFile = "stems/" + name + ".wav";
        audio::WavWriter w;
        if (!w.open(dir.filePath(QString::fromStdString(*c.stemFile)), 2, kStemRate)) std::fprintf(stderr, "cannot write stems\n");
        for (int sec = 0; sec < seconds; ++sec) {
            for (int k = 0; k < second; ++k) {
                // Widened before multiplying, so long songs don't overflow int.
                const float v = signal(i, static_cast<std::int64_t>(sec) * second + k);
                block.channel(0)[k] = v;
                block.channel(1)[k] = v;
            }
            (void)w.write(block, second);
        }
        (void)w.close();
        s.instruments[name] = c;
    }
    return s;
}

StemSignal pulsingStems() {
    return [](int stem, std::int64_t frame) {
        const double t = static_cast<double>(frame) / kStemRate;
        // Seven stems span an octave: stem 0 is 110 Hz, stem 7 is 220 Hz.
        const double hz = 110.0 * std::pow(2.0, stem / 7.0);
        // Seconds since this stem's last pulse; stem 1 peaks 0.04 s before stem 0. The envelope
        // falls to about 5% by 0.5 s, then restarts.
        const double beat = std::fmod(t + 0.04 * stem, 0.5);
        return static_cast<float>(0.6 * std::exp(-6.0 * beat) * std::sin(2 * M_PI * hz * t));
    };
}

} // namespace vellor::bench
