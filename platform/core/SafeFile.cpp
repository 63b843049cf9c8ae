/*
 * Opens files for reading only after checking that they are regular, small enough and, when a
 * folder is given, inside it, and reports a refusal as a kind with a reason. Paths are resolved
 * first, then opened, then checked through the descriptor, so the check and the later read concern
 * the same file. The package functions build on this: they log a refused file and go on without
 * it, but leave a missing one unmentioned. The last part tells whether a file has changed, by
 * comparing stamps first and reading the bytes only when the stamps leave it open.
 */
#include "platform/core/SafeFile.h"

#include "platform/core/Log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellor {

OpenedFile::~OpenedFile() {
    if (fd_ >= 0) ::close(fd_);
}

// Closes the descriptor held so far, then takes the other's and leaves -1 there, so that one
// object closes it. Without the self check, an object assigned to itself would close its own file.
OpenedFile& OpenedFile::operator=(OpenedFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        size_ = other.size_;
        other.fd_ = -1;
    }
    return *this;
}

// The caller has to close the descriptor from here on; the destructor sees -1 and does nothing.
int OpenedFile::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

// Units are powers of 1024. 1,572,864 bytes give "1.5 MB" and exactly 1,048,576 give "1 MB"
// without a decimal. KB are rounded down: 2,047 bytes give "1 KB".
QString byteSizeText(qint64 bytes) {
    constexpr double kMiB = 1024.0 * 1024.0;
    if (bytes >= 1024LL * 1024 * 1024) return QString::number(static_cast<double>(bytes) / (kMiB * 1024.0), 'f', 1) + QStringLiteral(" GB");
    if (bytes >= 1024LL * 1024) {
        const double mb = static_cast<double>(bytes) / kMiB;
        return (mb == static_cast<double>(static_cast<qint64>(mb)) ? QString::number(static_cast<qint64>(mb))
                                                                    : QString::number(mb, 'f', 1)) +
               QStringLiteral(" MB");
    }
    if (bytes >= 1024) return QString::number(bytes / 1024) + QStringLiteral(" KB");
    return QString::number(bytes) + QStringLiteral(" bytes");
}

namespace {

FileRefusal refusal(FileRefusal::Kind kind, QString reason) { return FileRefusal{kind, std::move(reason)}; }

// Pass errno on before another call can overwrite it. ELOOP is also what an open with O_NOFOLLOW
// gives when the name is a link.
FileRefusal fromErrno(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR: return refusal(FileRefusal::Kind::Missing, QStringLiteral("it does not exist"));
    case ELOOP: return refusal(FileRefusal::Kind::NotRegular, QStringLiteral("a symbolic link"));
    case ENXIO:
    case ENODEV: return refusal(FileRefusal::Kind::NotRegular, QStringLiteral("not a regular file"));
    default: return refusal(FileRefusal::Kind::Unreadable, QString::fromLocal8Bit(std::strerror(err)));
    }
}

// The slash is added so that "/songs/ab" does not count as inside "/songs/a"; the root folder
// already ends with one.
bool lies(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

// The path to open: `path` itself, or with `within` set, its real path once
// it is known to stay inside that folder.
Result<QString, FileRefusal> resolveWithin(const QString& path, const QString& within) {
    if (within.isEmpty()) return path;
    struct stat st {};
    // lstat looks at the link itself, so a name that isn't there is told apart from a link whose
    // target is gone. The second passes here and gets an empty canonical path below.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return fail(fromErrno(errno));
    const QString real = QFileInfo(path).canonicalFilePath();
    const QString root = QFileInfo(within).canonicalFilePath();
    if (real.isEmpty()) return fail(refusal(FileRefusal::Kind::OutsideFolder, QStringLiteral("a link to nothing")));
    // Both sides are canonical, so a folder that is itself reached through a link still matches,
    // and a link that stays inside the folder is accepted.
    if (root.isEmpty() || !lies(real, root))
        return fail(refusal(FileRefusal::Kind::OutsideFolder, QStringLiteral("a link that leaves the song's folder")));
    return real;
}

} // namespace

