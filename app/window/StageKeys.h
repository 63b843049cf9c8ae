#pragma once
// The stage keys: what a key-down anywhere in the application does to the
// transport. Space plays, pauses or resumes; the left and right arrows step
// to the previous or next entry of the setlist in live mode. The three keys
// are consumed whether or not they act (they never move a list selection or
// press a focused button), except while a text input has focus: then they
// are typed into it like any other key. Every other key passes on.
#include <optional>

namespace vellor::window {

// What the transport and live mode look like when the key arrives.
struct StageState {
    bool isPlaying = false; // also while counting in and while paused
    bool isPaused = false;
    bool hasSelectedSong = false;
    bool isDummyMode = false; // a click-only entry is the current item
    bool isLiveMode = false;
    std::optional<int> entryIndex; // the active setlist entry
    std::optional<int> entryCount; // entries of the active setlist; none without one
};

struct StageKeyAction {
    enum class Kind {
        pass,    // not a stage key (or typed into a text input): deliver as usual
        consume, // a stage key with nothing to do
        pause,
        resume,
        play,
        stepTo, // make `entry` the current setlist entry
    };
    Kind kind = Kind::pass;
    int entry = -1;

    bool consumed() const { return kind != Kind::pass; }
    bool operator==(const StageKeyAction&) const = default;
};

// `key` is a Qt::Key code.
StageKeyAction routeStageKey(int key, bool textInputHasFocus, const StageState& state);

} // namespace vellor::window
