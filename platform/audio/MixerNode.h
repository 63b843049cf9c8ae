#pragma once
// A mixer node: the sum of its inputs times its volume. Volume changes glide
// over one block so that a fader move never clicks.
#include "platform/audio/AudioGraph.h"

#include <atomic>

namespace vellor::audio {

class MixerNode final : public Node {
public:
    explicit MixerNode(AudioGraph& graph, float volume = 1.0f);

    // Main thread (any thread is safe). Non-finite volumes are ignored.
    void setVolume(float volume);
    float volume() const { return target_.load(std::memory_order_relaxed); }

    // Peak metering of the summed inputs before the volume is applied.
    void setMetering(bool on) { metering_.store(on, std::memory_order_relaxed); }
    // The highest absolute sample since the previous call (0 when silent).
    float takePeak() { return peak_.exchange(0.0f, std::memory_order_relaxed); }

    void process(const BlockInfo& block, AudioBuffer& bus) noexcept override;

private:
    std::atomic<float> target_;
    float current_; // audio thread
    bool wide_;     // the AVX2 build of the gain loop runs
    std::atomic<bool> metering_{false};
    std::atomic<float> peak_{0.0f};
};

} // namespace vellor::audio
