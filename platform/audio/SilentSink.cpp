#include "platform/audio/SilentSink.h"

#include <algorithm>
#include <chrono>

namespace vellor::audio {

SilentSink::SilentSink(int channels, int blockFrames)
    : channels_(std::max(1, channels)), blockFrames_(std::clamp(blockFrames, 16, kMaxBlockFrames)) {}

SilentSink::~SilentSink() { stop(); }

Status SilentSink::start(AudioGraph& graph) {
    if (thread_.joinable()) return {};
    scratch_.resize(channels_, blockFrames_);
    setLeadFor(graph, true, blockFrames_);
    quit_.store(false);
    thread_ = std::thread([this, g = &graph] { run(g); });
    return {};
}

void SilentSink::stop() {
    if (!thread_.joinable()) return;
    quit_.store(true);
    thread_.join();
}

void SilentSink::run(AudioGraph* graph) {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(blockFrames_) / graph->sampleRate()));
    // A device would drop out when the renderer falls this far behind.
    const auto tolerance = std::chrono::milliseconds(100);
    auto next = Clock::now();
    while (!quit_.load(std::memory_order_acquire)) {
        graph->render(scratch_.channelPointers(), channels_, blockFrames_, true);
        next += period;
        const auto now = Clock::now();
        if (now - next > tolerance) {
            graph->stats().deviceUnderruns.fetch_add(1, std::memory_order_relaxed);
            next = now;
        }
        std::this_thread::sleep_until(next);
    }
}

} // namespace vellor::audio
