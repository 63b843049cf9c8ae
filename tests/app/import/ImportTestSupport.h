#pragma once
// Shared by the import tests: audio made with the real FFmpeg and the
// analyser's synthesiser, and the format of a WAV file as its header says.
#include "analyzer/AudioFile.h"
#include "analyzer/Synth.h"
#include "tests/app/services/AnalysisTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstring>
#include <string>

namespace vellor::test {

// Runs the real FFmpeg to completion; true when it left `output`.
inline bool ffmpeg(const QStringList& arguments, const QString& output) {
    QDir().mkpath(QFileInfo(output).absolutePath());
    QProcess p;
    p.start(QStringLiteral("/usr/bin/ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")}
                                                    + arguments + QStringList{output});
    return p.waitForFinished(120000) && p.exitCode() == 0 && QFileInfo(output).size() > 0;
}

// A tone of `seconds` in whatever format the extension (or `codec`) asks for.
inline bool makeTone(const QString& output, double seconds, const QStringList& codec = {}) {
    return ffmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                              QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), QStringLiteral("-ac"),
                              QStringLiteral("2")} + codec,
                  output);
}

// A drum groove at `bpm` (a clear tempo for the analyser), encoded by the
// extension of `output` (WAV is written directly).
inline bool makeGroove(const QString& output, double bpm, double seconds, const QStringList& codec = {}) {
    QDir().mkpath(QFileInfo(output).absolutePath());
    const QString wav = output.endsWith(QLatin1String(".wav")) ? output : output + QStringLiteral(".src.wav");
    std::string error;
    if (!analysis::writeWav16(wav.toStdString(), analysis::synth::groove(bpm, seconds, 44100), 44100, 2, error)) return false;
    if (wav == output) return true;
    const bool made = ffmpeg(QStringList{QStringLiteral("-i"), wav} + codec, output);
    QFile::remove(wav);
    return made;
}

struct WavFormat {
    int channels = 0;
    int rate = 0;
    int bits = 0;
    bool operator==(const WavFormat&) const = default;
};

// The "fmt " chunk of a RIFF/WAVE file; zeros when there is none.
inline WavFormat wavFormat(const QString& path) {
    const QByteArray b = readFile(path);
    if (b.size() < 12 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE") return {};
    auto u16 = [&b](qsizetype at) { return int(uint8_t(b[at])) | int(uint8_t(b[at + 1])) << 8; };
    auto u32 = [&b](qsizetype at) {
        std::uint32_t v = 0;
        std::memcpy(&v, b.constData() + at, 4);
        return v;
    };
    for (qsizetype at = 12; at + 8 <= b.size();) {
        const QByteArray id = b.mid(at, 4);
        const std::uint32_t size = u32(at + 4);
        if (id == "fmt " && at + 24 <= b.size()) return {u16(at + 10), int(u32(at + 12)), u16(at + 22)};
        at += 8 + qsizetype(size) + (size & 1);
    }
    return {};
}

inline const WavFormat kCdWav{2, 44100, 16};

// Starts `vellor` headless on the folders of `home` (no control port), its
// output gathered into `output`.
inline bool startVellor(QProcess& app, const TempHome& home, QByteArray& output) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home.dataHome());
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("HOME", home.home());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VELLOR_AUDIO_OUTPUT", "silent");
    env.insert("VELLOR_CONTROL_PORT", "0");
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&app, &QProcess::readyRead, [&app, &output] { output += app.readAll(); });
    app.start(QStringLiteral(VELLOR_BINARY_DIR "/app/vellor"), {});
    return app.waitForStarted(30000);
}

} // namespace vellor::test
