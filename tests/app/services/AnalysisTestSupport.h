#pragma once
// Helpers for the analysis and lookup service tests: awaiting a coroutine from
// a test, and fake analysis scripts run by the real Python.
#include "tests/support/TestSupport.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace vellor::test {

// Runs the task on the event loop until it ends (generous time-out).
template <class T>
std::optional<T> finish(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::minutes(2)) {
    std::optional<T> out;
    auto wrap = [](QCoro::Task<T> t, std::optional<T>& o) -> QCoro::Task<> { o.emplace(co_await std::move(t)); };
    wrap(std::move(task), out);
    EXPECT_TRUE(waitFor([&] { return out.has_value(); }, timeout));
    return out;
}

inline bool finish(QCoro::Task<> task, std::chrono::milliseconds timeout = std::chrono::minutes(2)) {
    bool done = false;
    auto wrap = [](QCoro::Task<> t, bool& d) -> QCoro::Task<> {
        co_await std::move(t);
        d = true;
    };
    wrap(std::move(task), done);
    EXPECT_TRUE(waitFor([&] { return done; }, timeout));
    return done;
}

// A Python script at `path` that writes its arguments (one a line) to
// "<path>.args", then the given bytes to standard output and standard error,
// and exits with `exitCode`.
inline void writeFakeScript(const QString& path, const QByteArray& out, const QByteArray& err = {}, int exitCode = 0) {
    const QByteArray body = "import sys\n"
                            "open(sys.argv[0] + '.args', 'w').write('\\n'.join(sys.argv[1:]))\n"
                            "sys.stdout.buffer.write(bytes.fromhex('" + out.toHex() + "'))\n"
                            "sys.stderr.buffer.write(bytes.fromhex('" + err.toHex() + "'))\n"
                            "sys.exit(" + QByteArray::number(exitCode) + ")\n";
    writeFile(path, body);
}

inline QStringList fakeScriptArguments(const QString& path) {
    const QByteArray a = readFile(path + QStringLiteral(".args"));
    return a.isNull() ? QStringList() : QString::fromUtf8(a).split(QLatin1Char('\n'));
}

} // namespace vellor::test
