#include "platform/audio/AudioFile.h"

#include "platform/core/Numeric.h"

#include <QFile>
#include <QFileInfo>

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vellor::audio {

namespace {

QString openError(const QString& path, SNDFILE* sf) {
    return QStringLiteral("Could not open audio file “%1”: %2")
        .arg(QFileInfo(path).fileName(), QString::fromUtf8(sf_strerror(sf)));
}

struct SndFile {
    SNDFILE* sf = nullptr;
    SF_INFO info{};
    ~SndFile() {
        if (sf) sf_close(sf);
    }
};

} // namespace

std::int64_t convertFrameCount(std::int64_t frames, double fromRate, double toRate) {
    if (!isPositiveFinite(fromRate) || !isPositiveFinite(toRate) || fromRate == toRate) return frames;
    return saturatingRound<std::int64_t>(static_cast<double>(frames) * toRate / fromRate);
}

Result<AudioFileInfo> probeAudioFile(const QString& path) {
    SndFile f;
    f.sf = sf_open(QFile::encodeName(path).constData(), SFM_READ, &f.info);
    if (!f.sf) return fail(openError(path, nullptr));
    if (f.info.channels < 1 || f.info.samplerate < 1)
        return fail(QStringLiteral("Could not open audio file “%1”: no audio channels").arg(QFileInfo(path).fileName()));
    return AudioFileInfo{static_cast<std::int64_t>(f.info.frames), static_cast<double>(f.info.samplerate), f.info.channels};
}

Result<AudioBuffer> readAudioFile(const QString& path, double sampleRate) {
    SndFile f;
    f.sf = sf_open(QFile::encodeName(path).constData(), SFM_READ, &f.info);
    if (!f.sf) return fail(openError(path, nullptr));
    const int ch = f.info.channels;
    if (ch < 1 || f.info.samplerate < 1)
        return fail(QStringLiteral("Could not open audio file “%1”: no audio channels").arg(QFileInfo(path).fileName()));

    // Decode as stereo interleaved at the file's rate.
    std::vector<float> stereo;
    stereo.reserve(static_cast<std::size_t>(std::max<sf_count_t>(0, f.info.frames)) * 2);
    constexpr sf_count_t kBlock = 8192;
    std::vector<float> block(static_cast<std::size_t>(kBlock * ch));
    for (;;) {
        const sf_count_t got = sf_readf_float(f.sf, block.data(), kBlock);
        if (got <= 0) break;
        for (sf_count_t i = 0; i < got; ++i) {
            const float l = block[static_cast<std::size_t>(i * ch)];
            const float r = ch > 1 ? block[static_cast<std::size_t>(i * ch + 1)] : l;
            stereo.push_back(l);
            stereo.push_back(r);
        }
    }
    std::int64_t frames = static_cast<std::int64_t>(stereo.size() / 2);

    if (isPositiveFinite(sampleRate) && static_cast<double>(f.info.samplerate) != sampleRate && frames > 0) {
        const double ratio = sampleRate / f.info.samplerate;
        std::vector<float> out(static_cast<std::size_t>(std::ceil(static_cast<double>(frames) * ratio) + 64) * 2);
        SRC_DATA d{};
        d.data_in = stereo.data();
        d.input_frames = static_cast<long>(frames);
        d.data_out = out.data();
        d.output_frames = static_cast<long>(out.size() / 2);
        d.src_ratio = ratio;
        const int err = src_simple(&d, SRC_SINC_MEDIUM_QUALITY, 2);
        if (err != 0)
            return fail(QStringLiteral("Could not convert “%1”: %2").arg(QFileInfo(path).fileName(), QString::fromUtf8(src_strerror(err))));
        frames = d.output_frames_gen;
        out.resize(static_cast<std::size_t>(frames) * 2);
        stereo.swap(out);
    }

    AudioBuffer buffer(2, frames);
    float* l = buffer.channel(0);
    float* r = buffer.channel(1);
    for (std::int64_t i = 0; i < frames; ++i) {
        l[i] = stereo[static_cast<std::size_t>(2 * i)];
        r[i] = stereo[static_cast<std::size_t>(2 * i + 1)];
    }
    return buffer;
}

WavWriter::~WavWriter() { close(); }

Status WavWriter::open(const QString& path, int channels, double sampleRate, SampleFormat format) {
    close();
    if (channels < 1) return fail(QStringLiteral("No audio channels to write"));
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = saturatingRound<int>(sampleRate);
    info.format = SF_FORMAT_WAV | (format == SampleFormat::Pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT);
    sf_ = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!sf_)
        return fail(QStringLiteral("Could not write audio file “%1”: %2").arg(QFileInfo(path).fileName(), QString::fromUtf8(sf_strerror(nullptr))));
    // Clip rather than wrap when converting to 16 bits.
    sf_command(sf_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    channels_ = channels;
    path_ = path;
    return {};
}

Status WavWriter::write(const AudioBuffer& audio, std::int64_t frames) {
    if (!sf_) return fail(QStringLiteral("No audio file open for writing"));
    if (audio.channels() != channels_) return fail(QStringLiteral("Channel count does not match the file"));
    frames = std::clamp<std::int64_t>(frames, 0, audio.frames());
    constexpr std::int64_t kBlock = 8192;
    interleaved_.resize(static_cast<std::size_t>(kBlock * channels_));
    for (std::int64_t pos = 0; pos < frames; pos += kBlock) {
        const std::int64_t n = std::min(kBlock, frames - pos);
        for (std::int64_t i = 0; i < n; ++i)
            for (int c = 0; c < channels_; ++c) interleaved_[static_cast<std::size_t>(i * channels_ + c)] = audio.sample(c, pos + i);
        if (sf_writef_float(sf_, interleaved_.data(), n) != n)
            return fail(QStringLiteral("Could not write audio file “%1”").arg(QFileInfo(path_).fileName()));
    }
    return {};
}

Status WavWriter::close() {
    if (!sf_) return {};
    const int err = sf_close(sf_);
    sf_ = nullptr;
    if (err != 0) return fail(QStringLiteral("Could not write audio file “%1”").arg(QFileInfo(path_).fileName()));
    return {};
}

Status writeWavFile(const QString& path, const AudioBuffer& audio, double sampleRate, SampleFormat format) {
    WavWriter w;
    if (auto s = w.open(path, audio.channels(), sampleRate, format); !s) return s;
    if (auto s = w.write(audio, audio.frames()); !s) return s;
    return w.close();
}

} // namespace vellor::audio
