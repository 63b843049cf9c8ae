/*
 * Shows the transport held by AppState and passes the buttons on to it, keeping no copy of its
 * own. attach() ties AppState's signals to four coarser ones, and the getters read the current
 * value when called. Without an application state the getters fall back to defaults and the
 * buttons do nothing.
 */
#include "app/song/SongTransportModel.h"

#include "app/song/SongPageLogic.h"
#include "app/state/AppState.h"
#include "app/ui/ChannelDisplay.h"

namespace vellor::song {

void SongTransportModel::attach(AppState& app) {
    connect(&app, &AppState::isPlayingChanged, this, &SongTransportModel::stateChanged);
    connect(&app, &AppState::isPausedChanged, this, &SongTransportModel::stateChanged);
    // Bar and beat share one signal because positionText shows both.
    connect(&app, &AppState::currentBarChanged, this, &SongTransportModel::positionChanged);
    connect(&app, &AppState::currentBeatChanged, this, &SongTransportModel::positionChanged);
    connect(&app, &AppState::selectedSongChanged, this, &SongTransportModel::tempoChanged);
    connect(&app, &AppState::playbackTimeChanged, this, &SongTransportModel::timeChanged);
    // Bindings read before this point hold the fallback values, so all four are announced once.
    emit stateChanged();
    emit positionChanged();
    emit tempoChanged();
    emit timeChanged();
}

bool SongTransportModel::playLit() const { return app() && app()->isPlaying() && !app()->isPaused(); }
bool SongTransportModel::pauseLit() const { return app() && app()->isPaused(); }

QString SongTransportModel::positionText() const {
    // The namespace is spelled out because the member of the same name hides the free function.
    // Without a state this reads "Bar 1 · Beat 1".
    return app() ? song::positionText(app()->currentBar(), app()->currentBeat()) : song::positionText(0, 0);
}

QString SongTransportModel::tempoText() const {
    if (!app() || !app()->selectedSong()) return {};
    return ui::bpmText(app()->selectedSong()->bpm);
}

QString SongTransportModel::timeText() const { return ui::formatTime(app() ? app()->playbackTime() : 0.0); }

void SongTransportModel::pressPlay() {
    AppState* state = app();
    // Resumes when paused, plays when stopped; while running it does nothing.
    if (state && (state->isPaused() || !state->isPlaying())) state->togglePlayback();
}

void SongTransportModel::pressPause() {
    AppState* state = app();
    if (state && state->isPlaying() && !state->isPaused()) state->pause();
}

void SongTransportModel::pressStop() {
    if (app()) app()->stop();
}

void SongTransportModel::openMixer() {
    if (app()) app()->setCurrentView(AppState::AppView::mixer);
}

} // namespace vellor::song
