// A song's record by id, and the song editor's and the trim editor's
// writes: song.json and trim.json of one song, and what the application
// state shows of them afterwards, the live setlist's entries of the song
// included.
#include "app/state/AppState.h"

#include "platform/core/FileFailure.h"

namespace vellor {

namespace {

bool isSelected(const std::optional<Song>& selected, const Song& song) {
    return selected && selected->id == song.id;
}

} // namespace

void AppState::followSongRecords() {
    connect(library_.get(), &LibraryState::songUpdated, this, [this](const Song& song) {
        if (!liveSet_->takeSongFacts(song)) return;
        // The loaded song's edit reaches the phones with it (songEdited).
        if (isSelected(selectedSong_, song)) return;
        // Another song's: the set as they show it, what follows the current item included.
        if (selectedSong_) broadcastSongChangeToCompanions();
        else if (isDummyMode()) broadcastDummySongChangeToCompanions(*activeDummyEntry_);
        else broadcastSetlistToCompanions();
    });
}

std::optional<Song> AppState::songRecord(const QString& id) const {
    const std::string wanted = id.toStdString();
    if (selectedSong() && selectedSong()->id == wanted) return selectedSong();
    const Song* found = library_->find(wanted);
    return found ? std::optional<Song>(*found) : std::nullopt;
}

Status AppState::saveEditedSong(const Song& opened, const Song& song) {
    if (const auto saved = library_->saveSong(opened, song); !saved) return fail(saved.error());
    refreshLibrary();
    const Song* reloaded = library_->find(song.id);
    if (!reloaded) return {};
    // A save selects nothing: another song's edit (one waiting for the end
    // of the set, the next entry's) leaves the song on stage where it is.
    if (isSelected(selectedSong_, song)) setSelectedSong(*reloaded);
    // A loaded song plays on, at its saved tempo and metre from now on.
    engine_->adoptSongRecord(*reloaded);
    return {};
}

void AppState::reportSaveFailure(const QString& what, const QString& error) {
    effectsMix_->showSaveProblem(saveFailedText(what, error));
}

// The library keeps the song's trim; the loaded song's follows it in the engine.
Status AppState::saveTrim(const Song& song, const TrimSettings& trim) { return engine_->songManager().saveTrim(song, trim); }

Status AppState::removeTrim(const Song& song) { return engine_->songManager().removeTrim(song); }

} // namespace vellor
