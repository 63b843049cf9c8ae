#include "app/window/StageKeys.h"

#include <Qt>

namespace vellor::window {

namespace {

using Kind = StageKeyAction::Kind;

// The entry `index + step` when live mode has a setlist, a current entry and
// that neighbour exists.
std::optional<int> neighbour(const StageState& s, int step) {
    if (!s.isLiveMode || !s.entryIndex || !s.entryCount) return std::nullopt;
    const long long target = static_cast<long long>(*s.entryIndex) + step;
    if (target < 0 || target >= *s.entryCount) return std::nullopt;
    return static_cast<int>(target);
}

} // namespace

StageKeyAction routeStageKey(int key, bool keysHeld, const StageState& s) {
    if (key != Qt::Key_Space && key != Qt::Key_Left && key != Qt::Key_Right) return {};
    if (keysHeld) return {};

    if (key == Qt::Key_Space) {
        if (s.isPlaying && !s.isPaused) return {Kind::pause};
        if (s.isPaused) return {Kind::resume};
        // A live entry that cannot play is asked all the same: it says why.
        if (s.hasSelectedSong || s.isDummyMode || (s.isLiveMode && s.entryIndex)) return {Kind::play};
        return {Kind::consume};
    }
    const auto target = neighbour(s, key == Qt::Key_Right ? 1 : -1);
    if (!target) return {Kind::consume};
    return {Kind::stepTo, *target};
}

} // namespace vellor::window
