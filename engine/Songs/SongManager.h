#pragma once
// The song library on disk: a folder of song packages "<id>.vellor", each with
// its song.json, stems/, midi/, samples/ and cover.jpg. Lists and reads the
// packages, changes song.json (only what a write means to change, in what
// the file holds now: SongChange), deletes packages, resolves the files an
// instrument record names inside its package, stores cover pictures, adds and
// removes stems, and keeps the engine's current song and setlist position.
//
// Everything runs synchronously on the caller's (main) thread. Operations that
// touch files return a Status whose error text says what failed; the
// in-memory list changes only after the file work has succeeded. Packages that
// cannot be read are logged and skipped.
//
// Paths that come from data are checked: a song id must be a plain name (it
// names the package folder), a package is loaded only when its folder is named
// exactly "<id>.vellor", and the stem, MIDI and sample paths of an instrument
// must stay inside their package.
#include "platform/core/AtomicFile.h"
#include "engine/Models/Setlist.h"
#include "engine/Models/Song.h"
#include "engine/Models/SongChange.h"
#include "engine/Models/TrimSettings.h"
#include "platform/core/Result.h"
#include "platform/core/SafeFile.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vellor {

// How a song's package leaves the library: into the desktop's trash (the
// freedesktop.org trash, from where the user can restore it), or for good.
enum class SongRemoval { toTrash, forGood };

struct SongDeleteError {
    QString message;
    // The package is still in the library because no trash would take it
    // (none on its disk, none in the data folder): removing it for good is
    // the only way left, which the user should confirm first.
    bool noTrash = false;
};

// Where a deleted package went, for log lines: "moved to the trash: <path>",
// or "removed for good" when `trashedAt` is empty.
QString deletedWhere(const QString& trashedAt);

class SongManager : public QObject {
    Q_OBJECT
public:
    // Uses `songsDirectory` unchanged, else paths::songsDir(), and creates it
    // (a failure here is ignored; the next loadLibrary reports it).
    explicit SongManager(std::optional<QString> songsDirectory = std::nullopt, QObject* parent = nullptr);

    const std::vector<Song>& songs() const { return songs_; }

    // The listed song with this id; none when the list has none.

    std::optional<Song> songWithId(const std::string& id) const;
    const std::optional<Song>& currentSong() const { return currentSong_; }
    void setCurrentSong(std::optional<Song> song);
    const std::optional<Setlist>& currentSetlist() const { return currentSetlist_; }
    void setCurrentSetlist(std::optional<Setlist> setlist); // keeps setlistIndex
    int setlistIndex() const { return setlistIndex_; }
    void setSetlistIndex(int index);
    const QString& songsDirectory() const { return songsDirectory_; }

    // True when the id can name a package folder (a plain name).
    static bool isValidSongId(const std::string& id);

    // Whether this copy is the library's only user (no other copy of the
    // program can be at work in it): only then are the leftovers of earlier
    // runs taken away, here and by the application's start-up sweep. Off
    // until told: another copy's save under way looks just like one that was
    // cut short.
    bool soleUser() const { return soleUser_; }
    void setSoleUser(bool sole) { soleUser_ = sole; }

    // Rebuilds `songs` from the folder, with each song's trim; fails only
    // when the folder cannot be listed (then `songs` is left as it was).
    // For the library's only user (soleUser), the temporary files of saves
    // cut short in the packages go with it, those older than this process:
    // a save under way now is never taken.
    Status loadLibrary();

    // A song's trim, the one copy of it in the application: read from its
    // package's "trim.json" with the library and again by readTrim (a song's
    // load), changed by saveTrim and removeTrim; trimChanged tells each
    // change. Times are held to what a song can have; a trim whose end is
    // not after its start is none. None: untrimmed.
    std::optional<TrimSettings> trimOf(const std::string& id) const;
    // Reads the song's "trim.json" again (it may have changed on disk) into
    // the song's trim, and gives it.
    std::optional<TrimSettings> readTrim(const Song& song);
    // Writes the song's "trim.json" (TrimSettings::save); the song's trim
    // follows once the file is written.
    Status saveTrim(const Song& song, const TrimSettings& trim);
    // Removes the song's "trim.json" (a missing file is no error) and its
    // trim; when it cannot, the trim stays and the error says why.
    Status removeTrim(const Song& song);
    // Reads one package's song.json; none (with a log line) when missing or
    // undecodable.
    // song.json larger than this is not read (it would only be a hostile
    // one), and no song.json is written larger.
    static constexpr qint64 kMaxSongJsonBytes = 4 * 1024 * 1024;
    // song.json as the library writes it: indented this many levels deep
    // (the record, its instruments, each instrument), compact within.
    static constexpr int kSongJsonIndentLevels = 3;
    // What a read song holds is held to the value ranges (ValueRanges.h),
    // each change logged with the package and the field: a tempo outside
    // 20…400 BPM is clamped; beats per bar outside 1…32, or a note value
    // other than 1, 2, 4 … 32, read as 4; a duration that is not a length
    // is the longest stem's; sections past the 512th are dropped; a key and
    // section names longer than the table allows are cut there.
    static void holdToRanges(Song& song, const QString& packageDir);
    // How long the song's stems in `packageDir` play: the longest of them (0
    // without one that can be read). A song lasts as long as its longest stem.
    static double longestStemSeconds(const Song& song, const QString& packageDir);
    // A song's stem this much longer than its record lengthens it.
    static constexpr double kLengthTolerance = 0.001;
    // A song found `seconds` long (its longest stem), longer than its
    // song.json says now: its song.json takes that length and nothing else
    // (changeSong), once, with a log line, and the listed record becomes
    // what the file holds then; a song.json that is as long already is not
    // written. Gives the listed record. When it cannot be written, the
    // listed record and the current song (when it is that song) hold the
    // length in memory all the same and the error says why.
    Result<Song> lengthenTo(const Song& song, double seconds);

