#pragma once
// Child processes from coroutines (QCoro tasks on the main thread).
//
// One-shot run:
//     QCoro::Task<> MyService::convert() {
//         ProcessRequest req{ffmpegPath, {"-i", in, out}};
//         req.timeout = std::chrono::minutes(30);
//         const ProcessResult r = co_await runProcessAsync(std::move(req), scheduler_);
//         if (!r.succeeded()) ... r.text() ...
//     }
//
// A run that can be cancelled or shows progress: own the runner, keep it alive
// until the await returns, and cancel() it from elsewhere:
//     auto runner = std::make_unique<ProcessRunner>(std::move(req), scheduler_);
//     current_ = runner.get();   // cancel() ends the await with End::cancelled
//     connect(runner.get(), &ProcessRunner::standardErrorReceived, this, ...);
//     const ProcessResult r = co_await awaitProcess(*runner);
//     current_ = nullptr;
//
// The coroutine always resumes from the event loop, never from inside a
// runner's signal, so it may destroy the runner right away.
#include "platform/core/ProcessRunner.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <coroutine>
#include <optional>

namespace vellor {

class ProcessAwaiter {
public:
    explicit ProcessAwaiter(ProcessRunner& runner) : runner_(&runner) {}

    bool await_ready() const noexcept { return runner_->isFinished(); }

    void await_suspend(std::coroutine_handle<> handle) {
        QObject::connect(
            runner_, &ProcessRunner::finished, QCoreApplication::instance(),
            [this, handle](const ProcessResult& result) {
                result_ = result;
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
            },
            Qt::SingleShotConnection);
        runner_->start();
    }

    ProcessResult await_resume() { return result_ ? std::move(*result_) : runner_->result(); }

private:
    ProcessRunner* runner_;
    std::optional<ProcessResult> result_;
};

// Starts the runner (unless it already was) and suspends until it finishes.
inline ProcessAwaiter awaitProcess(ProcessRunner& runner) { return ProcessAwaiter(runner); }

// Runs one request to its end and returns the result; never throws.
QCoro::Task<ProcessResult> runProcessAsync(ProcessRequest request, Scheduler& scheduler = realScheduler());

} // namespace vellor
