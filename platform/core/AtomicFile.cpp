/*
 * Replaces a file in one step: the bytes go into a temporary beside the target, are synced, and a
 * rename puts them under the name, so a reader finds the old content or the new, not a mix.
 * AtomicWriter is driven as open, write as often as needed, then commit or commitIf; a failure or
 * an early end goes through cancel, which removes the temporary. OpenedFolder pins a folder by
 * descriptor, so work done through it stays in that folder even if its path is renamed or replaced
 * meanwhile. The remaining functions wrap this for whole buffers, clear leftovers and move files
 * aside.
 */
#include "platform/core/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include "platform/core/FileFailure.h"
#include "platform/core/SafeFile.h"
#include "platform/core/Text.h"

#include <cerrno>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellor {

namespace {
std::mutex hookLock;
std::function<void(const char*)>& stepHook() {
    static std::function<void(const char*)> hook;
    return hook;
}

// One entry directly inside a folder. Without a slash, "." or "..", a name given to the *at calls
// cannot lead out of the folder's descriptor.
bool isPlainName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/'));
}
} // namespace

void setWriteStepHook(std::function<void(const char* step)> hook) {
    const std::lock_guard lock(hookLock);
    stepHook() = std::move(hook);
}

// The hook is copied under the lock and called after its release, so a hook may itself set another
// hook or reach a further step without deadlocking on hookLock.
void writeStep(const char* step) {
    std::function<void(const char*)> hook;
    {
        const std::lock_guard lock(hookLock);
        hook = stepHook();
    }
    if (hook) hook(step);
}

namespace {
// Copies of an OpenedFolder share the one descriptor; it is closed when the last of them goes, so
// a writer can keep its folder open after the caller's copy is gone.
std::shared_ptr<const int> ownedFd(int fd) {
    return std::shared_ptr<const int>(new int(fd), [](const int* p) {
        ::close(*p);
        delete p;
    });
}
} // namespace

Result<OpenedFolder> OpenedFolder::open(const QString& path) {
    // O_DIRECTORY makes anything but a folder fail here. Links in the path are followed, unlike in
    // openIn().
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(QStringLiteral("Could not open folder %1: %2").arg(path, fileFailureReason(errno)));
    OpenedFolder folder;
    folder.fd_ = ownedFd(fd);
    folder.path_ = path;
    return folder;
}

// The error is a bare errno value, EINVAL for a closed parent or a name that is not plain.
Result<OpenedFolder, int> OpenedFolder::openIn(const OpenedFolder& parent, const QString& name, bool create) {
    if (!parent.isOpen() || !isPlainName(name)) return fail(EINVAL);
    const QByteArray entry = QFile::encodeName(name);
    // An entry that exists already is no failure yet: the openat below decides, and refuses a
    // plain file or a link under that name.
    if (create && ::mkdirat(parent.fd(), entry.constData(), 0755) != 0 && errno != EEXIST) return fail(errno);
    const int fd = ::openat(parent.fd(), entry.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    OpenedFolder folder;
    folder.fd_ = ownedFd(fd);
    folder.path_ = parent.filePath(name);
    writeStep("opened");
    return folder;
}

// Brings changed entries (a rename, a removal) to the disk, not the files' contents. The result is
// dropped, so callers succeed even where the folder cannot be synced.
void OpenedFolder::sync() const {
    if (isOpen()) ::fsync(fd());
}

AtomicWriter::~AtomicWriter() { cancel(); }

Status AtomicWriter::open(const QString& path, qint64 readLimit) {
    cancel();
    const QFileInfo info(path);
    std::error_code made;
    std::filesystem::create_directories(QFile::encodeName(info.absolutePath()).toStdString(), made);
    if (made || !info.absoluteDir().exists())
        return fail(QStringLiteral("Could not create folder %1: %2")
                        .arg(info.absolutePath(), made ? fileFailureReason(made.value()) : QStringLiteral("Not a folder")));
    auto folder = OpenedFolder::open(info.absolutePath());
    if (!folder) return fail(QStringLiteral("Could not write %1: %2").arg(path, folder.error()));
    if (auto opened = open(*folder, info.fileName(), readLimit); !opened) return opened;
    // The other open() has set the path built from the folder; later messages should name the file
    // as the caller did.
    path_ = path;
    return {};
}

Status AtomicWriter::open(const OpenedFolder& folder, const QString& name, qint64 readLimit) {
    // Must come before folder_ changes: cancel() unlinks an earlier temporary through the folder
    // it was made in.
    cancel();
    folder_ = folder;
    path_ = folder.filePath(name);
    name_ = QFile::encodeName(name);
    readLimit_ = readLimit;
    written_ = 0;
    if (!folder.isOpen() || !isPlainName(name))
        return fail(QStringLiteral("Could not write %1: %2").arg(path_, fileFailureReason(EINVAL)));
    // "<name>.vellor-save-XXXXXX" beside the file (what isInterruptedWrite
    // knows), made only where nothing is, never through a link; renamed onto
    // the name at the end, which replaces whatever the name is (a link
    // included) and never writes through a link.
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray temp = name_ + kAtomicWriteMark;
        // The size less one leaves out the terminating zero: 62 characters, so indexes 0 to 61.
        for (int i = 0; i < 6; ++i) temp += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
        const int fd = ::openat(folder.fd(), temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        // The name is taken, so another is drawn. After a hundred such misses the loop ends with
        // errno still EEXIST, which the message below then reports.
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) break;
        ::fchmod(fd, 0644); // whatever the umask: the files we write are ordinary documents
        fd_ = fd;
        // Remembered only once the file has been made here, so cancel() cannot unlink an entry
        // that somebody else owns.
        temp_ = temp;
        writeStep("temporary");
        return {};
    }
    return fail(QStringLiteral("Could not write %1: %2").arg(path_, fileFailureReason(errno)));
}

