#pragma once
// Whole-file writes that either replace the file completely or leave the old
// one untouched (write to a temporary file beside it, then rename it onto
// the path: a symbolic link at the path is replaced, never written through).
//
// A writer given `readLimit`, the most that the file's reader takes, writes
// nothing larger: a file its reader would refuse is never put in place of
// one it reads. The failure says so (tooLargeToWrite).
#include "platform/core/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <functional>

namespace vellor {

// Streams a file into place: open, write in pieces, commit (or cancel; the
// destructor cancels what was never committed).
class AtomicWriter {
public:
    AtomicWriter() = default;
    ~AtomicWriter();
    AtomicWriter(const AtomicWriter&) = delete;
    AtomicWriter& operator=(const AtomicWriter&) = delete;
    // Creates missing parent folders. No limit when `readLimit` is negative.
    Status open(const QString& path, qint64 readLimit = -1);
    // Past the limit: fails, and the old file stays (the write is cancelled).
    Status write(const char* data, qint64 size);
    Status commit();
    // commit(), made only while `unchanged()` holds: asked once the new bytes
    // are on disk, right before they replace the file (the last step before
    // rename(2)), so that a writer can see whether another program changed
    // the file since it read it. When it does not hold, nothing is replaced,
    // the temporary goes and the answer is false. A change landing between
    // that answer and the rename still goes unseen: the file system offers
    // no replace-if-unchanged, and the window is kept that narrow.
    Result<bool> commitIf(const std::function<bool()>& unchanged);
    void cancel();

private:
    QString path_;
    QByteArray temp_;
    int fd_ = -1;
    qint64 readLimit_ = -1;
    qint64 written_ = 0;
};

// Creates missing parent folders. Error text names the path and the reason.
// Data larger than `readLimit` (when not negative) is not written at all.
Status writeFileAtomic(const QString& path, const QByteArray& data, qint64 readLimit = -1);
// writeFileAtomic(), put in place only while `unchanged()` holds right
// before the file is replaced (AtomicWriter::commitIf): false when it did not.
Result<bool> writeFileAtomicIf(const QString& path, const QByteArray& data, qint64 readLimit,
                               const std::function<bool()>& unchanged);

// Why a file of `bytes` is not written where its reader takes at most
// `readLimit`: "Could not write <path>: it would be 67.8 MB, more than the
// 64 MB that can be read back; the file on disk was left as it was". Sizes
// that would read alike rounded are given to the byte ("4,194,366 bytes,
// more than the 4,194,304 bytes").
QString tooLargeToWrite(const QString& path, qint64 bytes, qint64 readLimit);

// The temporary file of an atomic write: "<name>.vellor-save-" and six
// letters or digits (mkstemp's), beside the file it replaces. The mark makes
// it a name nobody gives a file of their own.
inline constexpr char kAtomicWriteMark[] = ".vellor-save-";

// Whether an entry is the temporary file of an atomic write that never
// finished, left behind by a crash or a kill: a regular file (never a link,
// a folder or a special file) named exactly as above, case and all, with
// nothing after the six (not even a line end).
bool isInterruptedWrite(const QFileInfo& entry);

// Removes such leftovers directly inside `folder` that were last changed
// before `before` (a write under way now is newer); returns their names.
QStringList removeInterruptedWrites(const QString& folder, const QDateTime& before);

// Renames `name` in `folder` to the first of "<name><suffix>",
// "<name><suffix>_2" ... that is free, never over another entry (a file or a
// folder alike); the name it was given comes back, or the reason it could
// not be moved.
Result<QString> renameAside(const QString& folder, const QString& name, const QString& suffix);

// Reads a whole file; a failure when missing, unreadable, not a regular file
// (never blocks on a FIFO) or over maxBytes (checked before reading).
Result<QByteArray> readWholeFile(const QString& path, qint64 maxBytes = -1);

} // namespace vellor
