#pragma once
// Shared test helpers: private temporary folders, a temporary
// XDG_DATA_HOME/HOME, pumping the event loop, and the output folder where
// tests leave artifacts (screenshots, renders).
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <ostream>

// GoogleTest prints QStrings as text in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace vellor::test {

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

// Processes events until pred() is true or the time-out passes; returns pred().
bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(5));
void pumpEvents(std::chrono::milliseconds duration);

// Folder for test artifacts: $VELLOR_TEST_OUTPUT or <build>/test-output.
QString outputDir();

} // namespace vellor::test
