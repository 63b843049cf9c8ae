#pragma once
// What a performance sequencer plays into and times itself by: the
// instrument's sampler, which sounds a part's notes on given output frames,
// and the output's frame clock.
#include "engine/Models/NoteEvent.h"

#include <cstdint>
#include <vector>

namespace vellor {

// One note of a part on the output's frame clock.
struct TimedNote {
    std::uint8_t pitch = 60;
    std::uint8_t velocity = 100;
    Articulation articulation = Articulation::sustain;
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0; // after startFrame
    bool operator==(const TimedNote&) const = default;
};

// Called on the main thread. Implementations hand the notes to the audio
// thread in one piece, without blocking it; the audio thread starts each
// note on its own frame.
class NoteSink {
public:
    virtual ~NoteSink() = default;
    // From the next block on, the sink plays `notes` (in order of their
    // start frames) in place of those it was given before; notes already
    // sounding go on to their end frame. Empty: nothing more starts.
    virtual void schedule(std::vector<TimedNote> notes) = 0;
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
