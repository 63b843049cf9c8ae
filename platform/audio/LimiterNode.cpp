#include "platform/audio/LimiterNode.h"

#include <algorithm>
#include <cmath>

namespace vellor::audio {

LimiterNode::LimiterNode(AudioGraph& graph)
    : Node(graph), holdFrames_(static_cast<int>(std::lround(kHoldSeconds * graph.sampleRate()))),
      releaseCoeff_(static_cast<float>(1.0 - std::exp(-1.0 / (kReleaseSeconds * graph.sampleRate())))) {}

void LimiterNode::process(const BlockInfo& block, AudioBuffer& bus) noexcept {
    const int n = block.frames;
    float* l = bus.channel(0);
    float* r = bus.channel(1);
    if (gain_ == 1.0f) {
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
        if (hold_ > 0) {
            --hold_;
        } else if (gain_ < 1.0f) {
            gain_ += (1.0f - gain_) * releaseCoeff_;
            if (gain_ > 0.9999f) gain_ = 1.0f; // the last step, 0.001 dB, is not heard
        }
        if (peak * gain_ > kCeiling) {
            gain_ = kCeiling / peak;
            while (peak * gain_ > kCeiling) gain_ = std::nextafter(gain_, 0.0f); // not a rounding above it
            hold_ = holdFrames_;
        }
        l[i] *= gain_;
        r[i] *= gain_;
    }
}

} // namespace vellor::audio
