/*
 * Gives tests private folders and environment variables, files in chosen states, free TCP ports
 * and bounded waits on the event loop. The environment is shared by the whole process: the scoped
 * classes save what they find and put it back when destroyed, so nested ones must end in reverse
 * order. A child program gets its variables as a separate set built from the current ones. Waiting
 * is done by polling between turns of the event loop, so it needs an application object and runs
 * on the thread that owns the objects waited for.
 */
#include "tests/support/TestSupport.h"

#include "platform/core/AtomicFile.h"
#include "platform/core/Leftovers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>

namespace vellor::test {

ProcessHome::ProcessHome() : dir_(QDir::tempPath() + QStringLiteral("/vellor-test-XXXXXX")) {
    // Ends the program at once: going on without the folder would let tests write into the real
    // home.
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

// The old values are read in the initializer list, before the body overwrites them. The folders
// exist before the variables name them.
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

// Runs before dir_ is destroyed, so the variables no longer point into the folder when it is
// removed.
TempHome::~TempHome() {
    // The flag tells a variable that was unset from one that was set but empty; qgetenv gives an
    // empty array for both.
    auto restore = [](const char* name, bool had, const QByteArray& v) {
        if (had) qputenv(name, v);
        else qunsetenv(name);
    };
    restore("XDG_DATA_HOME", hadData_, oldData_);
    restore("XDG_CONFIG_HOME", hadConfig_, oldConfig_);
    restore("HOME", hadHome_, oldHome_);
}

// Only the pointer `name` is kept, so the string must outlive this object; a literal does.
ScopedEnv::ScopedEnv(const char* name, const char* value)
    : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
    if (value) qputenv(name, value);
    else qunsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_) qputenv(name_, old_);
    else qunsetenv(name_);
}

// Makes missing parent folders and replaces earlier content. The file closes on return, so a
// reader that comes next sees all the data.
void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(path));
    f.write(data);
}

// Finds the temporary name by listing the folder before and after the writer opens, so nothing
// else may create files there meanwhile.
QString killedSave(const QString& path, const QByteArray& data) {
    const QDir dir = QFileInfo(path).absoluteDir();
    const auto listed = [&] { return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot); };
    const QStringList before = listed();
    AtomicWriter save;
    if (!save.open(path).ok()) qFatal("cannot save %s", qPrintable(path));
    QStringList made = listed();
    for (const QString& name : before) made.removeAll(name);
    save.cancel();
    if (made.size() != 1) qFatal("no single temporary file beside %s", qPrintable(path));
    // Written only after cancel(), so the file holds exactly `data` under the temporary name,
    // whatever the writer did with its own.
    writeFile(dir.filePath(made.first()), data);
    return dir.filePath(made.first());
}

