#pragma once
// What a performance sequencer plays into and times itself by: the
// instrument's sampler, which starts and ends notes on given output frames,
// and the output's frame clock.
#include "engine/Models/NoteEvent.h"

#include <cstdint>

namespace vellor {

// Called on the main thread. Implementations pass the notes to the audio
// thread without blocking it.
class NoteSink {
public:
    virtual ~NoteSink() = default;
    // Sounds `note` at `velocity` from output frame startFrame until endFrame
    // (after startFrame). A start frame that has already passed sounds at once.
    virtual void play(const NoteEvent& note, std::uint8_t velocity, std::int64_t startFrame,
                      std::int64_t endFrame) = 0;
    // Withdraws the notes given to this sink that start after `frame`; notes
    // already sounding go on to their end frame.
    virtual void cancelAfter(std::int64_t frame) = 0;
};

// The output's frame clock as the main thread reads it.
class FrameClockSource {
public:
    virtual ~FrameClockSource() = default;
    // The next frame the output will render.
    virtual std::int64_t currentFrame() const = 0;
    // Frames per second of the output.
    virtual double sampleRate() const = 0;
};

} // namespace vellor
