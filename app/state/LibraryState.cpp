/*
 * Fronts the song manager for the application: library reads and package writes are handed to it,
 * while the selected song, the click-only entry and the waiting song's id are kept here. The
 * manager's signals drive the rest, so a changed list is republished and an updated record
 * replaces the selection when the ids match. Setters store the new value before they signal, so a
 * slot that reads back finds the new state. Dummy mode is not stored but derived from the
 * selection and the click-only entry, which is why both of their setters compare it before and
 * after.
 */
#include "app/state/LibraryState.h"

#include "app/state/RecordValues.h"
#include "app/state/SongStateFiles.h"
#include "engine/Songs/SongManager.h"

#include <algorithm>

namespace vellor {

LibraryState::LibraryState(SongManager& songs, QObject* parent) : QObject(parent), manager_(songs) {
    connect(&manager_, &SongManager::songsChanged, this, &LibraryState::songsChanged);
    // A waiting song shows the library's record of it.
    connect(&manager_, &SongManager::songsChanged, this, [this] {
        // Only the id is stored and waitingSong() looks it up afresh, so any change of the list
        // may change the record it gives, or make it null.
        if (waitingSongId_) emit waitingSongChanged();
    });
    // A record changed in the library (a tapped tempo, a save): the
    // selection is that record.
    connect(&manager_, &SongManager::songUpdated, this, [this](const Song& song) {
        // An identical record stops at the comparison in setSelectedSong, so this signals only
        // when the facts differ.
        if (selectedSong_ && selectedSong_->id == song.id) setSelectedSong(song);
    });
    // Connected after the slot above on purpose: Qt runs slots in the order of connection, so
    // whoever hears songUpdated finds the selection already renewed.
    connect(&manager_, &SongManager::songUpdated, this, &LibraryState::songUpdated);
}

const std::vector<Song>& LibraryState::songs() const { return manager_.songs(); }

Status LibraryState::refresh() { return manager_.loadLibrary(); }

const Song* LibraryState::find(const std::string& id) const {
    const auto& songs = manager_.songs();
    const auto it = std::find_if(songs.begin(), songs.end(), [&](const Song& s) { return s.id == id; });
    // The pointer reaches into the manager's own vector and holds only until that list changes;
    // copy the record to keep it longer.
    return it != songs.end() ? &*it : nullptr;
}

void LibraryState::updateSong(const Song& song) {
    // The library's record and, so that the transport counts bars at the
    // edited tempo and metre, the engine's current song.
    manager_.updateSong(song);
    // When songUpdated has already brought this record into the selection, the call finds it equal
    // and does nothing.
    if (selectedSong_ && selectedSong_->id == song.id) setSelectedSong(song);
}

void LibraryState::setSelectedSong(std::optional<Song> song) {
    // The whole record is compared, not just the id: the same song with a new tempo counts as a
    // change and is signalled.
    if (song == selectedSong_) return;
    // Has to be read before the selection changes. With a click-only entry set and no song, it is
    // true here; selecting a song turns it false, and notifyDummyMode then signals the turn.
    const bool wasDummy = isDummyMode();
    selectedSong_ = std::move(song);
    emit selectedSongChanged();
    notifyDummyMode(wasDummy);
}

// Unlike setSelectedSong there is no comparison, so activeDummyEntryChanged fires on each call,
// even for an equal entry; isDummyModeChanged still fires only on a turn.
void LibraryState::setActiveDummyEntry(std::optional<SetlistEntry> entry) {
    const bool wasDummy = isDummyMode();
    activeDummyEntry_ = std::move(entry);
    emit activeDummyEntryChanged();
    notifyDummyMode(wasDummy);
}

void LibraryState::setWaitingSong(std::optional<std::string> songId) {
    if (songId == waitingSongId_) return;
    waitingSongId_ = std::move(songId);
    emit waitingSongChanged();
}

std::optional<QString> LibraryState::songFolder(const Song& song) const { return manager_.songDirectory(song); }

Result<OpenedFolder> LibraryState::songFolderForWriting(const Song& song) const { return manager_.packageForWriting(song); }

Result<QString, SongDeleteError> LibraryState::removeSong(const Song& song, SongRemoval how) {
    auto deleted = manager_.deleteSong(song, how);
    return deleted;
}

Result<Song> LibraryState::saveSong(const Song& from, const Song& to) { return manager_.saveSong(from, to); }

std::optional<QStringList> LibraryState::stemOrder(const Song& song) const {
    const auto folder = songFolder(song);
    // Without a folder name there is nothing to read, and the answer is the same none as for a
    // song with no order.
    return folder ? songfiles::loadStemOrder(*folder) : std::nullopt;
}

Status LibraryState::saveStemOrder(const Song& song, const QStringList& order) {
    Song changed = song;
    std::map<std::string, InstrumentConfig> instruments;
    // Keeps the channels that the order names and the song has. With channels bass, drums and vox
    // and the order vox, bass, pad, the map ends up with bass and vox: drums is dropped and pad is
    // passed over. The map sorts by name, so the order itself survives only in the file written
    // below.
    for (const QString& name : order)
        if (const auto it = song.instruments.find(name.toStdString()); it != song.instruments.end())
            instruments[it->first] = it->second;
    changed.instruments = std::move(instruments);

    // The song as given is the starting point of the edit, so just the dropped channels count as
    // the change.
    const auto saved = manager_.saveSong(song, changed);
    if (!saved) return fail(saved.error());
    const auto folder = songFolderForWriting(changed);
    if (!folder) return fail(folder.error());
    // Reached only once song.json is stored, and takes the order as given, including names the
    // song does not have.
    if (auto stored = songfiles::saveStemOrder(*folder, order); !stored) return stored;
    // Takes the record the manager gave back rather than the local copy, since the stored one may
    // hold changes made elsewhere in the meantime.
    if (selectedSong_ && selectedSong_->id == changed.id) setSelectedSong(*saved);
    return {};
}

Result<Song> LibraryState::addStem(const Song& song, const QString& key, const QString& displayName, const QString& source) {
    return manager_.addStem(song, key.toStdString(), displayName.toStdString(), source);
}

Status LibraryState::deleteStem(const Song& song, const QString& key) {
    return manager_.deleteStem(song, key.toStdString());
}

std::optional<QString> LibraryState::coverArtFile(const Song& song) const { return manager_.coverArtURL(song); }

Status LibraryState::saveCoverArt(const Song& song, const QByteArray& jpeg) {
    Status saved = manager_.saveCoverArt(song, jpeg);
    // Sent only after a successful write, so a screen that reloads the picture on this signal
    // finds the new file.
    if (saved) emit coverArtChanged(QString::fromStdString(song.id));
    return saved;
}

Status LibraryState::deleteCoverArt(const Song& song) {
    if (auto removed = manager_.removeCoverArt(song); !removed) return removed;
    // Also sent when there was no picture to remove, because the manager counts that as success.
    emit coverArtChanged(QString::fromStdString(song.id));
    return {};
}

QVariantList LibraryState::songsValue() const {
    QVariantList list;
    list.reserve(qsizetype(songs().size()));
    for (const Song& s : songs()) list << QVariant::fromValue(SongValue(s));
    return list;
}

QVariant LibraryState::selectedSongValue() const { return optionalValue<SongValue>(selectedSong_); }

QVariant LibraryState::activeDummyEntryValue() const { return optionalValue<SetlistEntryValue>(activeDummyEntry_); }

QVariant LibraryState::waitingSongValue() const {
    // The lookup can fail although an id is waiting, when the song has left the library; QML then
    // reads null.
    const Song* song = waitingSong();
    return song ? QVariant::fromValue(SongValue(*song)) : QVariant::fromValue(nullptr);
}

void LibraryState::notifyDummyMode(bool before) {
    if (before != isDummyMode()) emit isDummyModeChanged();
}

} // namespace vellor
