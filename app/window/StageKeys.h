#pragma once
// The stage keys: what a key-down anywhere in the application does to the
// transport. Space plays, pauses or resumes; the left and right arrows step
// to the previous or next entry of the setlist in live mode. The three keys
// are consumed whether or not they act (they never move a list selection or
// press a focused button), except while something else holds the keys: an
// open sheet (the file chooser is one) or a focused text input. Then they
// are that sheet's or that field's like any other key. Every other key
// passes on.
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
        pass,    // not a stage key (or the keys are held elsewhere): deliver as usual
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

// `key` is a Qt::Key code; `keysHeld`: a sheet is open or a text input has
// focus.
StageKeyAction routeStageKey(int key, bool keysHeld, const StageState& state);

} // namespace vellor::window