namespace {
// Opens `name` relative to `dirFd` (AT_FDCWD: as a path) and checks it.
Result<OpenedFile, FileRefusal> openChecked(int dirFd, const QByteArray& name, int flags, qint64 maxBytes) {
    const int fd = ::openat(dirFd, name.constData(), flags);
    if (fd < 0) return fail(fromErrno(errno));
    // Owns the descriptor from here, so each early return below closes it. The size is filled in
    // at the end.
    OpenedFile file(fd, 0);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(fromErrno(errno));
    if (!S_ISREG(st.st_mode)) return fail(refusal(FileRefusal::Kind::NotRegular, QStringLiteral("not a regular file")));
    // A negative maxBytes means no limit; a file of exactly maxBytes passes.
    if (maxBytes >= 0 && st.st_size > maxBytes)
        return fail(refusal(FileRefusal::Kind::TooLarge,
                            QStringLiteral("%1, larger than the %2 allowed").arg(byteSizeText(st.st_size), byteSizeText(maxBytes))));
    // A regular file's reads never block; plain blocking reads from here.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return OpenedFile(file.release(), static_cast<qint64>(st.st_size));
}

// Takes the opened file by value, so it is closed on return whether the read succeeds or fails.
Result<QByteArray, FileRefusal> readOpened(Result<OpenedFile, FileRefusal> opened, qint64 maxBytes) {
    if (!opened) return fail(opened.error());
    // The file may grow after the check: never read past the budget.
    const qint64 limit = maxBytes >= 0 ? maxBytes : std::numeric_limits<qint64>::max();
    QByteArray data;
    try {
        data.reserve(static_cast<qsizetype>(std::min(opened->size(), limit)));
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(opened->fd(), buffer, sizeof buffer);
            if (got < 0) {
                // A signal interrupted the read before any data came: try again.
                if (errno == EINTR) continue;
                return fail(fromErrno(errno));
            }
            if (got == 0) break;
            // Checked before appending, so a file over the limit yields no partial data. With a
            // limit of 100,000, a first piece of 65,536 fits, and a second of 40,000 would make
            // 105,536 and is refused.
            if (data.size() + got > limit)
                return fail(refusal(FileRefusal::Kind::TooLarge,
                                    QStringLiteral("larger than the %1 allowed").arg(byteSizeText(maxBytes))));
            data.append(buffer, static_cast<qsizetype>(got));
        }
    } catch (const std::bad_alloc&) {
        return fail(refusal(FileRefusal::Kind::OutOfMemory,
                            QStringLiteral("not enough memory to read %1").arg(byteSizeText(opened->size()))));
    }
    return data;
}
} // namespace

Result<OpenedFile, FileRefusal> openRegularFile(const QString& path, const QString& within, qint64 maxBytes) {
    if (path.isEmpty()) return fail(refusal(FileRefusal::Kind::Missing, QStringLiteral("no file")));
    auto target = resolveWithin(path, within);
    if (!target) return fail(target.error());
    // Inside a folder the resolved path holds no more links; O_NOFOLLOW makes
    // sure none was put there meanwhile. O_NONBLOCK: opening a FIFO with no
    // writer (or a device) returns at once instead of waiting for ever.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    // Without a folder, a link at the end of the path is followed as usual.
    if (!within.isEmpty()) flags |= O_NOFOLLOW;
    return openChecked(AT_FDCWD, QFile::encodeName(*target), flags, maxBytes);
}

// A name without a slash can't lead into another folder. ".." passes this test but opens a
// directory, which openChecked refuses as not regular.
Result<QByteArray, FileRefusal> readRegularFileAt(int dirFd, const QString& name, qint64 maxBytes) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return fail(refusal(FileRefusal::Kind::OutsideFolder, QStringLiteral("not a name inside the folder")));
    return readOpened(openChecked(dirFd, QFile::encodeName(name), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
                                  maxBytes),
                      maxBytes);
}

// The file is closed again on return, so the size holds for the moment of the check.
Result<qint64, FileRefusal> checkRegularFile(const QString& path, const QString& within, qint64 maxBytes) {
    auto opened = openRegularFile(path, within, maxBytes);
    if (!opened) return fail(opened.error());
    return opened->size();
}

Result<QByteArray, FileRefusal> readRegularFile(const QString& path, const QString& within, qint64 maxBytes) {
    return readOpened(openRegularFile(path, within, maxBytes), maxBytes);
}

