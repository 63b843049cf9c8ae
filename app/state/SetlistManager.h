#pragma once
// The user's performance setlists on disk, one "<id>.json" file per setlist
// in the setlists folder, mirrored in a list for the screens; and setlist
// archives: a setlist packed with the song packages it plays into
// "<name>.setlist.zip", and such an archive unpacked into a new setlist.
//
// Lives on the main thread. Several instances may exist; they share only what
// is on disk and see each other's changes at their next load.
//
// Archive work never blocks the main thread: the system zip and unzip tools
// run as child processes on the event loop, the file copies on a worker
// thread; the result comes back on the main thread through the completion
// handler. Archives from outside are checked before
// anything of them is used: see importSetlist.
#include "app/state/SetlistRecords.h"
#include "platform/core/Result.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <atomic>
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
    // Callers may rearrange the list (the setlist screen's drag reorder).
    void setSetlists(std::vector<PerformanceSetlist> setlists);
    const QString& setlistsDirectory() const { return setlistsDirectory_; }

    // The song library whose records the setlists read and written here
    // hold: with one, an entry of a song it holds takes that song's title,
    // artist, tempo and length (PerformanceSetlist::takeLibraryFacts) in the
    // list, and in a file when its setlist is saved or exported (a file is
    // never rewritten only for that). Without one (the default) setlists
    // read and save as they hold their entries.
    void setLibrary(const SongManager* library);
    // Replaces kMaxFileBytes for this instance's reads and writes.
    void setMaxFileBytes(qint64 bytes);

    // Replaces the list with the setlists decoded from the folder, the latest
    // updatedAt first (equal dates keep the folder's order). A file that
    // cannot be read or decoded is left out, untouched, with a log line
    // naming it and why ("⚠️ Left out <file>: <reason>"). Never fails.
    void loadSetlists();

    // The stored setlist with that id, read from its own "<id>.json" alone
    // when that file holds it (else from a load of the folder); with the
    // library's facts as a load gives them. None when no file holds it.
    std::optional<PerformanceSetlist> storedSetlist(const std::string& id);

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

private:
    void publish(std::vector<PerformanceSetlist> setlists);

    // The library's facts of their songs, when there is a library.
    void takeLibraryFacts(PerformanceSetlist& setlist) const;

    QString setlistsDirectory_;
    QPointer<const SongManager> library_;
    qint64 maxFileBytes_ = kMaxFileBytes;
    std::vector<PerformanceSetlist> setlists_;
    std::shared_ptr<std::atomic<bool>> cancel_;
};

} // namespace vellor