// Takes all of the bytes or fails. After a failed write the temporary is gone and the writer
// closed, so further calls answer "not open" until the next open().
Status AtomicWriter::write(const char* data, qint64 size) {
    if (fd_ < 0) return fail(QStringLiteral("Could not write %1: not open").arg(path_));
    // The limit covers the sum of all calls, and a negative one means none. With a limit of 10 and
    // 8 written, 3 more exceed the 2 left and are refused as 11.
    if (readLimit_ >= 0 && size > readLimit_ - written_) {
        cancel();
        return fail(tooLargeToWrite(path_, written_ + size, readLimit_));
    }
    written_ += size;
    // The system may take fewer bytes than offered; the loop goes on with the rest, and a call
    // interrupted by a signal is simply repeated.
    while (size > 0) {
        const ssize_t put = ::write(fd_, data, static_cast<size_t>(size));
        if (put < 0) {
            if (errno == EINTR) continue;
            // Read before cancel(), whose close and unlink may overwrite errno.
            const QString reason = fileFailureReason(errno);
            cancel();
            return fail(QStringLiteral("Could not write %1: %2").arg(path_, reason));
        }
        data += put;
        size -= put;
    }
    return {};
}

Status AtomicWriter::commit() {
    // With an empty function there is no question to ask, so the result can only be true or an
    // error.
    if (auto placed = commitIf({}); !placed) return fail(placed.error());
    return {};
}

// True means the file is in place, false that `unchanged` said no: then the temporary is dropped
// and the target stays as it was, without an error.
Result<bool> AtomicWriter::commitIf(const std::function<bool()>& unchanged) {
    if (fd_ < 0) return fail(QStringLiteral("Could not write %1: not open").arg(path_));
    // Synced before the rename; otherwise a crash could leave the name pointing at content that
    // never reached the disk.
    const bool synced = ::fsync(fd_) == 0;
    const bool closed = ::close(fd_) == 0;
    // Given up even if close failed: a second close in cancel() could hit a descriptor that has
    // since been handed out again.
    fd_ = -1;
    const auto failed = [&] {
        const QString reason = fileFailureReason(errno);
        cancel();
        return fail(QStringLiteral("Could not write %1: %2").arg(path_, reason));
    };
    if (!synced || !closed) return failed();
    writeStep("written");
    // Asked after the slow part (the bytes reaching the disk), right before the rename.
    if (unchanged && !unchanged()) {
        cancel();
        return false;
    }
    writeStep("placing");
    if (::renameat(folder_.fd(), temp_.constData(), folder_.fd(), name_.constData()) != 0) {
        const int renameError = errno;
        if (renameError == ENOENT && temporaryGone()) {
            // Removed by someone else while the folder stays: not a folder gone.
            temp_.clear();
            return fail(QStringLiteral("Could not write %1: %2").arg(path_, temporaryGoneReason()));
        }
        // temporaryGone() makes system calls of its own, so the rename's error is put back for
        // failed() to read.
        errno = renameError;
        return failed();
    }
    // The temporary's name is free again after the rename; forgetting it keeps the destructor from
    // unlinking whatever may appear there later.
    temp_.clear();
    folder_.sync();
    return true;
}

