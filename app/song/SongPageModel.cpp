/*
 * Keeps one song record, looked up by id in the application state, and hands it to the header,
 * stems and structure models. Changes of id, selection or library all lead to resolve(), the
 * single place where song_ is replaced; those three models get the new record before songChanged
 * goes out. The drop reads song_ through a callback instead.
 */
#include "app/song/SongPageModel.h"

#include "app/ui/StemDrop.h"
#include "app/song/InstrumentsSectionModel.h"
#include "app/song/SongHeaderModel.h"
#include "app/song/StructureModel.h"
#include "app/state/AppState.h"

namespace vellor::song {

SongPageModel::SongPageModel(QObject* parent)
    : AppStateModel(parent),
      header_(new SongHeaderModel(this)),
      stems_(new InstrumentsSectionModel(this)),
      structure_(new StructureModel(this)),
      drop_(new ui::StemDrop(QStringLiteral("StemDrop"), [this]() -> const Song* { return song_ ? &*song_ : nullptr; },
                                this)) {}

SongPageModel::~SongPageModel() = default;

void SongPageModel::setSongId(const QString& id) {
    if (id == songId_) return;
    songId_ = id;
    emit songIdChanged();
    resolve();
}

void SongPageModel::attach(AppState& app) {
    header_->setApp(&app);
    stems_->setApp(&app);
    drop_->setApp(&app);
    connect(&app, &AppState::selectedSongChanged, this, &SongPageModel::resolve);
    connect(&app, &AppState::songsChanged, this, &SongPageModel::resolve);
    for (auto sig : {&AppState::isLiveModeChanged, &AppState::selectedSongChanged})
        connect(&app, sig, this, &SongPageModel::waitingChanged);
    // An id set before the application state arrived found nothing, so it is looked up now.
    resolve();
}

bool SongPageModel::waiting() const {
    const AppState* state = app();
    if (!state || !song_ || !state->isLiveMode()) return false;
    // No selected song counts as waiting too, as when the set is on a click-only entry.
    return !state->selectedSong() || state->selectedSong()->id != song_->id;
}

void SongPageModel::backToStage() {
    if (AppState* state = app(); state && state->isLiveMode()) state->setCurrentView(AppState::AppView::live);
}

void SongPageModel::resolve() {
    std::optional<Song> found;
    if (AppState* state = app(); state && !songId_.isEmpty()) found = state->songRecord(songId_);
    // Compares whole records, so a library change that leaves this song alone stops here, while an
    // edit under the same id goes through.
    if (found == song_) return;
    song_ = std::move(found);
    emit waitingChanged();
    header_->setSong(song_);
    stems_->setSong(song_);
    structure_->setSong(song_);
    emit songChanged();
}

} // namespace vellor::song
