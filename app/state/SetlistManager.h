#pragma once
// The user's performance setlists on disk, one "<id>.json" file per setlist
// in the setlists folder, mirrored in a list for the screens; and setlist
// archives: a setlist packed with the song packages it plays into
// "<name>.setlist.zip", and such an archive unpacked into a new setlist.
//
// Lives on the main thread. Several instances may exist; they share only what
// is on disk and see each other's changes at their next load. The
// application keeps one for its life (AppState::setlistStore), which the
// setlist screen, its editor and the stage's mix saves share.
//
// A load reads a file only when it has changed since this instance last read
// or wrote it (its size, time stamp or inode differ): what the instance's own
// saves, deletions and imports wrote is known without reading it back, and a
// file changed from outside is read again. refresh() does the same read on a
// worker thread.
//
// Archive work never blocks the main thread: the system zip and unzip tools
// run as child processes on the event loop, the file copies on a worker
// thread; the result comes back on the main thread through the completion
// handler. Archives from outside are checked before
// anything of them is used: see importSetlist.
#include "app/state/SetlistRecords.h"
#include "platform/core/Result.h"
#include "platform/core/SafeFile.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vellor {

class SongManager;

// An error of the store itself: a domain ("SetlistExport", "SetlistImport"),
// a code and a user-readable description.
struct SetlistError {
    QString domain;
    int code = 0;
    QString description;
};

// A finished export: where the archive is, and the songs of the setlist
// that were left out of it because the library lacks them (each song once,
// by its entry's title, in the setlist's order).
struct ExportedSetlist {
    QString archive;
    QStringList leftOut;
};

class SetlistManager : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    // Codes of the "SetlistExport" and "SetlistImport" domains.
    enum Code {
        ToolFailed = 1,       // zip or unzip ended with a status other than 0 ("ZIP failed: ", "Unzip failed: ")
        NoSetlistJson = 2,    // "No setlist.json found in ZIP"
        Refused = 3,          // the archive breaks a safety rule ("Unsafe setlist archive: ")
        FileError = 4,        // a folder, file or copy failed
        InvalidSetlist = 5,   // "setlist.json" or the setlist to export is not a valid setlist
        Cancelled = 6,
        InvalidSong = 7,      // a song package the library lacks does not read as the song its folder names
    };
    // At most this many members in an archive to import.
    static constexpr std::size_t kMaxArchiveEntries = 10000;
    // The largest setlist file read, and so the largest written (a setlist
    // file, an archive's "setlist.json").
    static constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

    // Creates the setlists folder (errors ignored). Does not load.
    explicit SetlistManager(QObject* parent = nullptr);
    // Stops archive work still running; its completion handlers are not called.
    ~SetlistManager() override;

    const std::vector<PerformanceSetlist>& setlists() const { return setlists_; }
    // Replaces the list; what it holds is no longer taken for what the files
    // hold, so the next load reads every file again.
    void setSetlists(std::vector<PerformanceSetlist> setlists);
    // Puts the list in another order: `arrange` is handed the list and gives
    // it back rearranged (the setlist screen's card order and drag reorder);
    // setlistsChanged when the order changed. Nothing is copied, and the
    // files are still known as read.
    void rearrange(const std::function<std::vector<PerformanceSetlist>(std::vector<PerformanceSetlist>)>& arrange);
    const QString& setlistsDirectory() const { return setlistsDirectory_; }

    // The song library whose records the setlists read and written here
    // hold: with one, an entry of a song it holds takes that song's title,
    // artist, tempo and length (PerformanceSetlist::takeLibraryFacts) in the
    // list, at once when the library's record changes, and in a file when
    // its setlist is saved or exported (a file is never rewritten only for
    // that). Without one (the default) setlists read and save as they hold
    // their entries.
    void setLibrary(const SongManager* library);
    // Replaces kMaxFileBytes for this instance's reads and writes.
    void setMaxFileBytes(qint64 bytes);

    // Replaces the list with the setlists decoded from the folder, the latest
    // updatedAt first (equal dates keep the folder's order). A file that
    // cannot be read or decoded is left out, untouched, with a log line
    // naming it and why ("⚠️ Left out <file>: <reason>"), once until it
    // changes. Files unchanged since this instance read or wrote them are
    // not read again. Never fails.
    void loadSetlists();
    // The same load on a worker thread: the list is replaced on the main
    // thread when it is done (setlistsChanged only when something changed),
    // then `refreshed`. One asked for while another runs follows it. A
    // file this instance saves or deletes meanwhile keeps what the save or
    // deletion made of it.
    void refresh();
    // Whether a load or refresh has filled the list (it may be empty).
    bool hasLoaded() const { return loaded_; }
    bool isRefreshing() const { return refreshing_; }

    // The stored setlist with that id, from its own "<id>.json" (read only
    // when it changed since this instance last read or wrote it), else as
    // the last load found it in a file of another name that has not changed
    // since; with the library's facts as a load gives them. None when no
    // file holds it. Never reads the whole folder.
    std::optional<PerformanceSetlist> storedSetlist(const std::string& id);

    // Every entry of the song in the list takes its facts
    // (PerformanceSetlist::takeSongFacts); no file is written.
    void takeSongFacts(const Song& song);

    // Stamps updatedAt with now, writes "<id>.json" by atomic replace, then
    // replaces the list element with that id in place, or inserts at the
    // front; with a library, its songs' facts in both. A setlist whose file
    // would be larger than the limit of its reads is not saved: the failure
    // says so, and the file and the list stay as they were.
    Status saveSetlist(const PerformanceSetlist& setlist);
    // Removes "<id>.json" (a missing file is no error) and every list element with that id.
    Status deleteSetlist(const PerformanceSetlist& setlist);
    // A new empty setlist (manual, 5 s gap), saved. The value returned carries
    // the creation time as updatedAt.
    Result<PerformanceSetlist> createSetlist(const std::string& name);

    using ExportDone = std::function<void(Result<ExportedSetlist, SetlistError>)>;
    using ImportDone = std::function<void(Result<PerformanceSetlist, SetlistError>)>;

    // Packs the setlist (as given, not restamped; with a library, its songs'
    // facts) and the library packages of its entries into
    // "<name>.setlist.zip" ("/" and ":" in the name become "-") in the app's
    // temporary folder, replacing an archive of that name; hands back its
    // location. Songs missing from the library are logged, left out, and
    // named in the result. A "setlist.json" too large to import again fails
    // the export (FileError).
    void exportSetlist(const PerformanceSetlist& setlist, const QString& songsDirectory, ExportDone done);

    // Unpacks an archive into a new setlist (new id and dates, entries as
    // stored, those of a song the library already holds with its record of
    // it, see setLibrary; where a stored setlist has its name, "<name>
    // (imported)", then "(imported 2)" ...) and copies the song packages the
    // library lacks. Nothing stored is ever replaced. The archive is
    // refused, with nothing written to the library or the setlists, when a
    // member has an absolute path or "..", is a symlink or special file, when
    // it holds more than kMaxArchiveEntries members or unpacks to more than
    // the free space of the library's disk, when a song id (of an entry or
    // of a package folder) is not a plain name, or when a package the library
    // lacks has no readable song.json or one whose id is not its folder's
    // (InvalidSong: the library would skip it for good). Other members than
    // "setlist.json" and "songs/<id>.vellor/..." are ignored.
    void importSetlist(const QString& archive, const QString& songsDirectory, ImportDone done);

