/*
 * Works out folders and program paths from environment variables, the home folder and the
 * executable's own place, afresh on each call and without creating anything. The data and config
 * folders hang off a base that an absolute XDG variable can replace. Resource and helper lookups
 * try their candidates in order and return the last one unchecked, so a caller can be given a path
 * that does not exist.
 */
#include "platform/core/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef VELLOR_SOURCE_RESOURCE_DIR
#define VELLOR_SOURCE_RESOURCE_DIR ""
#endif

namespace vellor::paths {

QString home() {
    // An unset HOME and an empty one both read as empty here, so either falls back to Qt's answer.
    const QByteArray h = qgetenv("HOME");
    return h.isEmpty() ? QDir::homePath() : QString::fromLocal8Bit(h);
}

QString dataHome() {
    const QByteArray x = qgetenv("XDG_DATA_HOME");
    // A relative value is ignored, as the XDG rules ask; otherwise the data folder would move with
    // the working folder.
    if (!x.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(x))) return QString::fromLocal8Bit(x);
    return home() + QStringLiteral("/.local/share");
}

QString dataRoot() { return dataHome() + QStringLiteral("/RazAzazoz"); }
QString songsDir() { return dataRoot() + QStringLiteral("/Songs"); }
QString setlistsDir() { return dataRoot() + QStringLiteral("/Setlists"); }
QString tempDir() { return dataRoot() + QStringLiteral("/temp"); }
QString toolsDir() { return home() + QStringLiteral("/vellor-tools"); }

QString configDir() {
    const QByteArray x = qgetenv("XDG_CONFIG_HOME");
    if (!x.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(x)))
        return QString::fromLocal8Bit(x) + QStringLiteral("/RazAzazoz");
    return home() + QStringLiteral("/.config/RazAzazoz");
}

QString resourceDir() {
    const QByteArray env = qgetenv("VELLOR_RESOURCE_DIR");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    QString exeDir;
    // applicationDirPath() needs an application object; without one the search goes straight to
    // the source tree's folder.
    if (QCoreApplication::instance()) exeDir = QCoreApplication::applicationDirPath();
    if (!exeDir.isEmpty()) {
        const QString installed = QDir::cleanPath(exeDir + QStringLiteral("/../share/vellor"));
        if (QFileInfo(installed).isDir()) return installed;
        // build tree: <build>/app/vellor or <build>/tests/... -> <build>/resources
        for (const char* rel : {"/../resources", "/../../resources", "/resources"}) {
            // For an executable in /b/tests/unit the first candidate is /b/tests/resources and the
            // second /b/resources.
            const QString p = QDir::cleanPath(exeDir + QLatin1String(rel));
            if (QFileInfo(p + QStringLiteral("/.vellor-resources")).exists()) return p;
        }
    }
    return QStringLiteral(VELLOR_SOURCE_RESOURCE_DIR);
}

namespace {
// `name` beside the executable, else in the installed helper folder.
QString helperProgram(const QString& name) {
    const QString exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    const QString beside = exeDir + QLatin1Char('/') + name;
    if (!exeDir.isEmpty() && QFileInfo(beside).isExecutable()) return beside;
    return QDir::cleanPath(exeDir + QStringLiteral("/../libexec/vellor/") + name);
}
} // namespace

QString analyzerProgram() { return helperProgram(QStringLiteral("vellor-analyze")); }

QString chartProgram() {
    const QString set = qEnvironmentVariable("VELLOR_CHART");
    return set.isEmpty() ? helperProgram(QStringLiteral("vellor-chart")) : set;
}

} // namespace vellor::paths
