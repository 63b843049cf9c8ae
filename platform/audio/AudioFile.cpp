/*
 * Reads audio files into stereo buffers and writes buffers out as WAV, reporting failures as
 * messages that mostly name the file. Every read goes through openSoundFile, whose handle is then
 * held by a guard that closes it on each way out. Reading decodes block by block into interleaved
 * stereo, converts the rate if needed and only then splits the channels. WavWriter goes the other
 * way: open, any number of writes, then close, which also reports whether the file was finished
 * properly.
 */
#include "platform/audio/AudioFile.h"

#include "platform/audio/HeaderLimits.h"
#include "platform/core/Log.h"
#include "platform/core/Numeric.h"
#include "platform/core/SafeFile.h"

#include <QFile>
#include <QFileInfo>

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vellor::audio {

namespace {

// A null handle makes libsndfile describe the last open that failed, as there is no handle to ask.
QString openError(const QString& path, SNDFILE* sf) {
    return QStringLiteral("Could not open audio file “%1”: %2")
        .arg(QFileInfo(path).fileName(), QString::fromUtf8(sf_strerror(sf)));
}

// Closes the handle on every return, and when an exception unwinds. It stays null until an open
// has succeeded.
struct SndFile {
    SNDFILE* sf = nullptr;
    AudioFileInfo info{};
    ~SndFile() {
        if (sf) sf_close(sf);
    }
};

} // namespace

// On success the caller owns the handle and must close it; `out` is filled only then.
Result<SNDFILE*> openSoundFile(const QString& path, AudioFileInfo& out) {
    const QString name = QFileInfo(path).fileName();
    // Opened without blocking and checked on the descriptor: a FIFO or a
    // device put in a file's place never hangs the reader.
    auto file = openRegularFile(path);
    if (!file) {
        if (file.error().missing()) return fail(QStringLiteral("Could not open audio file “%1”: it does not exist").arg(name));
        return fail(QStringLiteral("Could not open audio file “%1”: %2").arg(name, file.error().reason));
    }
    // Taken while `file` still holds the descriptor, for the header check after release() has
    // given it away.
    const qint64 size = file->size();
    SF_INFO info{};
    // libsndfile owns the descriptor from here (it closes it on failure too).
    SNDFILE* sf = sf_open_fd(file->release(), SFM_READ, &info, SF_TRUE);
    if (!sf) return fail(openError(path, nullptr));
    if (const std::string why = headerProblem(info, size); !why.empty()) {
        sf_close(sf);
        return fail(QStringLiteral("Could not open audio file “%1”: its header claims %2")
                        .arg(name, QString::fromStdString(why)));
    }
    out = AudioFileInfo{static_cast<std::int64_t>(info.frames), static_cast<double>(info.samplerate), info.channels};
    return sf;
}

// 1000 frames from 44100 to 48000 Hz give 1088.4, so 1088. With a rate that is not positive and
// finite the count comes back unchanged.
std::int64_t convertFrameCount(std::int64_t frames, double fromRate, double toRate) {
    if (!isPositiveFinite(fromRate) || !isPositiveFinite(toRate) || fromRate == toRate) return frames;
    return saturatingRound<std::int64_t>(static_cast<double>(frames) * toRate / fromRate);
}

Result<AudioFileInfo> probeAudioFile(const QString& path) {
    SndFile f;
    auto opened = openSoundFile(path, f.info);
    if (!opened) return fail(opened.error());
    f.sf = *opened;
    return f.info;
}

// The try spans the whole body, so running out of memory in any of the buffers becomes an ordinary
// error. The locals are gone before the handler runs, which means the file is already closed
// there.
Result<AudioBuffer> readAudioFile(const QString& path, double sampleRate, double maxSeconds) try {
    SndFile f;
    auto opened = openSoundFile(path, f.info);
    if (!opened) return fail(opened.error());
    f.sf = *opened;
    // -1 stands for no limit. 10 seconds at 44100 Hz allow 441000 frames.
    const std::int64_t maxFrames = maxSeconds >= 0 ? saturatingRound<std::int64_t>(maxSeconds * f.info.sampleRate) : -1;
    const auto tooLong = [&] {
        return fail(QStringLiteral("Could not read audio file “%1”: longer than the %2 seconds allowed")
                        .arg(QFileInfo(path).fileName())
                        .arg(maxSeconds));
    };
    // Refused from the header before anything is decoded; what really
    // decodes is held to the same limit.
    if (maxFrames >= 0 && f.info.frames > maxFrames) return tooLong();
    const int ch = f.info.channels;
    const int fileRate = static_cast<int>(f.info.sampleRate);
    // A requested rate that is not positive and finite means no conversion: the samples keep the
    // file's own rate.
    const bool convert = isPositiveFinite(sampleRate) && static_cast<double>(fileRate) != sampleRate;
    if (convert && !src_is_valid_ratio(sampleRate / fileRate))
        return fail(QStringLiteral("Could not convert “%1”: from %2 Hz to %3 Hz is beyond the converter")
                        .arg(QFileInfo(path).fileName())
                        .arg(fileRate)
                        .arg(sampleRate));

    // Decode as stereo interleaved at the file's rate. The header's length is
    // only a hint: what is reserved up front is bounded, the rest grows with
    // what really decodes.
    constexpr std::int64_t kMaxReserveFrames = std::int64_t{48000} * 60 * 20;
    std::vector<float> stereo;
    // An hour at 48000 Hz has 172800000 frames, but room for only 57600000 is reserved at first.
    stereo.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(f.info.frames, 0, kMaxReserveFrames)) * 2);
    constexpr sf_count_t kBlock = 8192;
    std::vector<float> block(static_cast<std::size_t>(kBlock * ch));
    for (;;) {
        const sf_count_t got = sf_readf_float(f.sf, block.data(), kBlock);
        if (got <= 0) break;
        // Checked before the block is appended, so `stereo` never grows past the limit. A file
        // that is too long fails as a whole and is not cut short.
        if (maxFrames >= 0 && static_cast<std::int64_t>(stereo.size() / 2) + got > maxFrames) return tooLong();
        for (sf_count_t i = 0; i < got; ++i) {
            // With 3 channels, frame 2 starts at index 6: left is 6, right is 7, and 8 is skipped.
            const float l = block[static_cast<std::size_t>(i * ch)];
            const float r = ch > 1 ? block[static_cast<std::size_t>(i * ch + 1)] : l;
            stereo.push_back(l);
            stereo.push_back(r);
        }
    }
    std::int64_t frames = static_cast<std::int64_t>(stereo.size() / 2);

    if (convert && frames > 0) {
        const double ratio = sampleRate / fileRate;
        // The converter stops when the output is full, so the estimate is rounded up with 64
        // frames to spare: 1000 frames from 44100 to 48000 Hz get 1089 + 64 = 1153 frames, or 2306
        // floats.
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
        // What the converter really produced replaces the estimate, so the unused tail never
        // reaches the buffer.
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
} catch (const std::bad_alloc&) {
    return fail(QStringLiteral("Could not read audio file “%1”: not enough memory").arg(QFileInfo(path).fileName()));
}

