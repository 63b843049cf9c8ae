/*
 * Raises the scheduling of a thread given by its kernel id and pins memory ranges. raiseThread()
 * picks a ladder by role: real-time first for the two render roles, then a negative nice level for
 * those other than Render. Each rung asks the kernel directly and turns to RealtimeKit over the
 * system bus only when that is refused. A rung that fails returns an empty string, which is what
 * sends raiseThread() on to the next one.
 */
#include "platform/audio/ThreadPriority.h"

#include "platform/core/Log.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>

#include <mutex>
#include <set>
#include <string>

#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vellor::audio {

namespace {

constexpr const char* kTag = "AudioThreads";
// Real-time priority of the render thread: low among real-time threads, so
// the system's own (interrupt threads, the sound server) stay above it.
constexpr int kRenderPriority = 10;
// Nice level of the threads that work ahead of the render.
constexpr int kAheadNice = -10;

const QString kRtkitService = QStringLiteral("org.freedesktop.RealtimeKit1");
const QString kRtkitPath = QStringLiteral("/org/freedesktop/RealtimeKit1");

// QtDBus needs the application object, so that is tested before the bus is touched.
bool haveSystemBus() {
    return QCoreApplication::instance() != nullptr && QDBusConnection::systemBus().isConnected();
}

std::optional<qlonglong> rtkitProperty(const char* name) {
    QDBusInterface props(kRtkitService, kRtkitPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                         QDBusConnection::systemBus());
    if (!props.isValid()) return std::nullopt;
    props.setTimeout(500);
    QDBusReply<QDBusVariant> r = props.call(QStringLiteral("Get"), kRtkitService, QString::fromLatin1(name));
    if (!r.isValid()) return std::nullopt;
    bool ok = false;
    const qlonglong v = r.value().variant().toLongLong(&ok);
    return ok ? std::optional<qlonglong>(v) : std::nullopt;
}

// D-Bus matches argument types exactly: the thread id goes as an unsigned 64-bit number, and
// `level` must already hold the method's own type, quint32 for real-time and qint32 for nice.
bool rtkitCall(const char* method, pid_t tid, const QVariant& level) {
    QDBusInterface rtkit(kRtkitService, kRtkitPath, kRtkitService, QDBusConnection::systemBus());
    if (!rtkit.isValid()) return false;
    rtkit.setTimeout(500);
    const QDBusMessage r = rtkit.call(QString::fromLatin1(method), QVariant::fromValue(static_cast<qulonglong>(tid)), level);
    return r.type() == QDBusMessage::ReplyMessage;
}

// Real-time scheduling `below` steps under the render thread's priority.
QString realtime(pid_t tid, int below) {
    // With SCHED_RESET_ON_FORK, threads that the raised thread creates start at normal scheduling
    // instead of inheriting real-time.
    sched_param p{};
    p.sched_priority = kRenderPriority - below;
    if (sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &p) == 0)
        return QStringLiteral("SCHED_FIFO %1").arg(p.sched_priority);
    if (!haveSystemBus()) return {};
    // RealtimeKit hands out real-time scheduling only to processes that cap
    // their real-time run time (a runaway thread is then stopped).
    const auto maxPriority = rtkitProperty("MaxRealtimePriority");
    const auto maxRunTime = rtkitProperty("RTTimeUSecMax");
    if (!maxPriority || !maxRunTime || *maxPriority < 1) return {};
    rlimit lim{};
    if (getrlimit(RLIMIT_RTTIME, &lim) == 0 &&
        (lim.rlim_max == RLIM_INFINITY || lim.rlim_max > static_cast<rlim_t>(*maxRunTime))) {
        // The limit covers the whole process, and without privileges a lowered hard limit can't be
        // raised again. A hard limit already at or below the service's maximum is left alone.
        lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(*maxRunTime);
        if (setrlimit(RLIMIT_RTTIME, &lim) != 0) return {};
    }
    // The cap comes before the step down, so a helper stays below the render thread. With a
    // maximum of 5, render gets 5 and a helper 4; with a maximum of 1, a helper gets 0 and falls
    // back to nice.
    const int prio = static_cast<int>(std::min<qlonglong>(kRenderPriority, *maxPriority)) - below;
    if (prio < 1) return {};
    if (!rtkitCall("MakeThreadRealtime", tid, QVariant::fromValue(static_cast<quint32>(prio)))) return {};
    return QStringLiteral("SCHED_FIFO %1 (RealtimeKit)").arg(prio);
}

QString aboveNormal(pid_t tid) {
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kAheadNice) == 0) return QStringLiteral("nice %1").arg(kAheadNice);
    if (!haveSystemBus()) return {};
    const auto minNice = rtkitProperty("MinNiceLevel");
    if (!minNice || *minNice >= 0) return {};
    // The less negative level wins: a minimum of -15 gives -10, a minimum of -5 gives -5.
    const int nice = static_cast<int>(std::max<qlonglong>(kAheadNice, *minNice));
    if (!rtkitCall("MakeThreadHighPriority", tid, QVariant::fromValue(static_cast<qint32>(nice)))) return {};
    return QStringLiteral("nice %1 (RealtimeKit)").arg(nice);
}

} // namespace

pid_t currentThreadId() noexcept { return static_cast<pid_t>(syscall(SYS_gettid)); }

QString raiseThread(pid_t tid, ThreadRole role, const char* what) {
    QString got;
    // The kernel calls take id 0 as the calling thread, so only a real id gets through.
    if (tid > 0) {
        if (role == ThreadRole::Render) got = realtime(tid, 0);
        if (role == ThreadRole::RenderHelper) got = realtime(tid, 1);
        if (got.isEmpty() && role != ThreadRole::Render) got = aboveNormal(tid);
    }
    if (got.isEmpty()) got = QStringLiteral("normal priority");
    static std::mutex mutex;
    static std::set<std::string> logged;
    bool first = false;
    {
        std::lock_guard lock(mutex);
        first = logged.insert(what).second;
    }
    if (first) log(kTag, QStringLiteral("%1 thread: %2").arg(QString::fromLatin1(what), got));
    return got;
}

// Locks work on whole pages and don't nest: unlocking one range also unlocks a page it shares with
// another. Zero bytes counts as not locked.
bool lockMemory(const void* address, std::size_t bytes) noexcept { return bytes > 0 && mlock(address, bytes) == 0; }

void unlockMemory(const void* address, std::size_t bytes) noexcept {
    if (bytes > 0) munlock(address, bytes);
}

} // namespace vellor::audio
