#pragma once
// The user's performance setlists on disk, one "<id>.json" file per setlist
// in the setlists folder, mirrored in a list for the screens; and setlist
// archives: a setlist packed with the song packages it plays into
// "<name>.setlist.zip", and such an archive unpacked into a new setlist.
//
// Lives on the main thread. Several instances may exist; they share only what
// is on disk and see each other's changes at their next look at the folder.
// The application keeps one for its life (AppState::setlistStore), which the
// setlist screen, its editor and the stage's mix saves share.
//
// Every file operation of an instance runs on its own worker thread, one at
// a time in the order asked: the look at the folder (refresh), the read of
// one setlist, every write and deletion, an import's save. A look asked
// after a write sees it; no write or read holds up the main thread. Results
// come back on the main thread in the same order, and the list changes only
// with them (after the file operation it mirrors has succeeded).
//
// The worker knows each file as it last read or wrote it (its version: the
// stamp of inode, size, modification and change time, and a digest of its
// bytes), so a look reads only the files whose stamp moved, and no setlist
// is ever written from a copy older than its file. A file has changed when
// its bytes have (FileVersion::holdsTheSame): the same bytes written again,
// or new permissions, are no change.
// - a change to what a setlist holds (an entry's mix, a new date for the
//   card order) is made to the file as it is now, read again when it changed
//   since the worker last saw it;
// - a whole copy the user edited (saveCopy) is not written over a file that
//   changed since the copy was read from it: the caller asks the user, then
//   writes it over the file it was told of (saveCopy again) or not.
// A write checks once more right before its new file replaces the old one:
// when another program changed the file meanwhile (a sync tool renaming its
// copy into place), nothing is replaced and the write is made again to what
// the file holds then (or, for an edited copy, nothing is written). Only a
// change landing between that check and the rename goes unseen.
//
// Archive work never blocks the main thread: the system zip and unzip tools
// run as child processes on the event loop, the file copies on a worker
// thread; the result comes back on the main thread through the completion
// handler. Archives from outside are checked before
// anything of them is used: see importSetlist.
#include "app/state/SetlistRecords.h"
#include "platform/core/Result.h"
#include "platform/core/SafeFile.h"
#include "platform/core/SerialWorker.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <cstdint>
#include <functional>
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

// What came of one setlist's write.
struct SetlistWrite {
    std::string id;
    std::string name;               // the setlist's as written (else as asked)
    QString failure;                // why nothing was written; empty when it was
    bool changedOnDisk = false;     // saveCopy: the file changed since the copy was read; nothing written
    FileVersion version;            // the file as written; changedOnDisk: as found
    bool ok() const { return failure.isEmpty() && !changedOnDisk; }
};

// A setlist as its file holds it, with the library's facts of its songs, and
// the version of that file (what a copy of it was read from).
struct ReadSetlist {
    PerformanceSetlist setlist;
    FileVersion version;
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

    using WriteDone = std::function<void(const SetlistWrite&)>;
    using WritesDone = std::function<void(const std::vector<SetlistWrite>&)>;
    using ReadDone = std::function<void(Result<ReadSetlist>)>;

    // Creates the setlists folder (errors ignored). Does not load.
    explicit SetlistManager(QObject* parent = nullptr);
    // Waits for the file operations asked for (their results are not taken
    // in, and no completion handler is called); stops archive work still
    // running (its completion handlers are not called).
    ~SetlistManager() override;

    const std::vector<PerformanceSetlist>& setlists() const { return setlists_; }
    // The listed setlist with that id; null when the list has none.
    const PerformanceSetlist* find(const std::string& id) const;
    // Replaces the list; what it holds is no longer taken for what the files
    // hold, so the next look reads every file again.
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
    // its setlist is written or exported (a file is never rewritten only for
    // that). The worker takes a copy of the library's records, made on the
    // main thread. Without one (the default) setlists read and save as they
    // hold their entries.
    void setLibrary(const SongManager* library);
    // Replaces kMaxFileBytes for this instance's reads and writes asked from now on.
    void setMaxFileBytes(qint64 bytes);

    // Replaces the list with the setlists decoded from the folder, the latest
    // updatedAt first (equal dates keep the folder's order). A file that
    // cannot be read or decoded is left out, untouched, with a log line
    // naming it and why ("⚠️ Left out <file>: <reason>"), once until it
    // changes. Files unchanged since the worker last read or wrote them are
    // not read again. Never fails. On the worker, after what was asked
    // before it; the list is replaced on the main thread (setlistsChanged
    // only when something changed), then `refreshed`. Asked again while one
    // waits for its turn, it is that one.
    void refresh();
    // refresh(), waited for (waitUntilIdle).
    void loadSetlists();
    // Whether a load or refresh has filled the list (it may be empty).
    bool hasLoaded() const { return loaded_; }
    bool isRefreshing() const { return refreshesPending_ > 0; }
    // Blocks until every file operation asked so far has ended and its
    // result has been taken in (completion handlers called). For tests, and
    // for whatever must see the disk as this instance's operations leave it.
    void waitUntilIdle();

    // The setlist with that id as its own "<id>.json" holds it now (read
    // again only when it changed since the worker last saw it; else the
    // list's copy), taken into the list. A file that is gone or cannot be
    // read leaves the list, and the failure says why ("the setlist is not
    // on disk", "the setlist file cannot be read: <reason>").
    void readSetlist(const std::string& id, ReadDone done);

