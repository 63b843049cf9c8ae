#pragma once
// Non-interleaved 32-bit float audio: one contiguous array per channel.
#include <cstdint>
#include <vector>

namespace vellor::audio {

class AudioBuffer {
public:
    AudioBuffer() = default;
    AudioBuffer(int channels, std::int64_t frames) { resize(channels, frames); }
    AudioBuffer(const AudioBuffer& other);
    AudioBuffer& operator=(const AudioBuffer& other);
    AudioBuffer(AudioBuffer&&) noexcept;
    AudioBuffer& operator=(AudioBuffer&&) noexcept;

    // Allocates (main or worker thread only) and zeroes.
    void resize(int channels, std::int64_t frames);

    int channels() const noexcept { return channels_; }
    std::int64_t frames() const noexcept { return frames_; }
    float* channel(int c) noexcept { return pointers_[static_cast<std::size_t>(c)]; }
    const float* channel(int c) const noexcept { return pointers_[static_cast<std::size_t>(c)]; }
    float* const* channelPointers() noexcept { return pointers_.data(); }
    float sample(int c, std::int64_t i) const noexcept { return channel(c)[i]; }

    // Real-time safe helpers on the first `frames` frames.
    void clear() noexcept;
    void clear(int frames) noexcept;
    void copyFrom(const AudioBuffer& src, int frames) noexcept;
    void addFrom(const AudioBuffer& src, int frames) noexcept;

private:
    void repoint();
    int channels_ = 0;
    std::int64_t frames_ = 0;
    std::vector<float> data_;
    std::vector<float*> pointers_;
};

} // namespace vellor::audio
