#pragma once
// File work off the main thread, awaited from a coroutine:
//     const Status copied = co_await onWorker([from, to] { return copyFile(from, to); });
// The function runs on Qt's global thread pool; the coroutine resumes on the
// thread that awaited (the main thread). Capture values only, never `this`:
// the function must not touch main-thread objects.
#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>
#include <type_traits>
#include <utility>

namespace vellor {

template <class F>
auto onWorker(F fn) -> QCoro::Task<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    // Named futures, not temporaries inside the co_await expressions: g++ 12
    // mishandles the lifetime of such temporaries.
    if constexpr (std::is_void_v<R>) {
        QFuture<void> future = QtConcurrent::run(std::move(fn));
        co_await future;
    } else {
        // Wrapped so that results without a default value (Result<T>) pass too.
        QFuture<std::optional<R>> future =
            QtConcurrent::run([fn = std::move(fn)]() mutable { return std::optional<R>(fn()); });
        std::optional<R> r = co_await future;
        co_return std::move(*r);
    }
}

} // namespace vellor
