#include "platform/core/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace vellor {

Status writeFileAtomic(const QString& path, const QByteArray& data) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return fail(QStringLiteral("Could not create folder %1").arg(info.absolutePath()));
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("Could not write %1: %2").arg(path, f.errorString()));
    if (f.write(data) != data.size()) {
        const QString reason = f.errorString();
        f.cancelWriting();
        return fail(QStringLiteral("Could not write %1: %2").arg(path, reason));
    }
    if (!f.commit()) return fail(QStringLiteral("Could not write %1: %2").arg(path, f.errorString()));
    return {};
}

bool isInterruptedWriteLeftover(const QString& fileName) {
    // QSaveFile writes "<name>.XXXXXX" beside the file and renames it over;
    // the files written that way are JSON, lyrics, cover art and charts.
    static const QRegularExpression pattern(QStringLiteral("^.+\\.(json|txt|jpg|pdf)\\.[A-Za-z0-9]{6}$"));
    return pattern.match(fileName).hasMatch();
}

QStringList removeInterruptedWrites(const QString& folder) {
    QStringList removed;
    const QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        if (!isInterruptedWriteLeftover(info.fileName())) continue;
        if (QFile::remove(info.absoluteFilePath())) removed << info.fileName();
    }
    return removed;
}

Result<QByteArray> readWholeFile(const QString& path, qint64 maxBytes) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Could not read %1: %2").arg(path, f.errorString()));
    if (maxBytes >= 0 && f.size() > maxBytes)
        return fail(QStringLiteral("File too large: %1").arg(path));
    QByteArray data = maxBytes >= 0 ? f.read(maxBytes + 1) : f.readAll();
    if (maxBytes >= 0 && data.size() > maxBytes) return fail(QStringLiteral("File too large: %1").arg(path));
    return data;
}

} // namespace vellor