    std::optional<Song> loadSongFromPackage(const QString& packageDir) const;
    // The same read (and log line), with the reason when it fails: "its
    // song.json is missing", "its song.json is not a regular file", "its
    // song.json cannot be read: <decoder's reason>".
    Result<Song> readSongFromPackage(const QString& packageDir) const;
    // Whether the song's song.json still reads as this song, with
    // readSongFromPackage's reason when not. A song.json that is the very
    // file last read or written whole here (same inode, size and time) is
    // not decoded again: a song load checks its package this way on the
    // main thread, and a song.json may be megabytes. One that changed since
    // is read again, and the listed record becomes what it holds now (with
    // its held change). Gives the record to load: `song` when the file is
    // as it was, else the one read again.
    Result<Song> checkSongFile(const Song& song);

    // {songs directory}/{id}.vellor, whether or not it exists; none when the
    // id is not a plain name.
    std::optional<QString> songDirectory(const Song& song) const;

    // The library's one rule for its packages, read or written: a package
    // folder, links resolved, lies inside the library's folder (resolved).
    static bool liesInLibrary(const QString& library, const QString& package);
    // The package folder `package` of the library `library` opened for
    // writing into (or removing from): one of the library's own entries,
    // never a link (a package swapped for one is refused), never made (a
    // package that is gone stays gone). Every step of a write goes through
    // the folder opened, whatever its path names by then. Only a package
    // that still holds its song is given (holdsItsSong): one that holds
    // another song now, or no song.json that names one, gets nothing. The
    // reason is for the user: kFolderMissing, kFolderOutside,
    // kFolderHoldsAnother, kFolderWithoutSong, kSongFileUnreadable. Reads
    // no state of a manager: safe on any thread (a save on a worker opens it
    // there).
    static Result<OpenedFolder> openPackageIn(const QString& library, const QString& package);
    // Whether the opened package's song.json names the song the package is
    // named for ("<id>.vellor", as the library's read takes it); the reason
    // when not, and a log line naming the song it holds instead.
    static Status holdsItsSong(const OpenedFolder& package);
    // The same in this library.
    Result<OpenedFolder> openPackage(const QString& package) const;
    // The song's package folder opened for writing (openPackage).
    Result<OpenedFolder> packageForWriting(const Song& song) const;
    // The folder `inside` ("stems") of an opened package, made when missing,
    // never through a link.
    static Result<OpenedFolder> openInside(const OpenedFolder& package, const QString& inside);
    static inline const QString kFolderMissing = QStringLiteral("The song's folder is missing");
    static inline const QString kFolderOutside = QStringLiteral("The song's folder lies outside the library");
    static inline const QString kFolderHoldsAnother = QStringLiteral("The song's folder now holds another song");
    static inline const QString kFolderWithoutSong = QStringLiteral("The song's folder no longer holds its song.json");
    // With the reason ("not a regular file", "it names no song").
    static inline const QString kSongFileUnreadable = QStringLiteral("The song's song.json cannot be read: %1");
    // The instrument's MIDI file, sample folder or stem file inside the
    // package, when the record names one, it stays inside the package and
    // something exists there.
    std::optional<QString> midiFileURL(const std::string& instrument, const Song& song) const;
    std::optional<QString> sampleDirectory(const std::string& instrument, const Song& song) const;
    std::optional<QString> stemFileURL(const std::string& instrument, const Song& song) const;
    std::optional<QString> coverArtURL(const Song& song) const;

