#pragma once
// Shared by the separation tests: awaiting a service task from a test, and
// telling whether a process is gone.
#include "tests/support/TestSupport.h"

#include <QCoroTask>
#include <QFile>

#include <csignal>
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

} // namespace vellor::test
