/*
 * Keeps the runner in the coroutine's own frame, so it lives until the awaited result is returned.
 */
#include "app/services/ProcessAwait.h"

#include <memory>

namespace vellor {

QCoro::Task<ProcessResult> runProcessAsync(ProcessRequest request, Scheduler& scheduler) {
    auto runner = std::make_unique<ProcessRunner>(std::move(request), scheduler);
    co_return co_await awaitProcess(*runner);
}

} // namespace vellor
