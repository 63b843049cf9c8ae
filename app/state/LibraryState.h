#pragma once
// The library and the current item: the songs of the library folder, the
// selected song, and the click-only setlist entry that stands in for a song.
// Every write of the library and of a song's package goes through here
// (song.json, stem_order.json, added and removed stems, cover art), so no screen writes
// the library itself.
//
// The list of songs is the engine's song library's (SongManager): this
// publishes it, and follows every change of it.
//
// Main thread only. Holds no transport: loading a song into the engine is the
// application state's to do.
#include "app/state/SetlistRecords.h"
#include "engine/Models/Song.h"
#include "engine/Songs/SongManager.h"
#include "platform/core/Result.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <vector>

namespace vellor {

class SongManager;

class LibraryState : public QObject {
    Q_OBJECT
public:
    explicit LibraryState(SongManager& songs, QObject* parent = nullptr);

    const std::vector<Song>& songs() const;
    // Publishes the songs the library folder was last read with.
    void showLoadedSongs() { emit songsChanged(); }
    // Reads the library folder again; on a failure the list stays as it was.
    Status refresh();
    // The library's record of a song; null when it has none with that id.
    const Song* find(const std::string& id) const;
    // An edited song record that was saved: replaces the list's entry with
    // the same id and, when it is the selected song, the selection.
    void updateSong(const Song& song);

    const std::optional<Song>& selectedSong() const { return selectedSong_; }
    void setSelectedSong(std::optional<Song> song);
    const std::optional<SetlistEntry>& activeDummyEntry() const { return activeDummyEntry_; }
    void setActiveDummyEntry(std::optional<SetlistEntry> entry);
    // A click-only entry is current and no song is.
    bool isDummyMode() const { return activeDummyEntry_.has_value() && !selectedSong_.has_value(); }

    // A song chosen while a live set runs: shown for browsing, not loaded;
    // it is loaded when live mode is left. Null when none waits (or the
    // library no longer holds it).
    const Song* waitingSong() const { return waitingSongId_ ? find(*waitingSongId_) : nullptr; }
    void setWaitingSong(std::optional<std::string> songId);

    // The package folder of a song ("<songs>/<id>.vellor"); none for an id
    // that cannot name a folder.
    std::optional<QString> songFolder(const Song& song) const;
    // The same folder when files may be written into it (or removed from
    // it) now, else why not: every write into a package asks this first
    // (SongManager::packageForWriting).
    Result<OpenedFolder> songFolderForWriting(const Song& song) const;

    // ---- writes ----
    // Removes the song's package and its entry; the selection is the caller's.
    // Where the package went (see SongManager::deleteSong).
    Result<QString, SongDeleteError> removeSong(const Song& song, SongRemoval how);
    // What changed from `from` (the record an edit started from) to `to`,
    // into the song's song.json as it is now (SongManager::saveSong); gives
    // the library's record then (publishing it is updateSong()).
    Result<Song> saveSong(const Song& from, const Song& to);
    // The mixer's saved channel order of a song; none when it has none.
    std::optional<QStringList> stemOrder(const Song& song) const;
    // A new channel order: song.json (what the order drops of `song`'s
    // channels, as a change), then stem_order.json; the selection takes the
    // stored record when it is this song.
    Status saveStemOrder(const Song& song, const QStringList& order);
    // Copies an audio file into the song's package as channel `key` and
    // records it in song.json; gives the record as saved.
    Result<Song> addStem(const Song& song, const QString& key, const QString& displayName, const QString& source);
    // Removes a channel's files and record from the song's package.
    Status deleteStem(const Song& song, const QString& key);
    // The song's cover art ("cover.jpg" in its package); none when it has none.
    std::optional<QString> coverArtFile(const Song& song) const;
    // Stores JPEG data as the song's cover art (atomic replace).
    Status saveCoverArt(const Song& song, const QByteArray& jpeg);
    // Removes the song's cover art (a missing file is no error).
    Status deleteCoverArt(const Song& song);

    // QML forms (RecordValues.h): a list of SongValue, a SongValue or null,
    // a SetlistEntryValue or null.
    QVariantList songsValue() const;
    QVariant selectedSongValue() const;
    QVariant activeDummyEntryValue() const;
    QVariant waitingSongValue() const;

signals:
    // The song's cover art was stored or removed (by any screen).
    void coverArtChanged(const QString& songId);
    // The library's record of a song changed (an edit saved, a tapped
    // tempo): what copies its facts in memory takes them now.
    void songUpdated(const Song& song);
    void songsChanged();
    void selectedSongChanged();
    void activeDummyEntryChanged();
    // Only when isDummyMode() turned.
    void isDummyModeChanged();
    void waitingSongChanged();

private:
    void notifyDummyMode(bool before);

    SongManager& manager_;
    std::optional<Song> selectedSong_;
    std::optional<SetlistEntry> activeDummyEntry_;
    std::optional<std::string> waitingSongId_;
};

} // namespace vellor
