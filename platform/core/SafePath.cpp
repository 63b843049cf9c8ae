/*
 * Judges names and relative paths first by their text, then by where they land on disk. safeJoin
 * refuses bad text, joins, and passes the result to isInside, which puts both sides through
 * resolveExisting before comparing them. The functions keep no state and neither create nor open a
 * file.
 */
#include "platform/core/SafePath.h"

#include <QDir>
#include <QFileInfo>

namespace vellor {

bool isPlainName(const QString& name) {
    if (name.isEmpty()) return false;
    if (name.startsWith(QLatin1Char('.'))) return false;
    for (QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0) return false;
    return true;
}

namespace {
// Resolves the longest existing prefix of path through symlinks, keeping the rest.
QString resolveExisting(const QString& path) {
    QString p = QDir::cleanPath(path);
    QString rest;
    while (!p.isEmpty()) {
        QFileInfo fi(p);
        if (fi.exists()) {
            const QString canon = fi.canonicalFilePath();
            return rest.isEmpty() ? canon : QDir::cleanPath(canon + QLatin1Char('/') + rest);
        }
        const int slash = p.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0) break;
        // Parts that do not exist yet collect in front of rest: with only /a on disk, /a/b/c gives
        // rest "c", then "b/c", which is joined to the canonical form of /a.
        rest = rest.isEmpty() ? p.mid(slash + 1) : p.mid(slash + 1) + QLatin1Char('/') + rest;
        p = p.left(slash);
    }
    return QDir::cleanPath(path);
}
} // namespace

bool isInside(const QString& base, const QString& path) {
    const QString b = resolveExisting(QFileInfo(base).absoluteFilePath());
    const QString p = resolveExisting(QFileInfo(path).absoluteFilePath());
    if (p == b) return true;
    // The added slash keeps siblings out: /data/song2 starts with /data/song, but not with
    // /data/song/.
    return p.startsWith(b.endsWith(QLatin1Char('/')) ? b : b + QLatin1Char('/'));
}

std::optional<QString> safeJoin(const QString& base, const QString& relative) {
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/'))) return std::nullopt;
    for (QChar c : relative)
        if (c == QLatin1Char('\\') || c.unicode() == 0) return std::nullopt;
    const auto parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) return std::nullopt;
    // Looked for before cleanPath, which would fold "a/../b" into "b" and hide the "..".
    for (const QString& part : parts)
        if (part == QLatin1String("..")) return std::nullopt;
    const QString joined = QDir::cleanPath(base + QLatin1Char('/') + relative);
    if (!isInside(base, joined)) return std::nullopt;
    return joined;
}

} // namespace vellor
