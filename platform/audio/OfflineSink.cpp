/*
 * Pulls audio from a graph it does not own, so the graph must outlive its use here. Starting binds
 * the graph and sets its lead; each render then ends the turn, fills one reused buffer block by
 * block and collects garbage. The returned reference shows the newest render, so the next call
 * overwrites it.
 */
#include "platform/audio/OfflineSink.h"

#include "platform/core/Numeric.h"

#include <algorithm>

namespace vellor::audio {

OfflineSink::OfflineSink(int channels, QString name, int blockFrames)
    : channels_(std::max(1, channels)), name_(std::move(name)), blockFrames_(std::clamp(blockFrames, 1, kMaxBlockFrames)) {}

Status OfflineSink::start(AudioGraph& graph) {
    graph_ = &graph;
    setLeadFor(graph, false, blockFrames_);
    running_ = true;
    ++starts_;
    return {};
}

void OfflineSink::setLiveSet(bool on, std::optional<double> driedInSet) {
    // Only a real change of state forgets the size; repeating the current state keeps it.
    if (on != liveSet_) driedInSet_.reset();
    liveSet_ = on;
    if (on && driedInSet) ranDryInSet(*driedInSet);
}

void OfflineSink::ranDryInSet(double bufferSeconds) {
    if (liveSet_) driedInSet_ = std::max(driedInSet_.value_or(0.0), bufferSeconds);
}

const AudioBuffer& OfflineSink::render(int frames) {
    frames = std::max(0, frames);
    // The render writes every frame; the buffer is made anew only for a new size.
    if (out_.channels() != channels_ || out_.frames() != frames) out_.resize(channels_, frames);
    if (graph_) graph_->endTurn();
    if (!graph_ || !running_) {
        out_.clear();
        return out_;
    }
    pointers_.resize(static_cast<std::size_t>(channels_));
    for (int done = 0; done < frames;) {
        // With blocks of 512, a request for 1000 frames renders 512 and then 488.
        const int n = std::min(blockFrames_, frames - done);
        for (int c = 0; c < channels_; ++c) pointers_[static_cast<std::size_t>(c)] = out_.channel(c) + done;
        graph_->render(pointers_.data(), channels_, n, false);
        done += n;
    }
    graph_->collectGarbage();
    return out_;
}

const AudioBuffer& OfflineSink::renderSeconds(double seconds) {
    // Before the first start there is no graph to ask, so 44100 sets the length of the silence.
    const double rate = graph_ ? graph_->sampleRate() : 44100.0;
    return render(saturatingRound<int>(std::max(0.0, seconds) * rate));
}

} // namespace vellor::audio
