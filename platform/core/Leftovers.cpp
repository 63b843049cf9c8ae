/*
 * Clears out temporary files and folders that predate a given moment. leftoverPlaces describes
 * where to look and under which names, processStartTime supplies a cut-off taken from /proc, and
 * sweepLeftovers walks the places, filters the entries, measures them and deletes them, adding up
 * what went. The functions do not call one another: the caller passes the list and the date in.
 */
#include "platform/core/Leftovers.h"

#include "platform/core/AtomicFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace vellor {

namespace {

// The bytes of a file, link or folder tree (links counted, never followed).
qint64 sizeOf(const QFileInfo& entry) {
    if (!entry.isDir() || entry.isSymLink()) return entry.isSymLink() ? 0 : entry.size();
    qint64 total = 0;
    // Without the FollowSymlinks flag the iterator does not descend into linked folders, so a link
    // out of the tree adds nothing and cannot cause a loop.
    QDirIterator it(entry.filePath(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        if (fi.isFile() && !fi.isSymLink()) total += fi.size();
    }
    return total;
}

bool removeEntry(const QFileInfo& entry) {
    // isDir() is also true for a link to a folder, and removeRecursively() would then empty the
    // link's target; QFile::remove deletes just the link.
    if (entry.isDir() && !entry.isSymLink()) return QDir(entry.filePath()).removeRecursively();
    return QFile::remove(entry.filePath());
}

} // namespace

SweptLeftovers sweepLeftovers(const std::vector<LeftoverPlace>& places, const QDateTime& before) {
    SweptLeftovers swept;
    for (const LeftoverPlace& place : places) {
        const QDir dir(place.folder);
        // A package removed through an earlier place may still have its own place later in the
        // list; it is passed over here.
        if (!dir.exists()) continue;
        const QFileInfoList entries = dir.entryInfoList(
            place.names, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::CaseSensitive);
        for (const QFileInfo& entry : entries) {
            if (place.accepts && !place.accepts(entry)) continue;
            QFileInfo stamp = entry;
            if (!place.marker.isEmpty()) {
                if (!entry.isDir() || entry.isSymLink()) continue;
                stamp = QFileInfo(QDir(entry.filePath()).filePath(place.marker));
                // exists() is false for a link whose target is gone; the second test lets such a
                // marker count all the same.
                if (!stamp.exists() && !stamp.isSymLink()) continue;
            }
            if (stamp.lastModified() >= before) continue;
            // Measured first, as nothing is left to measure afterwards. A failed removal adds to
            // neither total.
            const qint64 bytes = sizeOf(entry);
            if (!removeEntry(entry)) continue;
            ++swept.count;
            swept.bytes += bytes;
        }
    }
    return swept;
}

std::vector<LeftoverPlace> leftoverPlaces(const QString& tempDir, const QString& songsDir, const QString& setlistsDir) {
    // Two places give no names: the temporary folder offers up all its entries, while the setlists
    // folder relies on isInterruptedWrite alone to pick what may go.
    std::vector<LeftoverPlace> places{{tempDir, {}, {}},
                                      {songsDir, {QStringLiteral(".*.partial-*")}, {}},
                                      {songsDir, {QStringLiteral("*.vellor")}, kUnfinishedImportMarker},
                                      {setlistsDir, {}, {}, isInterruptedWrite}};
    // Listed at the time of the call, so a package added later has no place of its own. Linked
    // packages are left out, which keeps the sweep from reaching through them.
    const QFileInfoList packages = QDir(songsDir).entryInfoList({QStringLiteral("*.vellor")}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo& package : packages)
        if (!package.isSymLink()) places.push_back({package.filePath(), {QStringLiteral(".stems-staging-*")}, {}});
    return places;
}

namespace {
QDateTime readProcessStartTime() {
    // Field 22 of /proc/self/stat: clock ticks from boot to the start; "btime"
    // of /proc/stat: the boot, in seconds since the epoch.
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile system(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly) || !system.open(QIODevice::ReadOnly)) return QDateTime::currentDateTime();
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')'); // the command name may hold spaces
    // Skips the ')' and the space after it, so that fields[0] is field 3.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    qint64 boot = -1;
    for (const QByteArray& l : system.readAll().split('\n'))
        if (l.startsWith("btime ")) boot = l.mid(6).trimmed().toLongLong();
    const long ticks = sysconf(_SC_CLK_TCK);
    // After the name, field 3 is the first: the start time (22) is the 20th.
    if (fields.size() < 20 || boot < 0 || ticks <= 0) return QDateTime::currentDateTime();
    bool ok = false;
    const qint64 started = fields[19].toLongLong(&ok);
    if (!ok) return QDateTime::currentDateTime();
    // Multiplying before dividing keeps the fraction of a second: boot 1000, 250 ticks at 100 a
    // second give 1000000 + 2500 ms.
    return QDateTime::fromMSecsSinceEpoch(boot * 1000 + started * 1000 / ticks);
}
} // namespace

QDateTime processStartTime() {
    // Read once: every sweep of the run dates by the same moment.
    static const QDateTime started = readProcessStartTime();
    return started;
}

} // namespace vellor
