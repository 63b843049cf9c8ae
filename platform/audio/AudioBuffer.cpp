#include "platform/audio/AudioBuffer.h"

#include <algorithm>
#include <cstring>

namespace vellor::audio {

AudioBuffer::AudioBuffer(const AudioBuffer& other)
    : channels_(other.channels_), frames_(other.frames_), data_(other.data_) {
    repoint();
}

AudioBuffer& AudioBuffer::operator=(const AudioBuffer& other) {
    if (this != &other) {
        channels_ = other.channels_;
        frames_ = other.frames_;
        data_ = other.data_;
        repoint();
    }
    return *this;
}

AudioBuffer::AudioBuffer(AudioBuffer&& other) noexcept
    : channels_(other.channels_), frames_(other.frames_), data_(std::move(other.data_)),
      pointers_(std::move(other.pointers_)) {
    other.channels_ = 0;
    other.frames_ = 0;
}

AudioBuffer& AudioBuffer::operator=(AudioBuffer&& other) noexcept {
    channels_ = other.channels_;
    frames_ = other.frames_;
    data_ = std::move(other.data_);
    pointers_ = std::move(other.pointers_);
    other.channels_ = 0;
    other.frames_ = 0;
    return *this;
}

void AudioBuffer::resize(int channels, std::int64_t frames) {
    channels_ = std::max(0, channels);
    frames_ = std::max<std::int64_t>(0, frames);
    data_.assign(static_cast<std::size_t>(channels_) * static_cast<std::size_t>(frames_), 0.0f);
    repoint();
}

void AudioBuffer::repoint() {
    pointers_.resize(static_cast<std::size_t>(channels_));
    for (int c = 0; c < channels_; ++c)
        pointers_[static_cast<std::size_t>(c)] = data_.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(frames_);
}

void AudioBuffer::clear() noexcept {
    std::fill(data_.begin(), data_.end(), 0.0f);
}

void AudioBuffer::clear(int frames) noexcept {
    for (int c = 0; c < channels_; ++c) std::memset(channel(c), 0, sizeof(float) * static_cast<std::size_t>(frames));
}

void AudioBuffer::copyFrom(const AudioBuffer& src, int frames) noexcept {
    const int n = std::min(channels_, src.channels_);
    for (int c = 0; c < n; ++c) std::memcpy(channel(c), src.channel(c), sizeof(float) * static_cast<std::size_t>(frames));
}

void AudioBuffer::addFrom(const AudioBuffer& src, int frames) noexcept {
    const int n = std::min(channels_, src.channels_);
    for (int c = 0; c < n; ++c) {
        float* d = channel(c);
        const float* s = src.channel(c);
        for (int i = 0; i < frames; ++i) d[i] += s[i];
    }
}

} // namespace vellor::audio