signals:
    void setlistsChanged();
    void refreshed();

public:
    // What an instance knows of one setlist file: its stamp when last read
    // or written here (none: deleted here) and the id of the setlist it held
    // (empty: left out); `changedAt` counts this instance's own writes and
    // deletions, so a worker's load can tell what changed behind it.
    struct KnownFile {
        std::optional<FileStamp> stamp;
        std::string id;
        std::uint64_t changedAt = 0;
    };
    struct FolderRead; // what a load found (SetlistManager.cpp)

private:
    void publish(std::vector<PerformanceSetlist> setlists);
    // Takes a load's findings into the list: files written or deleted here
    // after the load began (`changesBefore`) keep what that made of them.
    // False when an unchanged file's setlist is no longer in the list (a
    // caller took it out): that file is to be read again.
    bool apply(FolderRead read, std::uint64_t changesBefore);
    void noteWritten(const QString& file, const std::string& id);

    // The library's facts of their songs, when there is a library.
    void takeLibraryFacts(PerformanceSetlist& setlist) const;

    QString setlistsDirectory_;
    QPointer<const SongManager> library_;
    qint64 maxFileBytes_ = kMaxFileBytes;
    std::vector<PerformanceSetlist> setlists_;
    std::map<QString, KnownFile> known_; // by file path
    std::uint64_t changes_ = 0;          // this instance's writes and deletions so far
    std::uint64_t loadsStarted_ = 0, loadApplied_ = 0;
    bool loaded_ = false, refreshing_ = false, refreshAgain_ = false;
    std::shared_ptr<std::atomic<bool>> cancel_;
};

} // namespace vellor
