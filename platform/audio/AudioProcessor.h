#pragma once
// An in-place processor on a channel's audio (an effects chain, one effect
// unit). prepare() runs off the audio thread before the processor is used;
// process() runs on the audio thread and must not lock, allocate, log or touch
// files.
#include <atomic>
#include <cstdint>

namespace vellor::audio {

// What the render tells a processor about the block it is given.
struct ProcessContext {
    // False for offline renders: work a processor hands to a thread of its
    // own is waited for, so the render is exact. True: what is not ready in
    // time is left out (silence) and counted in `late`.
    bool realTime = false;
    std::atomic<std::uint64_t>* late = nullptr;
};

class AudioProcessor {
public:
    virtual ~AudioProcessor() = default;
    // Called before first use and whenever the rate or block size changes.
    virtual void prepare(double sampleRate, int maxFrames) = 0;
    // Processes `frames` frames of `numChannels` non-interleaved channels in place.
    virtual void process(float* const* channels, int numChannels, int frames) noexcept = 0;
    // The same, told how the block is rendered (see ProcessContext).
    virtual void processBlock(float* const* channels, int numChannels, int frames, const ProcessContext&) noexcept {
        process(channels, numChannels, frames);
    }
    // Clears internal state (tails, delay lines) without reallocating.
    virtual void reset() noexcept {}
    // Audio thread: drops what its tails still hold (reverberation, echoes,
    // filter memory) without reallocating, keeping what takes time to build
    // up again; called when the output opens after a stop's silence, so
    // nothing of what was stopped comes back. By default, nothing.
    virtual void clearTails() noexcept {}
    // Frames by which the output lags the input.
    virtual int latencyFrames() const noexcept { return 0; }
    // Audio thread: whether, after `quietFrames` frames in which both its
    // input and its output stayed below -120 dBFS, silence in now gives
    // silence out until sound comes again (every tail has died away). The
    // slot then skips the processor. Never, unless a processor knows.
    virtual bool restsAfter(std::int64_t /*quietFrames*/) const noexcept { return false; }
    // Main thread, now and then while the processor is in use: work that
    // waits for the audio thread (freeing what it let go of, catching up
    // with a setting it has not taken over yet).
    virtual void maintain() {}
};

} // namespace vellor::audio
