#pragma once
// An in-place processor on a channel's audio (an effects chain, one effect
// unit). prepare() runs off the audio thread before the processor is used;
// process() runs on the audio thread and must not lock, allocate, log or touch
// files.
namespace vellor::audio {

class AudioProcessor {
public:
    virtual ~AudioProcessor() = default;
    // Called before first use and whenever the rate or block size changes.
    virtual void prepare(double sampleRate, int maxFrames) = 0;
    // Processes `frames` frames of `numChannels` non-interleaved channels in place.
    virtual void process(float* const* channels, int numChannels, int frames) noexcept = 0;
    // Clears internal state (tails, delay lines) without reallocating.
    virtual void reset() noexcept {}
    // Frames by which the output lags the input.
    virtual int latencyFrames() const noexcept { return 0; }
    // Main thread, now and then while the processor is in use: work that
    // waits for the audio thread (freeing what it let go of, catching up
    // with a setting it has not taken over yet).
    virtual void maintain() {}
};

} // namespace vellor::audio
