/*
 * Finds a common play position by asking the members in list order and taking the first one above
 * zero. The main thread replaces the whole list through the cell, while the audio thread acquires
 * its own view of it.
 */
#include "platform/audio/PlayheadGroup.h"

namespace vellor::audio {

namespace {
const PlayheadGroup::Members& emptyMembers() {
    static const PlayheadGroup::Members m;
    return m;
}
} // namespace

void PlayheadGroup::setMembers(Members members) { cell_.publish(std::make_shared<Members>(std::move(members))); }

const PlayheadGroup::Members& PlayheadGroup::members() const {
    // Before the first publish there is no list, so a static empty one keeps the returned
    // reference valid.
    return cell_.latest() ? *cell_.latest() : emptyMembers();
}

std::optional<std::int64_t> PlayheadGroup::position() const {
    for (const auto& m : members()) {
        const std::int64_t p = m->positionFrames();
        if (p > 0) return p;
    }
    return std::nullopt;
}

std::optional<std::int64_t> PlayheadGroup::positionAt(std::int64_t frame) noexcept {
    const Members* list = cell_.acquire();
    if (!list) return std::nullopt;
    for (const auto& m : *list) {
        const auto p = m->positionAt(frame);
        if (p && *p > 0) return p;
    }
    return std::nullopt;
}

} // namespace vellor::audio
