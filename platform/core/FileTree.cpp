/*
 * Makes, copies and places folder trees, handing failures back as text. moveTreeInto() tries a
 * rename first and falls back to copyTree(), which calls copyFile() for the regular files it
 * keeps. copyFile() removes its own partial target but copyTree() leaves what it made, so
 * moveTreeInto() has to clear its staging folder itself.
 */
#include "platform/core/FileTree.h"

#include "platform/core/AtomicFile.h"

#include "platform/core/FileFailure.h"
#include "platform/core/Uuid.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellor {

Result<QString> createWorkFolder(const QString& parent, const QString& prefix) {
    if (!QDir().mkpath(parent)) return fail(QStringLiteral("Could not create folder %1").arg(parent));
    const QString name = prefix + newUuid();
    // mkdir() fails if the name exists, and the owner-only mode is given with the call, so the
    // folder is not open to others even briefly.
    if (!QDir(parent).mkdir(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return fail(QStringLiteral("Could not create folder %1").arg(QDir(parent).filePath(name)));
    return QDir(parent).filePath(name);
}

Status copyFile(const QString& from, const QString& to) {
    const auto failed = [&from](int errnum) {
        return fail(QStringLiteral("Could not copy %1: %2").arg(from, fileFailureReason(errnum)));
    };
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return failed(errno);
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = errno;
        ::close(in);
        return S_ISREG(st.st_mode) ? failed(e) : fail(QStringLiteral("Could not copy %1: not a file").arg(from));
    }
    const QByteArray target = QFile::encodeName(to);
    // O_EXCL refuses an existing target, a link included, so the unlink() calls below remove a
    // file made here. The source's permission bits are still narrowed by the umask.
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return failed(e);
    }
    const auto abandon = [&](int errnum) {
        ::close(in);
        ::close(out);
        ::unlink(target.constData());
        return failed(errnum);
    };
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return abandon(errno);
        }
        if (got == 0) break;
        // write() may take less than asked: if 1,000,000 of 1,048,576 bytes go, the next round
        // offers the remaining 48,576.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                return abandon(errno);
            }
            done += put;
        }
    }
    // Some file systems report a failed write only at close, so the copy counts as done only after
    // this succeeds.
    if (::close(out) != 0) {
        const int e = errno;
        ::close(in);
        ::unlink(target.constData());
        return failed(e);
    }
    ::close(in);
    return {};
}

Status copyTree(const QString& from, const QString& to) {
    const QFileInfo root(from);
    if (root.isSymLink() || !root.isDir()) return fail(QStringLiteral("Not a folder: %1").arg(from));
    if (QFileInfo::exists(to)) return fail(QStringLiteral("Already exists: %1").arg(to));
    if (!QDir().mkpath(to)) return fail(QStringLiteral("Could not create folder %1").arg(to));
    const QDir source(root.absoluteFilePath());
    QDirIterator it(source.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Tested before isDir() and isFile(), which follow links and would take a link for its
        // target.
        if (info.isSymLink()) continue;
        const QString target = QDir(to).filePath(source.relativeFilePath(info.absoluteFilePath()));
        if (info.isDir()) {
            if (!QDir().mkpath(target)) return fail(QStringLiteral("Could not create folder %1").arg(target));
        } else if (info.isFile()) {
            if (isInterruptedWrite(info)) continue; // half a write, never data
            if (Status copied = copyFile(info.absoluteFilePath(), target); !copied) return copied;
        }
    }
    return {};
}

Status moveTreeInto(const QString& from, const QString& to) {
    // exists() follows links and is false for a dangling one, hence the separate link test.
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
        return fail(QStringLiteral("Already exists: %1").arg(to));
    if (QDir().rename(from, to)) return {};
    const QFileInfo target(to);
    // Reached when the rename fails, as it does across file systems. For "/a/pkg" the staging
    // folder is "/a/.pkg.partial-" plus a UUID: it has the same parent, so the last step can be a
    // plain rename. This route leaves `from` in place.
    const QString staging = target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                            QStringLiteral(".partial-") + newUuid();
    if (Status copied = copyTree(from, staging); !copied) {
        QDir(staging).removeRecursively();
        return copied;
    }
    if (!QDir().rename(staging, to)) {
        QDir(staging).removeRecursively();
        return fail(QStringLiteral("Could not move %1 into place").arg(to));
    }
    return {};
}

void RemoveOnExit::removeNow() {
    // Empty means already removed: QDir would take an empty path as the current folder and delete
    // that.
    if (path_.isEmpty()) return;
    QDir(path_).removeRecursively();
    path_.clear();
}

} // namespace vellor
