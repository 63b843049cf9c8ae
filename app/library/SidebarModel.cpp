/*
 * Keeps the sidebar's rows and selected id in step with AppState, and passes row actions back to
 * it. A change of songs, artwork or sort order runs rebuild(), which replaces the sorted songs and
 * the rows together; a change of selection only updates the id. Deleting can take two steps, with
 * the song's id and title held between the question and its answer. The splash model at the end
 * plays the launch sound and signals after a delay.
 */
#include "app/library/SidebarModel.h"

#include "app/library/SonicLogo.h"
#include "app/state/AppState.h"
#include "app/ui/ChannelDisplay.h"
#include "platform/core/Log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <chrono>

namespace vellor::library {

namespace {

// The artwork's address with the file's time and size: the image cache keeps
// a scaled copy until the file changes.
QUrl coverUrl(const QString& path) {
    const QFileInfo info(path);
    QUrl url = QUrl::fromLocalFile(path);
    // A file of 2048 bytes last modified 5000 ms after the epoch gets "v=5000-2048"; a change of
    // either number makes a new address and so a fresh load.
    url.setQuery(QStringLiteral("v=%1-%2").arg(info.lastModified().toMSecsSinceEpoch()).arg(info.size()));
    return url;
}

} // namespace

void SidebarModel::attach(AppState& app) {
    connect(&app, &AppState::songsChanged, this, &SidebarModel::rebuild);
    connect(&app, &AppState::selectedSongChanged, this, &SidebarModel::followSelection);
    connect(&app, &AppState::waitingSongChanged, this, &SidebarModel::followSelection);
    connect(&app.library(), &LibraryState::coverArtChanged, this, &SidebarModel::rebuild);
    // These three signals feed both liveMode and livePosition, which share one notification.
    for (auto sig : {&AppState::isLiveModeChanged, &AppState::activeSetlistChanged,
                     &AppState::activeSetlistEntryIndexChanged})
        connect(&app, sig, this, &SidebarModel::liveChanged);
    // The signals report only later changes, so the state already there is read once by hand.
    rebuild();
    followSelection();
    emit liveChanged();
}

void SidebarModel::setSortOrder(SongSortOrder order) {
    if (order == order_) return;
    order_ = order;
    // order_ is already set here, so a menu read in response ticks the new entry.
    emit sortOrderChanged();
    rebuild();
}

// The index comes from QML, so anything outside 0 to 7 is ignored. It is a position in
// kAllSortOrders, which must list the orders as the enum declares them, since sortIndex() returns
// the enum's own value.
void SidebarModel::setSortIndex(int index) {
    if (index < 0 || index >= int(kAllSortOrders.size())) return;
    setSortOrder(kAllSortOrders[std::size_t(index)]);
}

QVariantList SidebarModel::sortMenu() const {
    QVariantList out;
    for (auto order : kAllSortOrders)
        out.push_back(QVariant::fromValue(SortMenuEntry{int(order), rawValue(order), icon(order), order == order_}));
    return out;
}

int SidebarModel::songCount() const { return app() ? int(app()->songs().size()) : 0; }

bool SidebarModel::liveMode() const { return app() && app()->isLiveMode(); }

QString SidebarModel::livePosition() const {
    if (!app() || !app()->activeSetlist()) return {};
    // The stored index counts from zero: index 1 of five entries reads "2/5". With no current
    // entry the first is shown.
    const int position = app()->activeSetlistEntryIndex().value_or(0) + 1;
    return QStringLiteral("%1/%2").arg(position).arg(app()->activeSetlist()->entries.size());
}

void SidebarModel::rebuild() {
    AppState* state = app();
    if (!state) return;
    // Replacing sorted_ invalidates every pointer find() has handed out.
    sorted_ = sortedSongs(state->songs(), order_);
    QVariantList rows;
    for (const auto& song : sorted_) {
        SongRowItem row;
        row.songId = QString::fromStdString(song.id);
        row.title = QString::fromStdString(song.title);
        row.artist = QString::fromStdString(song.artist);
        row.bpmText = ui::bpmText(song.bpm);
        row.initial = initialOf(row.title);
        row.stemCount = int(song.instruments.size());
        std::tie(row.colorA, row.colorB) = colorForSong(song);
        if (auto cover = state->engine().songManager().coverArtURL(song)) row.cover = coverUrl(*cover);
        rows.push_back(QVariant::fromValue(row));
    }
    rows_ = rows;
    emit rowsChanged();
}

void SidebarModel::followSelection() {
    AppState* state = app();
    if (!state) return;
    // The song on screen: one chosen during a live set, else the loaded one.
    QString id;
    if (const Song* waiting = state->waitingSong()) id = QString::fromStdString(waiting->id);
    else if (const auto& selected = state->selectedSong()) id = QString::fromStdString(selected->id);
    // Both the selected and the waiting song's signals lead here, and often the visible id stays
    // the same; then nothing is repainted.
    if (id == selectedSongId_) return;
    selectedSongId_ = id;
    emit selectedSongIdChanged();
}

// The pointer refers into sorted_ and lasts only until the next rebuild(). An unknown id gives
// null.
const Song* SidebarModel::find(const QString& songId) const {
    for (const auto& s : sorted_)
        if (QString::fromStdString(s.id) == songId) return &s;
    return nullptr;
}

void SidebarModel::open(const QString& songId) {
    if (!app()) return;
    app()->chooseSong(songId);
    app()->setCurrentView(AppState::AppView::library);
}

void SidebarModel::openInMixer(const QString& songId) {
    if (!app()) return;
    app()->chooseSong(songId);
    // During a live set the mixer is the set's: the chosen song shows on its page.
    app()->setCurrentView(app()->isLiveMode() ? AppState::AppView::library : AppState::AppView::mixer);
}

void SidebarModel::deleteSong(const QString& songId) {
    if (!app()) return;
    const Song* song = find(songId);
    // Copied before the deletion, which can change the library and so rebuild sorted_ under the
    // pointer. A song not in the list is named by its id.
    const QString title = song ? QString::fromStdString(song->title) : songId;
    // Only needsConfirmation opens the question; any other outcome ends the matter here.
    if (app()->deleteSong(songId) != AppState::SongDeletion::needsConfirmation) return;
    songToDelete_ = songId;
    titleToDelete_ = title;
    emit deleteConfirmChanged();
}

QString SidebarModel::deleteConfirmMessage() const {
    return QStringLiteral("There is no trash to move \"%1\" to. Delete it and its stems for good? This cannot be undone.")
        .arg(titleToDelete_);
}

void SidebarModel::confirmDelete() {
    // Copied first because cancelDelete() clears it. The question is thus closed before the
    // deletion starts, and a second confirmation finds an empty id and does nothing.
    const QString id = songToDelete_;
    cancelDelete();
    if (app() && !id.isEmpty()) (void)app()->deleteSong(id, SongRemoval::forGood);
}

void SidebarModel::cancelDelete() {
    songToDelete_.clear();
    titleToDelete_.clear();
    emit deleteConfirmChanged();
}

void SidebarModel::removeArtwork(const QString& songId) {
    const Song* song = find(songId);
    if (!song || !app()) return;
    // The rows and the header follow.
    if (auto removed = app()->library().deleteCoverArt(*song); !removed) {
        log("Sidebar", QStringLiteral("Failed to remove cover art: ") + removed.error());
        app()->reportSaveFailure(QStringLiteral("The cover art was not removed"), removed.error());
    }
}

void SplashModel::start() {
    if (!app()) return;
    SonicLogo::shared().play(app()->engine());
    // The model may be destroyed before the delay ends; the QPointer then turns null and no signal
    // is sent.
    QPointer<SplashModel> self(this);
    app()->scheduler().after(std::chrono::milliseconds(2500), [self] {
        if (self) emit self->complete();
    }, this);
}

} // namespace vellor::library
