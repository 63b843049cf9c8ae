#pragma once
// Helpers for tests that render audio: generated files whose every sample
// tells its own position, and small measurements of rendered audio.
// Header-only; include from tests that link vellor_platform_audio.
#include "platform/audio/AudioBuffer.h"
#include "platform/audio/AudioFile.h"

#include <QString>

#include <cmath>
#include <cstdint>

namespace vellor::test {

// The value a position file holds at frame i: unique within 65536 frames,
// left positive and right negative.
inline float positionSample(std::int64_t i, int channel = 0) {
    const float v = static_cast<float>((i % 65536) + 1) / 65536.0f;
    return channel == 0 ? v : -v;
}

// A 32-bit float WAV of `frames` frames of positionSample() values.
inline bool writePositionFile(const QString& path, std::int64_t frames, double rate = 44100.0) {
    audio::AudioBuffer b(2, frames);
    for (std::int64_t i = 0; i < frames; ++i) {
        b.channel(0)[i] = positionSample(i, 0);
        b.channel(1)[i] = positionSample(i, 1);
    }
    return audio::writeWavFile(path, b, rate, audio::SampleFormat::Float32).ok();
}

// A sine of `hz` at `amplitude`, `channels` channels, 16-bit or float.
inline bool writeSineFile(const QString& path, double hz, double seconds, double rate = 44100.0, float amplitude = 0.5f,
                          int channels = 2, audio::SampleFormat format = audio::SampleFormat::Pcm16) {
    const auto frames = static_cast<std::int64_t>(std::llround(seconds * rate));
    audio::AudioBuffer b(channels, frames);
    for (std::int64_t i = 0; i < frames; ++i) {
        const float v = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
        for (int c = 0; c < channels; ++c) b.channel(c)[i] = v;
    }
    return audio::writeWavFile(path, b, rate, format).ok();
}

// Highest absolute sample of a channel over [from, from + count).
inline float peak(const audio::AudioBuffer& b, int channel, std::int64_t from = 0, std::int64_t count = -1) {
    if (count < 0) count = b.frames() - from;
    float p = 0;
    for (std::int64_t i = from; i < from + count && i < b.frames(); ++i) p = std::fmax(p, std::fabs(b.sample(channel, i)));
    return p;
}

// Index of the first sample whose magnitude exceeds `threshold`, or -1.
inline std::int64_t firstSound(const audio::AudioBuffer& b, int channel, float threshold = 1e-6f) {
    for (std::int64_t i = 0; i < b.frames(); ++i)
        if (std::fabs(b.sample(channel, i)) > threshold) return i;
    return -1;
}

// Frequency estimated from upward zero crossings over [from, from + count).
inline double zeroCrossingHz(const audio::AudioBuffer& b, int channel, std::int64_t from, std::int64_t count, double rate) {
    std::int64_t first = -1, last = -1, crossings = 0;
    for (std::int64_t i = from + 1; i < from + count && i < b.frames(); ++i) {
        if (b.sample(channel, i - 1) < 0 && b.sample(channel, i) >= 0) {
            if (first < 0) first = i;
            else ++crossings;
            last = i;
        }
    }
    if (crossings == 0) return 0;
    return static_cast<double>(crossings) * rate / static_cast<double>(last - first);
}

} // namespace vellor::test
