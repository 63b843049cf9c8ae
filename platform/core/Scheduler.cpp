/*
 * Runs callbacks later or repeatedly, on QTimer or on a clock moved by hand. Both schedulers keep
 * their tasks in a map by id, and cancel takes the entry out. QtScheduler sends after and every
 * through start, one timer per task, and lets the event loop fire them; ManualScheduler only
 * stores tasks, and advance picks them out by due time, then by order of scheduling.
 */
#include "platform/core/Scheduler.h"

#include <QElapsedTimer>
#include <QTimer>

namespace vellor {

Scheduler& realScheduler() {
    // Allocated once and not deleted, so its destructor does not run at exit.
    static QtScheduler* s = new QtScheduler();
    return *s;
}

QtScheduler::QtScheduler(QObject* parent) : QObject(parent) {}
QtScheduler::~QtScheduler() {
    for (auto& [id, t] : timers_) delete t;
}

Scheduler::TaskId QtScheduler::start(Duration d, bool repeat, std::function<void()> fn, QObject* context) {
    const TaskId id = next_++;
    auto* timer = new QTimer(this);
    timer->setSingleShot(!repeat);
    timer->setTimerType(Qt::PreciseTimer);
    // Adding half a millisecond before the truncating cast rounds to the nearest one: 1400 µs
    // gives 1 ms, 1500 µs gives 2 ms.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d + std::chrono::microseconds(500));
    timer->setInterval(static_cast<int>(std::max<long long>(0, ms.count())));
    QPointer<QObject> ctx(context);
    // Kept apart from ctx, which is null both when no context was given and when the context has
    // been destroyed.
    const bool hasContext = context != nullptr;
    connect(timer, &QTimer::timeout, this, [this, id, repeat, fn = std::move(fn), ctx, hasContext]() {
        if (hasContext && !ctx) {
            cancel(id);
            return;
        }
        // A one-shot task leaves the map before fn runs, so fn may cancel its own id without
        // effect. The timer is still emitting its signal here, hence deleteLater.
        if (!repeat) {
            auto it = timers_.find(id);
            if (it != timers_.end()) {
                it->second->deleteLater();
                timers_.erase(it);
            }
        }
        fn();
    });
    timers_[id] = timer;
    timer->start();
    return id;
}

Scheduler::TaskId QtScheduler::after(Duration delay, std::function<void()> fn, QObject* context) {
    return start(delay, false, std::move(fn), context);
}

Scheduler::TaskId QtScheduler::every(Duration interval, std::function<void()> fn, QObject* context) {
    return start(interval, true, std::move(fn), context);
}

void QtScheduler::cancel(TaskId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second->stop();
    it->second->deleteLater();
    timers_.erase(it);
}

Scheduler::Duration QtScheduler::now() const {
    // One clock for the process, started by the first call to now, so times count from there.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return std::chrono::duration_cast<Duration>(std::chrono::nanoseconds(clock.nsecsElapsed()));
}

Scheduler::TaskId ManualScheduler::after(Duration delay, std::function<void()> fn, QObject* context) {
    const TaskId id = next_++;
    tasks_[id] = Task{now_ + std::max(delay, Duration::zero()), Duration::zero(), std::move(fn), QPointer<QObject>(context),
                      context != nullptr, order_++};
    return id;
}

Scheduler::TaskId ManualScheduler::every(Duration interval, std::function<void()> fn, QObject* context) {
    const TaskId id = next_++;
    // At least 1 µs, because advance takes an interval of zero to mean a task that runs once.
    const Duration iv = std::max(interval, Duration(1));
    tasks_[id] = Task{now_ + iv, iv, std::move(fn), QPointer<QObject>(context), context != nullptr, order_++};
    return id;
}

void ManualScheduler::cancel(TaskId id) { tasks_.erase(id); }

void ManualScheduler::advance(Duration d) {
    const Duration target = now_ + std::max(d, Duration::zero());
    for (;;) {
        auto best = tasks_.end();
        // Searched afresh for each run, since fn may have added or cancelled tasks.
        for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
            if (it->second.due > target) continue;
            if (best == tasks_.end() || it->second.due < best->second.due ||
                (it->second.due == best->second.due && it->second.order < best->second.order))
                best = it;
        }
        if (best == tasks_.end()) break;
        const TaskId id = best->first;
        Task& t = best->second;
        // The clock stands at the task's due time while fn runs: a 3 s repeating task started at 0
        // sees 3, 6 and 9 s during an advance of 10 s.
        if (t.due > now_) now_ = t.due;
        if (t.hasContext && !t.context) {
            tasks_.erase(best);
            continue;
        }
        // Copied before the call: fn may cancel its own id, which destroys the Task that t refers
        // to.
        std::function<void()> fn = t.fn;
        if (t.interval > Duration::zero()) {
            t.due += t.interval;
            t.order = order_++;
        } else {
            tasks_.erase(best);
        }
        fn();
        (void)id;
    }
    now_ = target;
}

} // namespace vellor