bool dateBeforeThisRun(const QString& path) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = processStartTime().addSecs(-600).toSecsSinceEpoch();
    times[0].tv_nsec = times[1].tv_nsec = 0;
    return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool clockPastChangeTime(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    const auto ns = [](const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return waitFor([&] {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        // Strictly later: on an equal tick the next change could get the same stamp as the last
        // one.
        return ns(now) > ns(st.st_ctim);
    });
}

// A file that cannot be opened and an empty file both give an empty array.
QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

namespace {

// The ports the kernel hands out for port 0 and outgoing connections.
std::pair<int, int> kernelPortRange() {
    // These bounds stand when the file cannot be read or does not hold two ordered numbers.
    int low = 32768, high = 60999;
    QFile f(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (f.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> parts = f.readAll().simplified().split(' ');
        bool okLow = false, okHigh = false;
        const int l = parts.value(0).toInt(&okLow), h = parts.value(1).toInt(&okHigh);
        if (okLow && okHigh && l <= h) low = l, high = h;
    }
    return {low, high};
}

// True when `count` ports from `first` on can all be listened on now.
bool portsFree(int first, int count) {
    // The servers keep listening until the function returns, so the ports are held together, then
    // all released for the caller.
    std::vector<std::unique_ptr<QTcpServer>> probes;
    for (int p = first; p < first + count; ++p) {
        probes.push_back(std::make_unique<QTcpServer>());
        if (!probes.back()->listen(QHostAddress::Any, static_cast<quint16>(p))) return false;
    }
    return true;
}

} // namespace

// Draws one number over both ranges, so each possible first port is equally likely. With the
// kernel's range 32768 to 60999 and `count` 3, the ranges are 20000 to 32765 and 61000 to 65533,
// 17300 candidates. A pick of 13000 lies past the 12766 of the first range; the remaining 234
// gives port 61234.
quint16 freePorts(int count) {
    // Above the ports browsers refuse to reach (the highest is 10080), which
    // a page under test in Chromium must be able to use.
    constexpr int kLowest = 20000, kHighest = 65535;
    const auto [low, high] = kernelPortRange();
    // Ranges of possible first ports, outside the kernel's own.
    std::vector<std::pair<int, int>> ranges;
    if (low - count >= kLowest) ranges.emplace_back(kLowest, low - count);
    if (kHighest - count + 1 >= high + 1) ranges.emplace_back(high + 1, kHighest - count + 1);
    int candidates = 0;
    for (const auto& [a, b] : ranges) candidates += b - a + 1;
    for (int attempt = 0; candidates > 0 && attempt < 500; ++attempt) {
        int pick = QRandomGenerator::global()->bounded(candidates);
        for (const auto& [a, b] : ranges) {
            if (pick <= b - a) {
                if (portsFree(a + pick, count)) return static_cast<quint16>(a + pick);
                break;
            }
            pick -= b - a + 1;
        }
    }
    // The kernel hands out every port: take one of its choices.
    for (int attempt = 0; attempt < 200; ++attempt) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::Any, 0)) continue;
        const int first = probe.serverPort();
        // Closed first, because portsFree() listens on this same port again.
        probe.close();
        if (first + count - 1 <= kHighest && portsFree(first, count)) return static_cast<quint16>(first);
    }
    ADD_FAILURE() << "no " << count << " free neighbouring ports";
    return 0;
}

// The condition is checked before any event is processed, and once more after the time-out, so a
// result that came during the last turn still counts. It may run many times, so a predicate that
// collects data must add to what it has.
bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeout.count()) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Keeps the loop from using a whole core while nothing happens.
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
    // A variable that is set but empty counts as not given.
    if (d.isEmpty()) d = QStringLiteral(VELLOR_BINARY_DIR "/test-output");
    QDir().mkpath(d);
    return d;
}

// The file must stay in place until the application object reads it, so `dir` has to live that
// long.
QByteArray offscreenPlatform(const QString& dir, QSize size) {
    const QString file = dir + QStringLiteral("/offscreen-screen.json");
    writeFile(file, QStringLiteral(R"({"screens":[{"name":"screen","x":0,"y":0,"width":%1,"height":%2,)"
                                   R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})")
                        .arg(size.width())
                        .arg(size.height())
                        .toUtf8());
    return "offscreen:configfile=" + file.toLocal8Bit();
}

QProcessEnvironment appEnvironment(const TempHome& home, quint16 companionPort, const QString& runtime) {
    // Starts from this process's variables, so those not replaced below, such as XDG_CACHE_HOME,
    // pass on to the child.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VELLOR_AUDIO_OUTPUT"), QStringLiteral("silent"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.dataHome());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("HOME"), home.home());
    if (!runtime.isEmpty()) env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("VELLOR_COMPANION_PORT"), QString::number(companionPort));
    // With companion port 24000 this is 24002; 24001 is left for the companion's second port.
    env.insert(QStringLiteral("VELLOR_CONTROL_PORT"), QString::number(companionPort + 2));
    return env;
}

} // namespace vellor::test