// A destructor can return no status, so a failure here is only logged. Call close() first to learn
// of it.
WavWriter::~WavWriter() {
    if (const auto closed = close(); !closed) log("Audio", QStringLiteral("⚠️ ") + closed.error());
}

Status WavWriter::open(const QString& path, int channels, double sampleRate, SampleFormat format) {
    // A file still open from before is finished first; its failure is its own.
    if (const auto closed = close(); !closed) log("Audio", QStringLiteral("⚠️ ") + closed.error());
    // The previous file is closed by now, so from here a failed open leaves the writer with no
    // file.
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

// May be called repeatedly, each call continuing where the last ended. A count beyond the buffer
// is cut to its length, and a negative one writes nothing.
Status WavWriter::write(const AudioBuffer& audio, std::int64_t frames) {
    if (!sf_) return fail(QStringLiteral("No audio file open for writing"));
    if (audio.channels() != channels_) return fail(QStringLiteral("Channel count does not match the file"));
    frames = std::clamp<std::int64_t>(frames, 0, audio.frames());
    constexpr std::int64_t kBlock = 8192;
    interleaved_.resize(static_cast<std::size_t>(kBlock * channels_));
    for (std::int64_t pos = 0; pos < frames; pos += kBlock) {
        // 20000 frames go out as 8192, 8192 and 3616.
        const std::int64_t n = std::min(kBlock, frames - pos);
        for (std::int64_t i = 0; i < n; ++i)
            for (int c = 0; c < channels_; ++c) interleaved_[static_cast<std::size_t>(i * channels_ + c)] = audio.sample(c, pos + i);
        // Fewer frames taken than offered counts as failure, though earlier blocks may already be
        // in the file.
        if (sf_writef_float(sf_, interleaved_.data(), n) != n)
            return fail(QStringLiteral("Could not write audio file “%1”").arg(QFileInfo(path_).fileName()));
    }
    return {};
}

Status WavWriter::close() {
    if (!sf_) return {};
    const int err = sf_close(sf_);
    // Cleared before the error is looked at: the handle is gone either way, and a later close() or
    // the destructor must not close it twice.
    sf_ = nullptr;
    if (err != 0) return fail(QStringLiteral("Could not write audio file “%1”").arg(QFileInfo(path_).fileName()));
    return {};
}

Status writeWavFile(const QString& path, const AudioBuffer& audio, double sampleRate, SampleFormat format) {
    WavWriter w;
    if (auto s = w.open(path, audio.channels(), sampleRate, format); !s) return s;
    if (auto s = w.write(audio, audio.frames()); !s) return s;
    // Closed explicitly so that a failure to finish the file reaches the caller; on the early
    // returns the destructor closes it.
    return w.close();
}

} // namespace vellor::audio
