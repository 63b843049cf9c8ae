// AppState: the companion phones as the screens and the transport reach
// them; the bridge itself is CompanionBridge.
#include "app/state/AppState.h"

namespace vellor {

void AppState::startCompanionServer() { companions_->start(); }

void AppState::stopCompanionServer() { companions_->stop(); }

void AppState::broadcastToCompanions() {
    // Where the engine stands, as the screens show it.
    companions_->broadcastPosition(
        {currentBar(), currentBeat(), playbackTime(), playbackProgress(), isPlaying(), isPaused()});
}

void AppState::broadcastSongChangeToCompanions() { companions_->broadcastSongChange(); }

void AppState::broadcastDummySongChangeToCompanions(const SetlistEntry& entry) {
    companions_->broadcastDummySongChange(entry);
}

void AppState::broadcastSetlistToCompanions() { companions_->broadcastSetlist(); }

void AppState::sendInitialStateToCompanion(CompanionServer::ClientId client) { companions_->sendInitialState(client); }

void AppState::lyricsChanged(const std::string& songId) {
    if (selectedSong_ && selectedSong_->id == songId) companions_->broadcastSongChange();
}

} // namespace vellor
