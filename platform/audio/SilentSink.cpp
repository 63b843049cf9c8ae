#include "platform/audio/SilentSink.h"

#include "platform/audio/ThreadPriority.h"

#include <algorithm>
#include <chrono>

#include <pthread.h>
#include <time.h>

namespace vellor::audio {

SilentSink::SilentSink(int channels, int blockFrames)
    : channels_(std::max(1, channels)), blockFrames_(std::clamp(blockFrames, 16, kMaxBlockFrames)) {}

SilentSink::~SilentSink() { stop(); }

Status SilentSink::start(AudioGraph& graph) {
    if (thread_.joinable()) return {};
    scratch_.resize(channels_, blockFrames_);
    setLeadFor(graph, true, blockFrames_);
    quit_.store(false);
    tid_.store(0);
    thread_ = std::thread([this, g = &graph] {
        tid_.store(currentThreadId(), std::memory_order_release);
        run(g);
    });
    while (tid_.load(std::memory_order_acquire) == 0) std::this_thread::yield();
    priority_ = raiseThread(tid_.load(), ThreadRole::Render, "Silent output render");
    return {};
}

void SilentSink::stop() {
    if (!thread_.joinable()) return;
    quit_.store(true);
    thread_.join();
}

double SilentSink::renderCpuSeconds() const {
    if (!thread_.joinable()) return 0;
    clockid_t id{};
    if (pthread_getcpuclockid(const_cast<std::thread&>(thread_).native_handle(), &id) != 0) return 0;
    timespec ts{};
    if (clock_gettime(id, &ts) != 0) return 0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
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
