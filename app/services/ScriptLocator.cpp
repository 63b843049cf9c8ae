/*
 * Finds scripts and the programs to run them by trying fixed places in order; the first match on
 * disk wins, and nullopt means there was none.
 */
#include "app/services/ScriptLocator.h"

#include "platform/core/Paths.h"
#include "platform/core/SafePath.h"

#include <QFileInfo>
#include <QSettings>

namespace vellor {

ScriptPlaces ScriptPlaces::defaults() { return {paths::resourceDir(), paths::toolsDir(), paths::dataRoot()}; }

std::optional<QString> findScript(const QString& fileName, const ScriptPlaces& places) {
    // Checked before a path is built, so a refused name is never joined to a directory.
    if (!isPlainName(fileName)) return std::nullopt;
    for (const QString& dir : {places.resourceDir, places.toolsDir, places.dataRoot}) {
        // An empty directory would otherwise turn the name into a path at the file system's root.
        if (dir.isEmpty()) continue;
        const QString path = dir + QLatin1Char('/') + fileName;
        if (QFileInfo(path).isFile()) return path;
    }
    return std::nullopt;
}

QStringList tempoKeyPythons(const QString& toolsDir) {
    return {toolsDir + QStringLiteral("/bin/python3"), QStringLiteral("/usr/local/bin/python3"),
            QStringLiteral("/usr/bin/python3")};
}

QStringList sectionPythons(const QString& toolsDir) {
    return {toolsDir + QStringLiteral("/bin/python3"), toolsDir + QStringLiteral("/bin/python"),
            QStringLiteral("/usr/local/bin/python3"), QStringLiteral("/usr/bin/python3")};
}

// Only tests for an executable file and starts nothing.
std::optional<QString> findPython(const QStringList& candidates) {
    for (const QString& path : candidates) {
        const QFileInfo info(path);
        if (info.isFile() && info.isExecutable()) return path;
    }
    return std::nullopt;
}

// An unset path and one that is not an executable file both give nullopt.
std::optional<QString> ownYtdlp() {
    const QString own = QSettings().value(QStringLiteral("ytdlpPath")).toString();
    if (own.isEmpty()) return std::nullopt;
    return findPython({own});
}

} // namespace vellor
