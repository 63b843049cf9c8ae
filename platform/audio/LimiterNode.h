#pragma once
// The last stage of the main output: a peak limiter that keeps the sum of
// everything (stems, click, one-shots) below full scale, so nothing reaches
// the rails of a 16-bit output or wraps in a conversion to whole numbers.
//
// While both channels stay at or below kCeiling the signal passes bit for
// bit. A sample above it brings the gain down at once, to exactly what holds
// that sample at the ceiling (stereo-linked, so the image stays); the gain
// holds for kHoldSeconds and then recovers towards unity with a time
// constant of kReleaseSeconds. It looks at no future samples: no latency, so
// frames scheduled on the frame clock still sound on their frame.
//
// Audio thread only after construction: no locks, no allocation.
#include "platform/audio/AudioGraph.h"

namespace vellor::audio {

class LimiterNode final : public Node {
public:
    // Just below -1 dBFS (0.8913).
    static constexpr float kCeiling = 0.89f;
    static constexpr double kHoldSeconds = 0.005;
    static constexpr double kReleaseSeconds = 0.08;

    explicit LimiterNode(AudioGraph& graph);

    void process(const BlockInfo& block, AudioBuffer& bus) noexcept override;

private:
    int holdFrames_;
    float releaseKeep_; // share of the reduction left after one frame of release
    // Audio thread.
    float reduction_ = 0.0f; // 1 - the gain
    int hold_ = 0;
};

} // namespace vellor::audio
