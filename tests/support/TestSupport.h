#pragma once
// Shared test helpers: private temporary folders, a temporary
// XDG_DATA_HOME/HOME, a home for each test program, free ports, pumping the
// event loop, and the output folder where tests leave artifacts
// (screenshots, renders).
#include <QByteArray>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <ostream>

// GoogleTest prints QStrings as text in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace vellor::test {

// The home of one test program: HOME and the XDG folders (data, config,
// cache, state, runtime) point into a fresh temporary folder for the life of
// the process, which removes it at the end. CTest runs many test programs at
// once: with this, the settings of the test application, caches and stored
// files never pass from one to another, nor reach the real home. Made by the
// test mains before the application object.
class ProcessHome {
public:
    ProcessHome();
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

// A fresh temporary folder that points XDG_DATA_HOME, XDG_CONFIG_HOME and
// HOME inside itself while it lives (restored afterwards).
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path() const { return dir_.path(); }
    QString dataHome() const { return dir_.path() + QStringLiteral("/data"); }
    QString home() const { return dir_.path() + QStringLiteral("/home"); }

private:
    QTemporaryDir dir_;
    QByteArray oldData_, oldConfig_, oldHome_;
    bool hadData_, hadConfig_, hadHome_;
};

// Sets (or, with nullptr, removes) an environment variable while it lives.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    QByteArray old_;
    bool had_;
};

void writeFile(const QString& path, const QByteArray& data);
QByteArray readFile(const QString& path);
// The temporary file an atomic save of `path` writes, left holding `data` as
// a save killed before its rename would leave it; returns its path.
QString killedSave(const QString& path, const QByteArray& data);
// Dates the entry at `path` (a link's own times, never its target's) ten
// minutes before this process began, as a leftover of an earlier run.
bool dateBeforeThisRun(const QString& path);
// Waits until the clock that stamps file times has passed the change time of
// `path`, so that a change made next moves the file's times (they tick
// coarsely); false when it did not.
bool clockPastChangeTime(const QString& path);

// `count` neighbouring TCP ports (the first is returned) on which nothing
// listens now, for a server that must be told its port, or for an address
// where nothing answers. They are picked at random outside the range the
// kernel hands out for port 0 and for outgoing connections, so no other
// socket takes them before the test uses them. 0 (and a test failure) when
// none are free.
quint16 freePorts(int count = 1);

// Processes events until pred() is true or the time-out passes; returns pred().
// The time-out is generous: on a loaded machine a child process or a socket
// on 127.0.0.1 can take seconds to answer.
bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(30));
// Processes events for `duration` (at least one turn of the event loop).
void pumpEvents(std::chrono::milliseconds duration);

// Folder for test artifacts: $VELLOR_TEST_OUTPUT or <build>/test-output.
QString outputDir();

// The Qt platform "offscreen" with one screen of `size` (logical pixels at
// 96 dpi), described in a file written into `dir`. Without it the offscreen
// screen is 800 x 600, smaller than the window's own size.
QByteArray offscreenPlatform(const QString& dir, QSize size);

// The environment the real program runs under in a test: the offscreen
// platform, silent output, its library, settings and home inside `home`,
// the companion on `companionPort` and the next port, the control server
// two above it (see freePorts(3)), and XDG_RUNTIME_DIR when one is given.
QProcessEnvironment appEnvironment(const TempHome& home, quint16 companionPort, const QString& runtime = {});

} // namespace vellor::test
