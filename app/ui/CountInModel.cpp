/*
 * Turns the engine's count-in and transport phase into one of three displays: counting, "GO!" or
 * hidden. follow() runs at attach and on both engine signals, rereading the engine each time,
 * while shown_, go_ and goTask_ carry the display from one call to the next. "GO!" ends through a
 * scheduled task unless a new count-in or a stop cancels it first.
 */
#include "app/ui/CountInModel.h"

#include "app/state/AppState.h"
#include "app/state/TransportMath.h"
#include "app/ui/ChannelDisplay.h"
#include "platform/core/Numeric.h"

namespace vellor::ui {

void CountInModel::attach(AppState& app) {
    VellorEngine& engine = app.engine();
    connect(&engine, &VellorEngine::countInChanged, this, &CountInModel::follow);
    connect(&engine, &VellorEngine::stateChanged, this, &CountInModel::follow);
    // Shows a count-in already under way at attach without waiting for a signal.
    follow();
}

int CountInModel::bar() const {
    return progress_.beat < 1 ? 0 : saturatingCast<int>(static_cast<double>(transport::countInStep(progress_.beat, progress_.beatsPerBar).bar));
}

int CountInModel::beat() const {
    return progress_.beat < 1 ? 0 : saturatingCast<int>(static_cast<double>(transport::countInStep(progress_.beat, progress_.beatsPerBar).beat));
}

int CountInModel::beatsPerBar() const { return shownBeats(progress_.beatsPerBar); }

QString CountInModel::countText() const {
    if (go_) return QStringLiteral("GO!");
    if (!shown_) return {};
    return transport::countInStep(progress_.beat, progress_.beatsPerBar).text;
}

QString CountInModel::tempoText() const { return progress_.bpm > 0 ? bpmText(progress_.bpm) : QString(); }

void CountInModel::follow() {
    AppState* state = app();
    if (!state) return;
    const VellorEngine& engine = state->engine();
    const bool playing = engine.phase() == TransportPhase::playing;
    if (const auto& counting = engine.countIn()) {
        // Counting (again): what the output plays now.
        cancelGo();
        // progress_ is assigned only here, so the bar, beat and tempo keep their last values
        // during "GO!".
        progress_ = *counting;
        // Before the first beat nothing shows, and a count-in that ends then gets no "GO!".
        shown_ = counting->beat >= 1;
        go_ = false;
    } else if (shown_ && !go_ && playing) {
        // Ended in playback on its downbeat.
        go_ = true;
        goTask_ = state->scheduler().after(
            kGoDisplay,
            [this] {
                // The task has fired, so its id is dropped before a later cancelGo() could use it.
                goTask_.reset();
                endGo();
            },
            this);
    } else if (go_ && playing) {
        // Leaves the running task alone, so further signals don't prolong "GO!".
        return; // the "GO!" runs its course
    } else {
        // Stopped, paused, or never heard.
        cancelGo();
        shown_ = false;
        go_ = false;
    }
    emit changed();
}

void CountInModel::endGo() {
    shown_ = false;
    go_ = false;
    emit changed();
}

void CountInModel::cancelGo() {
    if (goTask_ && app()) app()->scheduler().cancel(*goTask_);
    goTask_.reset();
}

} // namespace vellor::ui