// Tells the two causes of ENOENT apart: true only if the folder still has links and the
// temporary's entry is missing from it.
bool AtomicWriter::temporaryGone() const {
    // A folder removed keeps no links to it; its entries are gone with it.
    struct stat folder {}, temp {};
    if (::fstat(folder_.fd(), &folder) != 0 || folder.st_nlink == 0) return false;
    return ::fstatat(folder_.fd(), temp_.constData(), &temp, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

// Can be called in any state and repeatedly. After a successful commit both the descriptor and the
// name are empty, so nothing happens.
void AtomicWriter::cancel() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.isEmpty()) ::unlinkat(folder_.fd(), temp_.constData(), 0);
    temp_.clear();
}

Status writeFileAtomic(const QString& path, const QByteArray& data, qint64 readLimit) {
    if (auto placed = writeFileAtomicIf(path, data, readLimit, {}); !placed) return fail(placed.error());
    return {};
}

Result<bool> writeFileAtomicIf(const QString& path, const QByteArray& data, qint64 readLimit,
                               const std::function<bool()>& unchanged) {
    // Refused before anything is made on disk.
    if (readLimit >= 0 && data.size() > readLimit) return fail(tooLargeToWrite(path, data.size(), readLimit));
    // Each early return below leaves the cleaning up to the writer's destructor.
    AtomicWriter out;
    if (auto opened = out.open(path, readLimit); !opened) return fail(opened.error());
    if (auto written = out.write(data.constData(), data.size()); !written) return fail(written.error());
    return out.commitIf(unchanged);
}

// Works through the folder's descriptor and creates no folders; the joined path serves the
// messages only.
Status writeFileAtomic(const OpenedFolder& folder, const QString& name, const QByteArray& data, qint64 readLimit) {
    const QString path = folder.filePath(name);
    if (readLimit >= 0 && data.size() > readLimit) return fail(tooLargeToWrite(path, data.size(), readLimit));
    AtomicWriter out;
    if (auto opened = out.open(folder, name, readLimit); !opened) return opened;
    if (auto written = out.write(data.constData(), data.size()); !written) return written;
    return out.commit();
}

// False means there was nothing of that name. A link is removed itself, not what it points to, and
// a folder is refused.
Result<bool> removeFileIn(const OpenedFolder& folder, const QString& name) {
    if (!folder.isOpen() || !isPlainName(name))
        return fail(QStringLiteral("Could not remove %1: %2").arg(folder.filePath(name), fileFailureReason(EINVAL)));
    if (::unlinkat(folder.fd(), QFile::encodeName(name).constData(), 0) != 0) {
        if (errno == ENOENT) return false;
        return fail(QStringLiteral("Could not remove %1: %2").arg(folder.filePath(name), fileFailureReason(errno)));
    }
    folder.sync();
    return true;
}

namespace {
// The amount a size in words stands for: "4.0 MB" and "4 MB" alike 4 MiB.
double amountOf(const QString& sizeText) {
    const QStringList parts = sizeText.split(QLatin1Char(' '));
    const QString unit = parts.value(1);
    // Any other unit, or none, counts as single bytes.
    const double scale = unit == QLatin1String("GB")   ? 1024.0 * 1024.0 * 1024.0
                         : unit == QLatin1String("MB") ? 1024.0 * 1024.0
                         : unit == QLatin1String("KB") ? 1024.0
                                                       : 1.0;
    return parts.value(0).toDouble() * scale;
}
} // namespace

