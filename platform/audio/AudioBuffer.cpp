/*
 * Stores planar float audio in one contiguous vector, with a table of pointers giving the start of
 * each channel. The table is derived from the storage, so resizing and copying rebuild it, while
 * moving carries both across together. The block helpers reach samples through the table and trust
 * the caller's frame count, which must lie between 0 and the length of each buffer involved.
 */
#include "platform/audio/AudioBuffer.h"

#include "platform/audio/dsp/Simd.h"

#include <algorithm>
#include <cstring>

namespace vellor::audio {

AudioBuffer::AudioBuffer(const AudioBuffer& other)
    : channels_(other.channels_), frames_(other.frames_), data_(other.data_) {
    // The copied samples sit at a new address, so pointers taken from the other buffer would still
    // lead into its storage.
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

// Moving a vector hands over its heap block, so the moved pointers still match the moved samples
// and need no rebuild.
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
    // With 2 channels of 512 frames, channel 0 starts at offset 0 and channel 1 at 512.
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
    // Channels that only one of the two buffers has are left as they were.
    const int n = std::min(channels_, src.channels_);
    for (int c = 0; c < n; ++c) std::memcpy(channel(c), src.channel(c), sizeof(float) * static_cast<std::size_t>(frames));
}

namespace {
// d += s, compiled once for the base architecture and once with AVX2.
[[gnu::always_inline]] inline void add(float* d, const float* s, int n) noexcept {
    for (int i = 0; i < n; ++i) d[i] += s[i];
}
VELLOR_WIDE void addWide(float* d, const float* s, int n) noexcept { add(d, s, n); }
void addBase(float* d, const float* s, int n) noexcept { add(d, s, n); }
} // namespace

void AudioBuffer::addFrom(const AudioBuffer& src, int frames) noexcept {
    const int n = std::min(channels_, src.channels_);
    const bool wide = dsp::wideSimd();
    for (int c = 0; c < n; ++c) wide ? addWide(channel(c), src.channel(c), frames) : addBase(channel(c), src.channel(c), frames);
}

} // namespace vellor::audio
