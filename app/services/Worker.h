#pragma once
// File work off the main thread, awaited from a coroutine:
//     const Status copied = co_await onWorker([from, to] { return copyFile(from, to); });
// The function runs on Qt's global thread pool; the coroutine resumes on the
// thread that awaited (the main thread), always on a later turn of its event
// loop: never inside the call that started the work, however quickly the
// worker finished. Capture values only, never `this`: the function must not
// touch main-thread objects.
#include <QCoroTask>
#include <QFuture>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <coroutine>
#include <optional>
#include <type_traits>
#include <utility>

namespace vellor {

namespace detail {

// Waits for a future through a watcher, whose signal comes by the event loop
// even when the future had finished before the wait began. (QCoro's own
// awaiter resumes at once then, so whether a result arrived inside the
// starting call depended on the worker's speed.)
template <class T>
class NextTurnAfter {
public:
    explicit NextTurnAfter(QFuture<T> future) : future_(std::move(future)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        auto* watcher = new QFutureWatcher<T>;
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, waiting] {
            watcher->deleteLater();
            waiting.resume();
        });
        watcher->setFuture(future_);
    }
    void await_resume() const noexcept {}

private:
    QFuture<T> future_;
};

} // namespace detail

template <class F>
auto onWorker(F fn) -> QCoro::Task<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    // Named futures and awaiters, not temporaries inside the co_await
    // expressions: g++ 12 mishandles the lifetime of such temporaries.
    if constexpr (std::is_void_v<R>) {
        QFuture<void> future = QtConcurrent::run(std::move(fn));
        detail::NextTurnAfter<void> done(future);
        co_await done;
    } else {
        // Wrapped so that results without a default value (Result<T>) pass too.
        QFuture<std::optional<R>> future =
            QtConcurrent::run([fn = std::move(fn)]() mutable { return std::optional<R>(fn()); });
        detail::NextTurnAfter<std::optional<R>> done(future);
        co_await done;
        std::optional<R> r = future.takeResult();
        co_return std::move(*r);
    }
}

} // namespace vellor
