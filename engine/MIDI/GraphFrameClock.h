#pragma once
// The audio graph's frame clock, as sequencers read it.
#include "engine/MIDI/NoteSink.h"
#include "platform/audio/AudioGraph.h"

namespace vellor {

class GraphFrameClock final : public FrameClockSource {
public:
    explicit GraphFrameClock(const audio::AudioGraph& graph) : graph_(graph) {}
    std::int64_t currentFrame() const override { return graph_.renderedFrames(); }
    double sampleRate() const override { return graph_.sampleRate(); }

private:
    const audio::AudioGraph& graph_;
};

} // namespace vellor
