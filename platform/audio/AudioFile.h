#pragma once
// Reading and writing audio files through libsndfile (WAV, AIFF, FLAC, OGG,
// MP3), with sample-rate conversion through libsamplerate. Never on the audio
// thread.
#include "platform/audio/AudioBuffer.h"
#include "platform/core/Result.h"

#include <QString>

#include <cstdint>
#include <vector>

struct sf_private_tag;

namespace vellor::audio {

struct AudioFileInfo {
    std::int64_t frames = 0;
    double sampleRate = 0;
    int channels = 0;
    double durationSeconds() const { return sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0.0; }
};

// Opens a regular file (never a FIFO, device or folder, which could block or
// mean nothing) for reading and checks its header against the limits of
// HeaderLimits.h (rate, channels, a length the file's size can hold), before
// any buffer is sized from it. The reason names the file.
Result<::sf_private_tag*> openSoundFile(const QString& path, AudioFileInfo& info);

// The file's format, or a readable reason why it cannot be read as audio.
Result<AudioFileInfo> probeAudioFile(const QString& path);

// The whole file as stereo at `sampleRate` (a mono file is doubled, channels
// beyond the second are dropped). With maxSeconds set (not negative), a
// longer file is refused from its header before it is decoded.
Result<AudioBuffer> readAudioFile(const QString& path, double sampleRate, double maxSeconds = -1);

enum class SampleFormat { Pcm16, Float32 };

// Writes `audio` as a WAV file (1 or more channels).
Status writeWavFile(const QString& path, const AudioBuffer& audio, double sampleRate,
                    SampleFormat format = SampleFormat::Pcm16);

// Writes a WAV file block by block (for audio too long to hold in memory).
class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    Status open(const QString& path, int channels, double sampleRate, SampleFormat format = SampleFormat::Pcm16);
    // Appends the first `frames` frames of `audio` (its channel count must match).
    Status write(const AudioBuffer& audio, std::int64_t frames);
    Status close();

private:
    ::sf_private_tag* sf_ = nullptr;
    int channels_ = 0;
    QString path_;
    std::vector<float> interleaved_;
};

// Frames at `toRate` that `frames` at `fromRate` last (rounded to nearest).
std::int64_t convertFrameCount(std::int64_t frames, double fromRate, double toRate);

} // namespace vellor::audio