    // Takes the song's package out of the library and the list. Gives where
    // the package went: its path in the trash, or empty when removed for good.
    Result<QString, SongDeleteError> deleteSong(const Song& song, SongRemoval how = SongRemoval::toTrash);
    // Changes the song's record on disk, and only as `change` says: its
    // song.json as it is now, read whole, must still be this song (the same
    // id; a missing one, or one that is no longer this song, fails the
    // write and nothing is written over it); the change is made to what it
    // holds, every other member kept, known here or not; what comes out
    // must read as this song; it replaces the file atomically (keys sorted,
    // indented for the outer kSongJsonIndentLevels levels and compact below
    // them, so that a deep record does not grow past what is read back). The listed record becomes what the file then holds (held to
    // the value ranges in memory only: what the change did not touch is
    // written back as it was) with the song's held change on top, and is
    // given back. An empty change writes nothing and gives the listed
    // record. songFileSaved tells each write.
    Result<Song> changeSong(const std::string& id, const SongChange& change);
    // An edited record: the change from `from`, the record the edit started
    // from, to `to` (changeSong). Only what the edit changed is written.
    Result<Song> saveSong(const Song& from, const Song& to);
    // What is held of songs' records and not yet on disk (a write that
    // failed, to be made again): none for a song without one. Every record
    // this library reads or writes for its list (the library's read, a
    // song's file read again, a change written) has the song's held change
    // made on top, in memory, so a song loaded again holds it before
    // anything of it is corrected or saved.
    using HeldChange = std::function<std::optional<SongChange>(const std::string& id)>;
    void setHeldChange(HeldChange held) { heldChange_ = std::move(held); }
    // `song` with its held change made (`song` as it is without one).
    Song withHeldChange(const Song& song) const;
    // An edited record (saved or not) replaces the library's song with the
    // same id and, when it is the current song, the current song.
    void updateSong(const Song& song);
    Status saveCoverArt(const Song& song, const QByteArray& imageData);
    // Removes the song's cover.jpg (a missing one is no error).
    Status removeCoverArt(const Song& song);
    // Copies `source` to stems/{key}.{lower-case extension} and stores a stem
    // record named `displayName` under `key`: song.json takes the change from
    // `song` to `song` with that record (changeSong), and gives back the
    // listed record. A stem longer than the song (as song.json says now)
    // makes the song as long as it.
    Result<Song> addStem(const Song& song, const std::string& key, const std::string& displayName, const QString& source);
    // Takes the record under `key` out of song.json (a change, as for
    // addStem), then removes the files the record named (one that cannot be
    // removed is logged); a failed save changes nothing. A key the song lacks
    // is logged and succeeds.
    Status deleteStem(const Song& song, const std::string& key);

    Setlist createSetlist(const std::string& name, const std::vector<std::string>& songIds) const;
    std::optional<Song> nextSong();
    std::optional<Song> previousSong();
    // Makes the first song with that id current and returns it; an id the
    // library lacks returns none and leaves the current song as it was.
    std::optional<Song> loadSong(const std::string& id);

signals:
    void songsChanged();
    // One song's record was replaced in place (updateSong, changeSong).
    void songUpdated(const Song& song);
    // A change of a song's record is on disk in the song.json at `path`,
    // which replaced the file of `replaced` (the one the change was made to).
    void songFileSaved(const QString& path, const vellor::SongChange& change,
                       const std::optional<vellor::FileStamp>& replaced);
    // trimOf(songId) changed, or the song's "trim.json" was written or removed.
    void trimChanged(const std::string& songId);
    void currentSongChanged();
    void currentSetlistChanged();
    void setlistIndexChanged();

private:
    enum class PathKind { midiFile, sampleDir, stemFile };
    std::optional<QString> instrumentPath(const std::string& instrument, const Song& song, PathKind kind) const;
    // The listed song with the same id becomes `song` (songUpdated, songsChanged).
    void replaceListed(const Song& song);
    // changeSong, the change decided on what song.json holds now (`decide`
    // gets it as read, not held to the value ranges); an empty change writes
    // nothing and makes what the file holds the listed record.
    Result<Song> changeRecord(const std::string& id, const std::function<SongChange(const Song& onDisk)>& decide);
    // The package's "trim.json", its times held to a song's (logged).
    static std::optional<TrimSettings> readTrimFile(const QString& packageDir);
    // The song's trim is `trim` (trimChanged when it was another).
    void keepTrim(const std::string& id, const std::optional<TrimSettings>& trim);

    // song.json as it stood when last read or written whole, by package folder.
    mutable std::map<QString, FileStamp> readWhole_;
    HeldChange heldChange_;
    // The listed songs' trims, by song id.
    std::map<std::string, TrimSettings> trims_;

    QString songsDirectory_;
    bool soleUser_ = false;
    std::vector<Song> songs_;
    std::optional<Song> currentSong_;
    std::optional<Setlist> currentSetlist_;
    int setlistIndex_ = 0;
};

// Writes a complete new package {outputDirectory}/{id}.vellor from a song
// record and its source files (MIDI files, sample folders, stems, click).
class SongIngestor {
public:
    static Status createSongPackage(const Song& song, const std::map<std::string, QString>& midiFiles,
                                    const std::map<std::string, QString>& sampleDirs,
                                    const std::optional<std::map<std::string, QString>>& stems,
                                    const std::optional<QString>& clickTrack, const QString& outputDirectory);
};

// The path `relative` (from a record) inside `package`, or none when it is
// empty, absolute, climbs out, or names the package folder itself.
std::optional<QString> pathInPackage(const QString& package, const std::string& relative);

} // namespace vellor
