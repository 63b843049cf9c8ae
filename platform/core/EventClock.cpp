#include "platform/core/EventClock.h"

namespace vellor {

EventClock::Placement EventClock::place(std::uint64_t stampMs, double handledAt) {
    const auto stamp = static_cast<std::uint32_t>(stampMs);
    // Modulo 2^32: a wrap is a small step forward, a stamp from before a
    // negative one.
    const auto step = static_cast<std::int32_t>(stamp - lastStamp_);
    lastStamp_ = stamp;
    if (started_ && step >= 0) {
        stampSeconds_ += step / 1000.0;
        const double offset = handledAt - stampSeconds_;
        if (offset >= offset_) {
            const double at = stampSeconds_ + offset_;
            if (at >= handledAt - kMaxDelaySeconds) return {at, 0.0};
        } else {
            const double learnt = offset_ - offset;
            offset_ = offset;
            return {handledAt, learnt};
        }
    }
    started_ = true;
    offset_ = handledAt - stampSeconds_;
    return {handledAt, 0.0};
}

} // namespace vellor
