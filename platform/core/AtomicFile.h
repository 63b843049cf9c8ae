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
#include <memory>

namespace vellor {

// A folder opened once: what is written, set aside or removed through it
// goes into that folder, whatever its path names by then (a folder swapped
// for a link goes unfollowed). Copies share the one descriptor.
class OpenedFolder {
public:
    OpenedFolder() = default;
    // The folder at `path` (links on the way followed).
    static Result<OpenedFolder> open(const QString& path);
    // The folder `name` directly inside `parent`, never through a link; made
    // first when `create` (never a folder that is not one of `parent`'s own
    // entries). The failure is the errno (ELOOP or ENOTDIR for a link, ENOENT
    // when missing).
    static Result<OpenedFolder, int> openIn(const OpenedFolder& parent, const QString& name, bool create = false);

    bool isOpen() const { return fd_ != nullptr; }
    int fd() const { return fd_ ? *fd_ : -1; }
    // The path it was opened by, for messages.
    const QString& path() const { return path_; }
    QString filePath(const QString& name) const { return path_ + QLatin1Char('/') + name; }
    // Makes what was renamed or written in it last through a crash.
    void sync() const;

private:
    std::shared_ptr<const int> fd_;
    QString path_;
};

// Named steps of a write made through an opened folder, for tests that
// change the folder between them ("opened", "set aside", "temporary",
// "written", "placing"); none in normal running.
void setWriteStepHook(std::function<void(const char* step)> hook);
void writeStep(const char* step);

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
    // `name` in the opened folder: the temporary, the rename and the
    // removal all made relative to it, no link followed.
    Status open(const OpenedFolder& folder, const QString& name, qint64 readLimit = -1);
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
    // A temporary removed by someone else before the rename (its folder
    // still there) fails with temporaryGoneReason(), not as a folder gone.
    Result<bool> commitIf(const std::function<bool()>& unchanged);
    void cancel();

private:
    // The temporary is no longer in its folder, which is still there.
    bool temporaryGone() const;

    OpenedFolder folder_;
    QString path_;
    QByteArray name_;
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
// The same for `name` in an opened folder (nothing made but the file).
Status writeFileAtomic(const OpenedFolder& folder, const QString& name, const QByteArray& data, qint64 readLimit = -1);
// Removes the file (or link) `name` of the folder; true when it was there.
Result<bool> removeFileIn(const OpenedFolder& folder, const QString& name);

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
Result<QString> renameAside(const OpenedFolder& folder, const QString& name, const QString& suffix);

// Reads a whole file; a failure when missing, unreadable, not a regular file
// (never blocks on a FIFO) or over maxBytes (checked before reading).
Result<QByteArray> readWholeFile(const QString& path, qint64 maxBytes = -1);

} // namespace vellor
