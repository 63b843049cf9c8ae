/*
 * Applies one gain to every bus channel in place, after optionally measuring the peak of the
 * untouched samples. The setter only publishes a target; each block reads it once, so a change
 * arriving mid-block waits for the next one. The gain the last block ended on links the blocks,
 * and a steady gain of 1 leaves the samples alone.
 */
#include "platform/audio/MixerNode.h"

#include "platform/audio/dsp/Simd.h"

#include <cmath>

namespace vellor::audio {

namespace {
// s *= g, compiled once for the base architecture and once with AVX2.
[[gnu::always_inline]] inline void scale(float* s, int n, float g) noexcept {
    for (int i = 0; i < n; ++i) s[i] *= g;
}
VELLOR_WIDE void scaleWide(float* s, int n, float g) noexcept { scale(s, n, g); }
void scaleBase(float* s, int n, float g) noexcept { scale(s, n, g); }
} // namespace

MixerNode::MixerNode(AudioGraph& graph, float volume)
    : Node(graph), target_(std::isfinite(volume) ? volume : 1.0f), current_(target_.load()), wide_(dsp::wideSimd()) {}

void MixerNode::setVolume(float volume) {
    if (std::isfinite(volume)) target_.store(volume, std::memory_order_relaxed);
}

void MixerNode::process(const BlockInfo& block, AudioBuffer& bus) noexcept {
    const int n = block.frames;
    if (metering_.load(std::memory_order_relaxed)) {
        float peak = 0.0f;
        for (int c = 0; c < kBusChannels; ++c) {
            const float* s = bus.channel(c);
            // fmax passes over a NaN sample, so one bad value cannot spoil the peak.
            for (int i = 0; i < n; ++i) peak = std::fmax(peak, std::fabs(s[i]));
        }
        atomicMax(peak_, peak);
    }
    const float target = target_.load(std::memory_order_relaxed);
    if (target == current_) {
        if (target == 1.0f) return;
        for (int c = 0; c < kBusChannels; ++c) wide_ ? scaleWide(bus.channel(c), n, target) : scaleBase(bus.channel(c), n, target);
        return;
    }
    // From 1.0 to 0.5 over 4 frames the step is -0.125, giving gains 0.875, 0.75, 0.625 and 0.5.
    const float step = (target - current_) / static_cast<float>(n);
    for (int c = 0; c < kBusChannels; ++c) {
        float* s = bus.channel(c);
        float g = current_;
        for (int i = 0; i < n; ++i) {
            g += step;
            s[i] *= g;
        }
    }
    // Stores the exact target, not the accumulated g, whose rounding error would defeat the
    // equality test above.
    current_ = target;
}

} // namespace vellor::audio
