#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace vellor::test {

ProcessHome::ProcessHome() : dir_(QDir::tempPath() + QStringLiteral("/vellor-test-XXXXXX")) {
    if (!dir_.isValid()) qFatal("cannot make a home for the test program: %s", qPrintable(dir_.errorString()));
    const struct {
        const char* variable;
        const char* folder;
    } places[] = {{"HOME", "home"},           {"XDG_DATA_HOME", "data"},   {"XDG_CONFIG_HOME", "config"},
                  {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "runtime"}};
    for (const auto& p : places) {
        const QString folder = dir_.path() + QLatin1Char('/') + QLatin1String(p.folder);
        QDir().mkpath(folder);
        qputenv(p.variable, folder.toLocal8Bit());
    }
    // Qt only takes a runtime folder that is its owner's alone.
    QFile::setPermissions(dir_.path() + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TempHome::TempHome()
    : oldData_(qgetenv("XDG_DATA_HOME")),
      oldConfig_(qgetenv("XDG_CONFIG_HOME")),
      oldHome_(qgetenv("HOME")),
      hadData_(qEnvironmentVariableIsSet("XDG_DATA_HOME")),
      hadConfig_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")),
      hadHome_(qEnvironmentVariableIsSet("HOME")) {
    QDir().mkpath(dataHome());
    QDir().mkpath(home());
    QDir().mkpath(dir_.path() + QStringLiteral("/config"));
    qputenv("XDG_DATA_HOME", dataHome().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (dir_.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("HOME", home().toLocal8Bit());
}

TempHome::~TempHome() {
    auto restore = [](const char* name, bool had, const QByteArray& v) {
        if (had) qputenv(name, v);
        else qunsetenv(name);
    };
    restore("XDG_DATA_HOME", hadData_, oldData_);
    restore("XDG_CONFIG_HOME", hadConfig_, oldConfig_);
    restore("HOME", hadHome_, oldHome_);
}

ScopedEnv::ScopedEnv(const char* name, const char* value)
    : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
    if (value) qputenv(name, value);
    else qunsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_) qputenv(name_, old_);
    else qunsetenv(name_);
}

void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(path));
    f.write(data);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeout.count()) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void pumpEvents(std::chrono::milliseconds duration) {
    // At least one turn even when the thread was held up past `duration`
    // before its first look at the clock.
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    } while (t.elapsed() < duration.count());
}

QString outputDir() {
    QString d = qEnvironmentVariable("VELLOR_TEST_OUTPUT");
    if (d.isEmpty()) d = QStringLiteral(VELLOR_BINARY_DIR "/test-output");
    QDir().mkpath(d);
    return d;
}

} // namespace vellor::test
