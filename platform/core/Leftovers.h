#pragma once
// Temporary work left behind by earlier runs: work folders and archives in
// the temporary folder, half-copied packages and stem staging folders in the
// library, the temporary files of setlist saves, when a run was killed before
// it could remove them. At start-up
// everything of that kind that was last changed before the running process
// began is removed: work this run starts is newer, and only a copy that holds
// the data folder's lock with no other copy possibly at work there sweeps (a
// second launch hands over to the first before it sweeps; one that runs
// beside another sweeps nothing), so nothing older belongs to a live
// operation.
#include <QDateTime>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <vector>

namespace vellor {

// The file a song import keeps inside a package it has not finished: the
// package is removed at the next start when the import never took it away.
inline const QString kUnfinishedImportMarker = QStringLiteral(".import-unfinished");

// A folder and the names of its entries that are temporary work (wildcards,
// case and hidden names included); no names: every entry of the folder. With
// a marker, only the folders holding that file match, dated by the marker.
// With `accepts`, only the entries it accepts.
struct LeftoverPlace {
    QString folder;
    QStringList names;
    QString marker;
    bool (*accepts)(const QFileInfo& entry) = nullptr;
};

struct SweptLeftovers {
    int count = 0;     // entries removed (a folder with its contents counts once)
    qint64 bytes = 0;  // the size of what was removed
};

// Removes the matching entries last changed before `before` (links are
// removed, never followed). Runs on a worker: it may take a while.
SweptLeftovers sweepLeftovers(const std::vector<LeftoverPlace>& places, const QDateTime& before);

// Where this app leaves temporary work: the temporary folder `tempDir`, the
// song library `songsDir` (".<name>.partial-*", packages an import never
// finished), its packages (".stems-staging-*") and the setlists folder
// `setlistsDir` (the temporary files of atomic writes, isInterruptedWrite).
std::vector<LeftoverPlace> leftoverPlaces(const QString& tempDir, const QString& songsDir, const QString& setlistsDir);

// When the running process started (from /proc, read once; the first call's
// time when it cannot be read).
QDateTime processStartTime();

} // namespace vellor
