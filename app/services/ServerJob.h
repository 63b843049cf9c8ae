#pragma once
// The pieces every analysis-server job shares (stem separation, page
// download): the job id a submission hands back, the addresses made from it,
// polling the job's status on the Scheduler, and unpacking the archive the
// job produced with the archive checks.
//
//     const auto id = serverjob::jobIdOf(reply.body);         // checked id
//     const auto url = serverjob::jobUrl(base, "/status/", *id);
//     co_await serverjob::pollJob(*url, options, [&](const serverjob::PollCycle& c) { ... });
//     co_await serverjob::unpackWavStems(archive, freshFolder);
//
// Main thread only.
#include "app/services/StemInstall.h"
#include "platform/core/Result.h"
#include "platform/core/Scheduler.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QCoreApplication>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vellor {

// co_await sleepOn(scheduler, delay): resumes from the event loop once the
// scheduler's time has moved on by delay (a ManualScheduler in tests).
class SchedulerSleep {
public:
    SchedulerSleep(Scheduler& scheduler, Scheduler::Duration delay) : scheduler_(scheduler), delay_(delay) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        scheduler_.after(delay_, [handle] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        });
    }
    void await_resume() const noexcept {}

private:
    Scheduler& scheduler_;
    Scheduler::Duration delay_;
};
inline SchedulerSleep sleepOn(Scheduler& scheduler, Scheduler::Duration delay) { return {scheduler, delay}; }

namespace serverjob {

// Job ids go into request paths and file names: 1 to 128 of A-Z, a-z, 0-9,
// "_" and "-".
bool isValidJobId(const QString& id);

// The "job_id" of a submission reply: the body must be a JSON object whose
// "job_id" is a string (a number is not taken). Whether the id is valid is
// the caller's check.
std::optional<QString> jobIdOf(const QByteArray& body);

// A server address from text: http or https with a host; nothing otherwise.
std::optional<QUrl> serverUrl(const QString& text);
// base + route + jobId (route such as "/status/"); nothing when the id is
// not valid or the address is not.
std::optional<QUrl> jobUrl(const QString& base, const QString& route, const QString& jobId);

struct PollOptions {
    Scheduler::Duration interval;
    Scheduler::Duration limit; // since the start, checked at the top of each cycle
    std::chrono::milliseconds requestTimeout{30000};
    Scheduler* scheduler = nullptr; // null: the real one
};

// One status reply that is a JSON object with a string "status".
struct PollCycle {
    const nlohmann::json& reply;
    QString status;
    double elapsed; // seconds since the start, at the top of this cycle
    double now;     // seconds since the start, when the reply arrived
};
enum class PollNext { again, stop };

struct PollFailure {
    enum class Kind { timedOut, transport };
    Kind kind;
    QString text; // transport: why the request failed
};

// Cycles until onStatus says stop: elapsed above the limit fails with
// timedOut; wait one interval; GET statusUrl (a request that fails ends the
// polling, no retry); a reply that is not a JSON object with a string
// "status" is skipped; else onStatus decides.
QCoro::Task<Result<void, PollFailure>> pollJob(QUrl statusUrl, PollOptions options,
                                               std::function<PollNext(const PollCycle&)> onStatus);

struct ArchiveLimits {
    std::size_t maxEntries = 1000;
    std::uint64_t maxBytes = std::uint64_t(4) << 30; // and never more than the free space
};

// Lists the archive, refuses absolute names, "..", symlinks, special files
// and more than the limits, unpacks it into `folder` (fresh and private),
// refuses links or special files found there, and returns the top-level
// files named "<plain name>.wav" (lower-case extension). A damaged archive, a
// refused one and one without such a file fail with the reason.
QCoro::Task<Result<std::vector<StemSource>, QString>> unpackWavStems(QString archive, QString folder,
                                                                     ArchiveLimits limits = {},
                                                                     Scheduler* scheduler = nullptr);

} // namespace serverjob
} // namespace vellor
