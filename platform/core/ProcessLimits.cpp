/*
 * Lifts the process's soft descriptor limit to its hard limit, and on failure logs and carries on
 * with the limit it had.
 */
#include "platform/core/ProcessLimits.h"

#include "platform/core/Log.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vellor {

void raiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        log("Startup", std::string("⚠️ Could not read the open-file limit: ") + std::strerror(errno));
        return;
    }
    if (limit.rlim_cur >= limit.rlim_max) return;
    // Kept for the log line, because rlim_cur is overwritten before the call that may fail.
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        log("Startup", "⚠️ Could not raise the open-file limit above " + std::to_string(before) + ": " +
                           std::strerror(errno));
}

} // namespace vellor