namespace {
void logLeftOut(const QString& packageFolder, const QString& name, const QString& why) {
    log("Files", QStringLiteral("⚠️ Left out %1/%2: %3").arg(oneLine(QFileInfo(packageFolder).fileName()), oneLine(name), why));
}
void logLeftOut(const QString& packageFolder, const QString& name, const FileRefusal& why) {
    logLeftOut(packageFolder, name, why.reason);
}
} // namespace

std::optional<QByteArray> readPackageFile(const QString& packageFolder, const QString& name, qint64 maxBytes) {
    auto bytes = readRegularFile(QDir(packageFolder).filePath(name), packageFolder, maxBytes);
    if (bytes) return std::move(*bytes);
    if (!bytes.error().missing()) logLeftOut(packageFolder, name, bytes.error());
    return std::nullopt;
}

std::optional<json::Json> parsePackageJson(const QString& packageFolder, const QString& name, const QByteArray& bytes,
                                           bool tolerant) {
    const std::string_view text(bytes.constData(), static_cast<size_t>(bytes.size()));
    // Tested before parsing, and the only refusal logged here; what the parser returns goes to the
    // caller as it is.
    if (json::nestedTooDeep(text)) {
        logLeftOut(packageFolder, name, QString::fromUtf8(json::kTooDeep.data(), qsizetype(json::kTooDeep.size())));
        return std::nullopt;
    }
    return tolerant ? json::tryParseTolerant(text) : json::tryParse(text);
}

// Returns the joined path, with its links unresolved, not the real path that was opened for the
// check.
std::optional<QString> packageFilePath(const QString& packageFolder, const QString& name, qint64 maxBytes) {
    const QString path = QDir(packageFolder).filePath(name);
    auto checked = checkRegularFile(path, packageFolder, maxBytes);
    if (checked) return path;
    if (!checked.error().missing()) logLeftOut(packageFolder, name, checked.error());
    return std::nullopt;
}

namespace {
// Times become one count of nanoseconds: 5 s and 20 ns give 5,000,000,020.
std::optional<FileStamp> stampOf(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    const auto ns = [](const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return FileStamp{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_size), ns(st.st_mtim),
                     ns(st.st_ctim)};
}
} // namespace

// lstat gives a link no stamp, instead of its target's.
std::optional<FileStamp> fileStamp(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return stampOf(st);
}

// Stamps the file that was opened, even if its path now names another one.
std::optional<FileStamp> fileStamp(const OpenedFile& file) {
    struct stat st {};
    if (file.fd() < 0 || ::fstat(file.fd(), &st) != 0) return std::nullopt;
    return stampOf(st);
}

// Two absent files are the same; an absent and a present one differ. A file rewritten with equal
// bytes has a new stamp but matches by size and digest. An empty digest means the bytes are not
// known and matches nothing.
bool FileVersion::holdsTheSame(const FileVersion& other) const {
    if (!stamp || !other.stamp) return stamp.has_value() == other.stamp.has_value();
    if (*stamp == *other.stamp) return true;
    return stamp->size == other.stamp->size && !digest.isEmpty() && digest == other.digest;
}

FileVersion versionOf(std::optional<FileStamp> stamp, const QByteArray& bytes) {
    // A check for change, not a seal: the fastest of Qt's digests will do.
    return FileVersion{stamp, QCryptographicHash::hash(bytes, QCryptographicHash::Md5)};
}

FileVersion versionNow(const QString& path, const FileVersion& known, qint64 maxBytes) {
    const auto stamp = fileStamp(path);
    if (!stamp) return {};
    if (stamp == known.stamp) return known;
    // A different size already proves a change, so nothing is read: 500 bytes known and 620 now
    // gives a version without a digest, which holdsTheSame tells apart by size.
    if (!known.stamp || known.stamp->size != stamp->size) return FileVersion{stamp, {}};
    const auto bytes = readRegularFile(path, {}, maxBytes);
    // The stamp is taken again after reading. If it moved, the bytes may not belong to it, so the
    // digest stays empty and the file counts as changed.
    if (!bytes || fileStamp(path) != stamp) return FileVersion{stamp, {}};
    return versionOf(stamp, *bytes);
}

} // namespace vellor