    // Every entry of the song in the list takes its facts
    // (PerformanceSetlist::takeSongFacts); no file is written.
    void takeSongFacts(const Song& song);

    // Stamps updatedAt with now, writes "<id>.json" by atomic replace
    // (whatever the file holds), then replaces the list element with that id
    // in place, or inserts at the front; with a library, its songs' facts in
    // both. Logs "💾 Saved setlist: <name>". A setlist whose file would be
    // larger than the limit of its reads is not saved: the failure says so,
    // and the file and the list stay as they were.
    void saveSetlist(const PerformanceSetlist& setlist, WriteDone done = {});
    // saveSetlist() of a copy the user edited, read from the file when it
    // was `readAt` (no stamp: there was no file): when the file no longer
    // holds that, nothing is written (changedOnDisk, with the file as found),
    // also when it changes while it is being written.
    void saveCopy(const PerformanceSetlist& copy, const FileVersion& readAt, WriteDone done);
    // Stores `mix` in the entry with the id `entryId` of the setlist as its
    // file holds it now (wherever the entry stands in it), restamped. The
    // failure says why when the file is gone ("the setlist is not on disk"),
    // cannot be read, or no longer has that entry ("the entry is no longer
    // in the setlist"): nothing is written then.
    void saveEntryMix(const std::string& setlistId, const std::string& entryId, const MixerSnapshot& mix,
                      WriteDone done);
    // Writes each setlist again as its file holds it now with a new
    // updatedAt, one after the other in the order given (the card order);
    // `done` has what came of each, in that order. Nothing of their content
    // passes through the main thread unless a file changed behind the list;
    // a new date alone is no change the screens show (no setlistsChanged).
    void restampSetlists(std::vector<std::string> ids, WritesDone done);
    // Stores `value` under the user setting `key` (QSettings) on the worker,
    // in turn with the file operations: the settings file is written there,
    // not on the main thread. The process's other QSettings see the value
    // once the worker has set it (waitUntilIdle).
    void storeSetting(const QString& key, const QVariant& value);
    // For tests: `hook` runs on the worker with the file's path each time a
    // write has its new setlist file ready, right before it checks the file
    // and puts the new one in its place (what another program does there
    // lands between the write and its rename). Set in turn with the file
    // operations; an empty one removes it.
    void setBeforeReplace(std::function<void(const QString& file)> hook);
    // Removes "<id>.json" (a missing file is no error) and every list
    // element with that id; logs "🗑️ Deleted setlist: <name>".
    void deleteSetlist(const PerformanceSetlist& setlist, std::function<void(Status)> done = {});
    // A new empty setlist (manual, 5 s gap), saved with saveSetlist(). The
    // value returned carries the creation time as updatedAt.
    PerformanceSetlist createSetlist(const std::string& name, WriteDone done = {});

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
    // "setlist.json" and "songs/<id>.vellor/..." are ignored. The new
    // setlist is named and saved on the store's worker, after a look at the
    // folder.
    void importSetlist(const QString& archive, const QString& songsDirectory, ImportDone done);

signals:
    void setlistsChanged();
    void refreshed();

public:
    struct Disk;       // what the worker knows of the folder (SetlistManager.cpp)
    struct FolderRead; // what a look at the folder found
    struct WriteJob;   // one write asked for
    struct Written;    // what a write did
    // The library's records a write or a read on the worker gives the
    // entries (none: no library), and which version of them that is.
    struct Facts {
        std::shared_ptr<const std::vector<Song>> songs;
        std::uint64_t generation = 0;
    };

private:
    void publish(std::vector<PerformanceSetlist> setlists);
    // Runs `work` on the worker after everything asked before, then `then`
    // with its result on the main thread.
    template <class R>
    void enqueue(std::function<R(Disk&)> work, std::function<void(R&)> then);
    // refresh(), the files `forget` read again whatever their stamps.
    void lookAgain(std::vector<QString> forget);
    // The worker takes no file for what it held any more: each is read again.
    void forgetFiles();
    void applyRead(FolderRead& read);
    // readSetlist(); `reread`: read the file whatever its stamp.
    void readSetlist(const std::string& id, bool reread, ReadDone done);
    // Takes a write into the list; whether the list changed more than a date.
    bool applyWritten(Written& written);
    // Makes the write on the worker, takes it into the list, then `done`.
    void write(WriteJob job, WriteDone done);
    // The library's records as they are now (copied once per version).
    Facts facts();
    // A setlist of the list that is let go: a long one is freed on the worker.
    void letGo(PerformanceSetlist&& old);

    // The library's facts of their songs, when there is a library.
    void takeLibraryFacts(PerformanceSetlist& setlist) const;

    QString setlistsDirectory_;
    QPointer<const SongManager> library_;
    std::shared_ptr<const std::vector<Song>> libraryCopy_; // made when a job first needs it
    std::uint64_t libraryGeneration_ = 0;
    qint64 maxFileBytes_ = kMaxFileBytes;
    std::vector<PerformanceSetlist> setlists_;
    bool loaded_ = false;
    int refreshesPending_ = 0; // looks at the folder whose results are not yet taken in
    // The latest look asked for: whether the worker has begun it.
    std::shared_ptr<std::atomic<bool>> lookBegun_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::shared_ptr<Disk> disk_;
    // The operations in the order asked. Last, so that it is waited for
    // before anything else goes.
    SerialWorker worker_{this};
};

} // namespace vellor
