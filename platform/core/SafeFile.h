#pragma once
// Opening files whose kind and size we do not control (the files of a song
// package, files a user picks, files a peer or an archive delivered) without
// ever blocking on them or reading more than a budget:
// - opened with O_NONBLOCK, so a FIFO or a device never hangs the caller, and
//   checked on the open descriptor (fstat): only a regular file is read;
// - inside a folder ("within"), a path is opened only when, links resolved,
//   it stays inside that folder (a link out of a song's package is refused);
// - a size budget is checked before the first byte is read, and a failed
//   allocation is reported, never thrown.
#include "platform/core/Json.h"
#include "platform/core/Result.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace vellor {

// Why a file was not opened or read.
struct FileRefusal {
    enum class Kind { Missing, NotRegular, OutsideFolder, TooLarge, Unreadable, OutOfMemory };
    Kind kind = Kind::Unreadable;
    QString reason; // short, lower case: "not a regular file", "larger than 4 MB"

    bool missing() const { return kind == Kind::Missing; }
};

// An open file descriptor, closed when it goes.
class OpenedFile {
public:
    OpenedFile() = default;
    OpenedFile(int fd, qint64 size) : fd_(fd), size_(size) {}
    ~OpenedFile();
    OpenedFile(OpenedFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
    OpenedFile& operator=(OpenedFile&& other) noexcept;
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    int fd() const { return fd_; }
    qint64 size() const { return size_; }
    // Hands the descriptor over (the caller closes it).
    int release();

private:
    int fd_ = -1;
    qint64 size_ = 0;
};

// "4 MB", "1.5 GB": a byte count for messages.
QString byteSizeText(qint64 bytes);

// Opens `path` for reading when it is a regular file of at most `maxBytes`
// (no limit when negative). With `within` set, the path (links resolved)
// must lie inside that folder.
Result<OpenedFile, FileRefusal> openRegularFile(const QString& path, const QString& within = {}, qint64 maxBytes = -1);

// The same check without keeping the file open, for files another library
// opens by name (libsndfile, the PDF view): the file's size.
Result<qint64, FileRefusal> checkRegularFile(const QString& path, const QString& within = {}, qint64 maxBytes = -1);

// The whole file, read under the same rules.
Result<QByteArray, FileRefusal> readRegularFile(const QString& path, const QString& within = {}, qint64 maxBytes = -1);
// The same for the entry `name` of the folder open as `dirFd`, never
// through a link.
Result<QByteArray, FileRefusal> readRegularFileAt(int dirFd, const QString& name, qint64 maxBytes = -1);

// A file of a song package, `name` relative to `packageFolder`: nothing when
// it is missing; when it is there but refused (not a regular file, a link out
// of the package, over `maxBytes`, unreadable) it is left out with the log
// line "[Files] ⚠️ Left out <package>/<name>: <reason>".
std::optional<QByteArray> readPackageFile(const QString& packageFolder, const QString& name, qint64 maxBytes);

// What readPackageFile read of the package file `name`, as JSON
// (json::tryParseTolerant when `tolerant`, else json::tryParse): nothing when
// it is not JSON. A text nested too deep to be read is left out with the
// line above ("nested more than 512 levels deep").
std::optional<json::Json> parsePackageJson(const QString& packageFolder, const QString& name, const QByteArray& bytes,
                                           bool tolerant = false);

// The check of readPackageFile for a package file another library opens by
// name: the file's full path when it may be opened, else nothing (logged the
// same way unless it is missing).
std::optional<QString> packageFilePath(const QString& packageFolder, const QString& name, qint64 maxBytes = -1);

// What tells one version of a file from another without reading it: the
// same file (device and inode) with the same size, modification time and
// change time. The change time is the system's own: a rewrite in place that
// keeps the size and puts the old modification time back (touch -r) still
// moves it. A regular file only; links are not followed.
struct FileStamp {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0, modifiedNs = 0, changedNs = 0;
    bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> fileStamp(const QString& path);
// The stamp of a file already open (what `file` refers to, whatever its path
// holds now).
std::optional<FileStamp> fileStamp(const OpenedFile& file);

// One version of a file as it was read or written: its stamp and a digest of
// its bytes (empty when they were not read). A file changes when its bytes
// do: a rewrite of the same bytes (`cat same > file`, a sync tool's copy
// renamed into place) or a change of permissions moves the stamp and changes
// nothing, while a rewrite in place that keeps the size and puts the old
// modification time back (touch -r) moves only the change time, and its
// bytes tell it.
struct FileVersion {
    std::optional<FileStamp> stamp; // none: no regular file there
    QByteArray digest;

    // Whether `other` holds what this one does: no file in both, the same
    // stamp, or the same size and digest.
    bool holdsTheSame(const FileVersion& other) const;
};
// The version of `bytes`, read from a file whose stamp was `stamp` (taken
// before the read: when the file changed in between, the bytes tell).
FileVersion versionOf(std::optional<FileStamp> stamp, const QByteArray& bytes);
// The file at `path` as it is now, told from `known` (a version of it seen
// before): its bytes are read (at most `maxBytes`) only when its stamp has
// moved but not its size, and their digest is left empty when the file
// changes while they are read or cannot be read.
FileVersion versionNow(const QString& path, const FileVersion& known, qint64 maxBytes = -1);

} // namespace vellor
