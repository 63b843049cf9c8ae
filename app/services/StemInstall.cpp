/*
 * Collects WAV files from one folder and puts them into another in two stages. wavStemsIn makes
 * the list, sorted by file name, and installStems takes such a list. It checks names and targets
 * first, then copies everything into a staging folder, and only then renames the copies into
 * place. The slow copying, which a full disk can stop, is therefore over before the first target
 * is touched.
 */
#include "app/services/StemInstall.h"

#include "platform/core/FileTree.h"
#include "platform/core/SafePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vellor {

namespace {

const QString kWav = QStringLiteral(".wav");

// errno keeps only the latest failure, so call this before anything else that may set it. strerror
// answers in the locale's encoding, hence fromLocal8Bit.
QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

} // namespace

std::vector<StemSource> wavStemsIn(const QString& folder) {
    std::vector<StemSource> out;
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : entries) {
        // Both tests are needed: isFile() follows a link and is true for one that leads to a file,
        // while QDir::System also lists sockets, pipes and broken links.
        if (info.isSymLink() || !info.isFile()) continue;
        const QString fileName = info.fileName();
        if (!fileName.endsWith(kWav, Qt::CaseSensitive)) continue;
        const QString name = fileName.chopped(kWav.size());
        if (!isPlainName(name)) continue;
        out.push_back(StemSource{info.absoluteFilePath(), name});
    }
    return out;
}

Result<QStringList> installStems(const std::vector<StemSource>& stems, const QString& stemsDir) {
    // The name becomes part of the staging path and of the final path, so all names are checked
    // before anything is created on disk.
    for (const StemSource& s : stems)
        if (!isPlainName(s.name)) return fail(QStringLiteral("Invalid stem name: %1").arg(s.name));
    if (!QDir().mkpath(stemsDir)) return fail(QStringLiteral("Could not create folder %1").arg(stemsDir));
    // Only files are replaced; anything else in the way stops the install
    // before a single stem has moved.
    for (const StemSource& s : stems) {
        // exists() follows links and is false for a broken one, so isSymLink() is asked
        // separately.
        const QFileInfo target(QDir(stemsDir).filePath(s.name + kWav));
        if ((target.exists() || target.isSymLink()) && (target.isSymLink() || !target.isFile()))
            return fail(QStringLiteral("Could not replace %1: it is not a file").arg(target.filePath()));
    }

    // Staging lies beside the stems folder, on the same disk, so the final
    // moves are renames.
    const QString parent = QFileInfo(stemsDir).absolutePath();
    auto staging = createWorkFolder(parent, QStringLiteral(".stems-staging-"));
    if (!staging) return fail(staging.error());
    // Declared before the first copy, so each return below, failed or not, also removes the
    // staging folder.
    RemoveOnExit cleanup(*staging);

    for (const StemSource& s : stems) {
        const QString target = *staging + QLatin1Char('/') + s.name + kWav;
        if (Status copied = copyFile(s.path, target); !copied) return fail(copied.error());
    }
    QStringList installed;
    for (const StemSource& s : stems) {
        const QString from = *staging + QLatin1Char('/') + s.name + kWav;
        const QString to = QDir(stemsDir).filePath(s.name + kWav);
        // rename() replaces an existing file in one step.
        if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
            return fail(QStringLiteral("Could not move %1 into %2: %3").arg(s.name + kWav, stemsDir, errnoText()));
        installed << s.name;
    }
    return installed;
}

} // namespace vellor
