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
    // Nobody hears this output: once it has been digital silence for a
    // second (a song loaded and stopped), the thread wakes only every
    // kIdleBlocks blocks and renders them at once, until sound comes again.
    // Starts still land on their frames; they may only come up to that many
    // blocks later in time.
    constexpr int kIdleBlocks = 32;
    const std::int64_t quietToIdle = static_cast<std::int64_t>(graph->sampleRate());
    std::int64_t quietFrames = 0;
    auto next = Clock::now();
    while (!quit_.load(std::memory_order_acquire)) {
        const int blocks = quietFrames >= quietToIdle ? kIdleBlocks : 1;
        for (int b = 0; b < blocks; ++b) {
            // A block rendered ahead of its turn (in a batch) is played in
            // its turn: so its time stamp says, and what is timed by the
            // output (a beat told to the phones) keeps to the frames' grid.
            const auto ahead = std::chrono::duration_cast<std::chrono::nanoseconds>(next - Clock::now()).count();
            graph->render(scratch_.channelPointers(), channels_, blockFrames_, true,
                          AudioGraph::monotonicNow() + std::max<std::int64_t>(0, ahead));
            bool quiet = true;
            for (int c = 0; c < channels_ && quiet; ++c) {
                const float* x = scratch_.channel(c);
                int loud = 0;
                for (int i = 0; i < blockFrames_; ++i) loud |= x[i] != 0.0f;
                quiet = loud == 0;
            }
            quietFrames = quiet ? quietFrames + blockFrames_ : 0;
            next += period;
            if (!quiet) break;
        }
        const auto now = Clock::now();
        if (now - next > tolerance) {
            graph->stats().deviceUnderruns.fetch_add(1, std::memory_order_relaxed);
            next = now;
        }
        std::this_thread::sleep_until(next);
    }
}

} // namespace vellor::audio
