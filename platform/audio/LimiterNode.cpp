#include "platform/audio/LimiterNode.h"

#include <algorithm>
#include <cmath>

namespace vellor::audio {

LimiterNode::LimiterNode(AudioGraph& graph)
    : Node(graph), holdFrames_(static_cast<int>(std::lround(kHoldSeconds * graph.sampleRate()))),
      releaseKeep_(static_cast<float>(std::exp(-1.0 / (kReleaseSeconds * graph.sampleRate())))) {}

void LimiterNode::process(const BlockInfo& block, AudioBuffer& bus) noexcept {
    const int n = block.frames;
    float* l = bus.channel(0);
    float* r = bus.channel(1);
    if (reduction_ == 0.0f) {
        // The usual case: nothing above the ceiling (and nothing broken).
        bool over = false;
        for (int i = 0; i < n; ++i) over |= !(std::fabs(l[i]) <= kCeiling) | !(std::fabs(r[i]) <= kCeiling);
        if (!over) return;
    }
    for (int i = 0; i < n; ++i) {
        const float peak = std::max(std::fabs(l[i]), std::fabs(r[i]));
        if (!std::isfinite(l[i]) || !std::isfinite(r[i])) {
            // A broken sample upstream: silence rather than noise at the rails.
            l[i] = r[i] = 0.0f;
            continue;
        }
        // The reduction (1 - gain) is what decays: kept as such, it does not
        // stall in the rounding of a gain close to 1.
        if (hold_ > 0) {
            --hold_;
        } else if (reduction_ > 0.0f) {
            reduction_ *= releaseKeep_;
            if (reduction_ < 1e-4f) reduction_ = 0.0f; // the last step, 0.001 dB, is not heard
        }
        float gain = 1.0f - reduction_;
        if (peak * gain > kCeiling) {
            gain = kCeiling / peak;
            while (peak * gain > kCeiling) gain = std::nextafter(gain, 0.0f); // not a rounding above it
            reduction_ = 1.0f - gain;
            hold_ = holdFrames_;
        }
        l[i] *= gain;
        r[i] *= gain;
    }
}

} // namespace vellor::audio
