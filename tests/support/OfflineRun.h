#pragma once
// Running main-thread timers and the offline render side by side, as a sound
// card and the event loop would: the render advances in device-sized blocks
// and a ManualScheduler advances by the same time after each block. Plus
// helpers to find the click's ticks in a render.
// Header-only; include from tests that link vellor_platform_audio.
#include "platform/audio/AudioBuffer.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/OfflineSink.h"
#include "platform/core/Scheduler.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace vellor::test {

// A stereo recording of everything rendered, indexed by frame-clock frame.
struct Recording {
    std::vector<float> left, right;
    std::int64_t frames() const { return static_cast<std::int64_t>(left.size()); }
    float at(std::int64_t frame, int channel = 0) const {
        const auto& v = channel == 0 ? left : right;
        return frame >= 0 && frame < frames() ? v[static_cast<std::size_t>(frame)] : 0.0f;
    }
    float peak(std::int64_t from, std::int64_t count, int channel = 0) const {
        float p = 0;
        for (std::int64_t f = from; f < from + count; ++f) p = std::fmax(p, std::fabs(at(f, channel)));
        return p;
    }
};

class OfflineRun {
public:
    static constexpr int kBlock = 256;

    OfflineRun(audio::AudioGraph& graph, audio::OfflineSink& sink, ManualScheduler& clock)
        : graph_(graph), sink_(sink), clock_(clock) {}

    // Renders `frames` frames (from the graph's current frame), running the
    // timers between blocks; `beforeBlock` runs before each block.
    void run(std::int64_t frames, const std::function<void()>& beforeBlock = {}) { render(frames, beforeBlock, true); }
    void runSeconds(double s, const std::function<void()>& beforeBlock = {}) {
        run(static_cast<std::int64_t>(std::llround(s * graph_.sampleRate())), beforeBlock);
    }
    // Renders `frames` frames while the main thread is blocked: the output
    // plays on, and no timer runs until the next run().
    void runBlocked(std::int64_t frames) { render(frames, {}, false); }
    // Renders until `pred` holds (checked before each block) or `limit` frames passed.
    bool runUntil(const std::function<bool()>& pred, std::int64_t limit) {
        for (std::int64_t done = 0; done < limit; done += kBlock) {
            if (pred()) return true;
            run(kBlock);
        }
        return pred();
    }

    Recording rec;

private:
    void render(std::int64_t frames, const std::function<void()>& beforeBlock, bool timers) {
        for (std::int64_t done = 0; done < frames;) {
            if (beforeBlock) beforeBlock();
            const int n = static_cast<int>(std::min<std::int64_t>(kBlock, frames - done));
            const std::int64_t at = graph_.renderedFrames();
            const auto& out = sink_.render(n);
            if (rec.frames() < at + n) {
                rec.left.resize(static_cast<std::size_t>(at + n), 0.0f);
                rec.right.resize(static_cast<std::size_t>(at + n), 0.0f);
            }
            for (int i = 0; i < n; ++i) {
                rec.left[static_cast<std::size_t>(at + i)] = out.sample(0, i);
                rec.right[static_cast<std::size_t>(at + i)] = out.channels() > 1 ? out.sample(1, i) : out.sample(0, i);
            }
            if (timers) clock_.advance(Scheduler::seconds(static_cast<double>(n) / graph_.sampleRate()));
            done += n;
        }
    }

    audio::AudioGraph& graph_;
    audio::OfflineSink& sink_;
    ManualScheduler& clock_;
};

inline std::int64_t tickFrames(double rate = 44100.0) { return static_cast<std::int64_t>(0.025 * rate); }
// The click tick's shape at `hz` (a tone with its octave at 0.3, decaying),
// frame i of it, before it is scaled.
inline float rawTick(double hz, std::int64_t i, double rate = 44100.0) {
    const double t = static_cast<double>(i) / rate;
    return static_cast<float>(std::sin(2.0 * M_PI * hz * t) + 0.3 * std::sin(2.0 * M_PI * 2.0 * hz * t)) *
           static_cast<float>(std::exp(-120.0 * t));
}
// The largest sample of that shape.
inline float rawTickPeak(double hz, double rate = 44100.0) {
    float peak = 0;
    for (std::int64_t k = 0; k < tickFrames(rate); ++k) peak = std::fmax(peak, std::fabs(rawTick(hz, k, rate)));
    return peak;
}

// Frames on which a sound begins after at least `gap` silent frames. A tick
// starts at 0 (sin 0), so its first audible frame is one after its start:
// these are the starts.
inline std::vector<std::int64_t> soundStarts(const Recording& r, std::int64_t from = 0, std::int64_t gap = 200,
                                             float threshold = 1e-6f) {
    std::vector<std::int64_t> starts;
    std::int64_t quiet = gap;
    for (std::int64_t f = from; f < r.frames(); ++f) {
        if (std::fabs(r.at(f)) > threshold) {
            if (quiet >= gap) starts.push_back(f - 1);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return starts;
}

// Largest difference between the render from `start` on and a tick of `hz`
// peaking at `gain`.
inline float tickError(const Recording& r, std::int64_t start, double hz, float gain, int channel = 0) {
    const float scale = gain / rawTickPeak(hz);
    float worst = 0;
    for (std::int64_t i = 0; i < tickFrames(); ++i)
        worst = std::fmax(worst, std::fabs(r.at(start + i, channel) - scale * rawTick(hz, i)));
    return worst;
}

} // namespace vellor::test
