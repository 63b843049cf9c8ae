#pragma once
// Places input events on a steady clock by their own time stamps, so an
// event is timed by when it happened, not by when the main thread got to it
// (after a stall, a burst of events handled at once keeps its spacing).
//
// A stamp (QInputEvent::timestamp()) counts milliseconds on the window
// system's clock, whose zero is its own. How that clock lies against the
// steady one is learnt from the events: "handled at minus stamp" is the
// offset plus the event's delay, so the smallest seen is the offset with the
// least delay, and each event is placed at its stamp plus that offset (never
// after it was handled). An event that comes sooner after its stamp than any
// before shows that those lie further back than they were placed; the
// placement says by how much (`earlier`), for whoever keeps them. So a burst
// that holds the very first events is spaced right once its last one is in.
//
// Stamps are read as the 32 bits X11 and Wayland give, which wrap every 49.7
// days: a wrap is a step forward like any other. A stamp that goes back
// (another clock), or that would place an event more than kMaxDelay before
// it was handled (a clock that drifted), starts the offset afresh from the
// event's handling time.
//
//     EventClock pressClock;
//     const auto placed = pressClock.place(event->timestamp(), scheduler.nowSeconds());
#include <cstdint>

namespace vellor {

class EventClock {
public:
    static constexpr double kMaxDelaySeconds = 10.0;

    struct Placement {
        // When the event happened, on the steady clock: at most when it was
        // handled, and never before an event placed earlier.
        double at = 0;
        // How much earlier than placed the events placed before this one
        // (since the last fresh start) happened; 0 when nothing was learnt.
        double earlier = 0;
    };

    // The event stamped `stampMs`, handled at `handledAt` (seconds on the
    // steady clock).
    Placement place(std::uint64_t stampMs, double handledAt);

private:
    bool started_ = false;
    std::uint32_t lastStamp_ = 0;
    double stampSeconds_ = 0; // the last stamp, unwrapped, counted from the first
    double offset_ = 0;       // steady clock minus stamp clock
};

} // namespace vellor