QString tooLargeToWrite(const QString& path, qint64 bytes, qint64 readLimit) {
    QString size = byteSizeText(bytes), limit = byteSizeText(readLimit);
    // Sizes that round alike ("4.0 MB, more than the 4 MB") are given to the byte.
    if (amountOf(size) <= amountOf(limit)) {
        const QLocale grouped(QLocale::English);
        size = grouped.toString(bytes) + QStringLiteral(" bytes");
        limit = grouped.toString(readLimit) + QStringLiteral(" bytes");
    }
    return QStringLiteral("Could not write %1: it would be %2, more than the %3 that can be read back; the file on "
                          "disk was left as it was")
        .arg(path, size, limit);
}

bool isInterruptedWrite(const QFileInfo& entry) {
    // Anchored at the very end: "$" would also match before a final line end.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral(".+") + QRegularExpression::escape(QLatin1String(kAtomicWriteMark)) +
        QStringLiteral("[A-Za-z0-9]{6}")));
    // isFile() follows a link; a link of that name is not ours to take.
    return !entry.isSymLink() && entry.isFile() && pattern.match(entry.fileName()).hasMatch();
}

QStringList removeInterruptedWrites(const QString& folder, const QDateTime& before) {
    QStringList removed;
    const QDir dir(folder);
    // Hidden entries are listed too, since the temporary of a file whose name starts with a dot
    // does so as well.
    for (const QFileInfo& info : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // Files changed at `before` or later stay, which spares the temporary of a write begun
        // since then.
        if (!isInterruptedWrite(info) || info.lastModified() >= before) continue;
        if (QFile::remove(info.absoluteFilePath())) removed << info.fileName();
    }
    return removed;
}

Result<QString> renameAside(const QString& folder, const QString& name, const QString& suffix) {
    const QDir dir(folder);
    const auto taken = [&](const QString& n) {
        const QFileInfo f(dir.filePath(n));
        // exists() follows links, so a link to nothing needs the second test to count as taken.
        return f.exists() || f.isSymLink();
    };
    const QByteArray from = QFile::encodeName(dir.filePath(name));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString kept = text::uniqueName(name + suffix, taken);
        const QByteArray to = QFile::encodeName(dir.filePath(kept));
        // The name may be taken between the check and the rename. RENAME_NOREPLACE then fails with
        // EEXIST instead of overwriting, and the next round picks another name.
        int renamed = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        // A file system without such renames: the name was free a moment ago.
        if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) renamed = std::rename(from.constData(), to.constData());
        if (renamed == 0) return kept;
        if (errno != EEXIST) break;
    }
    return fail(fileFailureReason(errno));
}

// The same search inside an opened folder, on its descriptor throughout, so a folder swapped in at
// the path is not touched. The result is the name the entry now has.
Result<QString> renameAside(const OpenedFolder& folder, const QString& name, const QString& suffix) {
    if (!folder.isOpen() || !isPlainName(name)) return fail(fileFailureReason(EINVAL));
    const auto taken = [&](const QString& n) {
        struct stat st {};
        // Not following links makes a link to nothing count as taken.
        return ::fstatat(folder.fd(), QFile::encodeName(n).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    };
    const QByteArray from = QFile::encodeName(name);
    writeStep("set aside");
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString kept = text::uniqueName(name + suffix, taken);
        const QByteArray to = QFile::encodeName(kept);
        int renamed = ::renameat2(folder.fd(), from.constData(), folder.fd(), to.constData(), RENAME_NOREPLACE);
        // A file system without such renames: the name was free a moment ago.
        if (renamed != 0 && (errno == EINVAL || errno == ENOSYS))
            renamed = ::renameat(folder.fd(), from.constData(), folder.fd(), to.constData());
        if (renamed == 0) {
            folder.sync();
            return kept;
        }
        // Only a name just taken is worth another try; any other error, such as a missing source,
        // would come back each time.
        if (errno != EEXIST) break;
    }
    return fail(fileFailureReason(errno));
}

Result<QByteArray> readWholeFile(const QString& path, qint64 maxBytes) {
    auto bytes = readRegularFile(path, {}, maxBytes);
    if (bytes) return std::move(*bytes);
    if (bytes.error().kind == FileRefusal::Kind::TooLarge) return fail(QStringLiteral("File too large: %1 (%2)").arg(path, bytes.error().reason));
    return fail(QStringLiteral("Could not read %1: %2").arg(path, bytes.error().reason));
}

} // namespace vellor
