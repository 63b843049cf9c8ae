#include "platform/core/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
