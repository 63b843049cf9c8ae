#pragma once
// Shared by the separation and download tests: awaiting a service task from
// a test, telling whether a process is gone, and building zip archives.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <csignal>
#include <map>
#include <optional>

namespace vellor::test {

namespace detail {
template <class T>
QCoro::Task<> storeResult(QCoro::Task<T> task, std::optional<T>* out) {
    *out = co_await std::move(task);
}
} // namespace detail

// Runs the event loop until the task has its result (generous time-out).
template <class T>
T awaitTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
    std::optional<T> out;
    detail::storeResult(std::move(task), &out);
    if (!waitFor([&] { return out.has_value(); }, timeout)) throw std::runtime_error("task did not finish");
    return std::move(*out);
}

// True once the process has ended (a zombie nobody reaped counts as ended).
inline bool processGone(qint64 pid) {
    if (pid <= 0) return true;
    if (::kill(static_cast<pid_t>(pid), 0) != 0) return true;
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && stat.size() > close + 2 && stat.at(close + 2) == 'Z';
}

// Builds a zip archive with the real zip tool from files laid out in a
// scratch folder; names are given as zip stores them ("../x.wav" included).
// Files named "@link:<target>" become symbolic links to target.
inline QByteArray zipOf(const QString& scratch, const std::map<QString, QByteArray>& files,
                 const QString& inside = QStringLiteral("root/inner")) {
    QDir(scratch).removeRecursively();
    const QString cwd = scratch + "/" + inside;
    QDir().mkpath(cwd);
    QStringList names;
    for (const auto& [name, data] : files) {
        const QString path = QDir::cleanPath(cwd + "/" + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (data.startsWith("@link:")) QFile::link(QString::fromUtf8(data.mid(6)), path);
        else test::writeFile(path, data);
        names << name;
    }
    QProcess zip;
    zip.setWorkingDirectory(cwd);
    zip.start("/usr/bin/zip", QStringList{"-q", "-y", scratch + "/out.zip"} + names);
    if (!zip.waitForFinished(120000) || zip.exitCode() != 0)
        ADD_FAILURE() << "zip failed: " << zip.readAllStandardError().toStdString();
    return test::readFile(scratch + "/out.zip");
}

} // namespace vellor::test
