#include "platform/core/FileTree.h"

#include "platform/core/AtomicFile.h"

#include "platform/core/Uuid.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace vellor {

Result<QString> createWorkFolder(const QString& parent, const QString& prefix) {
    if (!QDir().mkpath(parent)) return fail(QStringLiteral("Could not create folder %1").arg(parent));
    const QString name = prefix + newUuid();
    if (!QDir(parent).mkdir(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return fail(QStringLiteral("Could not create folder %1").arg(QDir(parent).filePath(name)));
    return QDir(parent).filePath(name);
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
        if (info.isSymLink()) continue;
        const QString target = QDir(to).filePath(source.relativeFilePath(info.absoluteFilePath()));
        if (info.isDir()) {
            if (!QDir().mkpath(target)) return fail(QStringLiteral("Could not create folder %1").arg(target));
        } else if (info.isFile()) {
            if (isInterruptedWriteLeftover(info.fileName())) continue; // half a write, never data
            QFile in(info.absoluteFilePath());
            if (!in.copy(target))
                return fail(QStringLiteral("Could not copy %1: %2").arg(info.absoluteFilePath(), in.errorString()));
        }
    }
    return {};
}

Status moveTreeInto(const QString& from, const QString& to) {
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
        return fail(QStringLiteral("Already exists: %1").arg(to));
    if (QDir().rename(from, to)) return {};
    const QFileInfo target(to);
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
    if (path_.isEmpty()) return;
    QDir(path_).removeRecursively();
    path_.clear();
}

} // namespace vellor
