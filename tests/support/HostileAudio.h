#pragma once
// WAV files whose header lies: written byte by byte, so a test can claim any
// sample rate, channel count or data length over a few real samples.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>

namespace vellor::test {

struct WavClaim {
    std::uint32_t sampleRate = 44100;
    std::uint16_t channels = 2;
    std::uint32_t dataBytes = 0; // 0: the real length of the samples below
    int realFrames = 1000;
};

inline bool writeLyingWav(const QString& path, const WavClaim& c) {
    auto le = [](QByteArray& b, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b.append(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    const std::uint16_t ch = c.channels;
    const std::uint32_t real = static_cast<std::uint32_t>(c.realFrames) * 2u * (ch ? ch : 1u);
    const std::uint32_t data = c.dataBytes ? c.dataBytes : real;
    QByteArray b("RIFF");
    le(b, 36 + data, 4);
    b += "WAVEfmt ";
    le(b, 16, 4);
    le(b, 1, 2); // PCM
    le(b, ch, 2);
    le(b, c.sampleRate, 4);
    le(b, static_cast<std::uint64_t>(c.sampleRate) * 2u * ch, 4);
    le(b, 2u * ch, 2);
    le(b, 16, 2);
    b += "data";
    le(b, data, 4);
    for (std::uint32_t i = 0; i < real / 2; ++i) le(b, (i * 37) & 0x3fff, 2);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

} // namespace vellor::test
