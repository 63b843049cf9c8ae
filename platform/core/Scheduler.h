#pragma once
// Timers behind one interface, so tests drive time by hand.
// QtScheduler runs tasks on the thread that owns it (the main thread) through
// QTimer; ManualScheduler runs them when a test advances its clock.
// A task given a context object does nothing once that object is destroyed.
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace vellor {

class Scheduler {
public:
    using TaskId = quint64;
    using Duration = std::chrono::microseconds;

    virtual ~Scheduler() = default;
    // Runs fn once after delay (0: on the next turn of the loop / next advance).
    virtual TaskId after(Duration delay, std::function<void()> fn, QObject* context = nullptr) = 0;
    // Runs fn every interval until cancelled (first run after one interval).
    virtual TaskId every(Duration interval, std::function<void()> fn, QObject* context = nullptr) = 0;
    virtual void cancel(TaskId id) = 0;
    // Monotonic time of this scheduler.
    virtual Duration now() const = 0;
    double nowSeconds() const { return std::chrono::duration<double>(now()).count(); }

    static Duration seconds(double s) {
        return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
    }
};

// The process-wide real scheduler (created on first use; main thread only).
Scheduler& realScheduler();

class QtScheduler final : public QObject, public Scheduler {
    Q_OBJECT
public:
    explicit QtScheduler(QObject* parent = nullptr);
    ~QtScheduler() override;
    TaskId after(Duration delay, std::function<void()> fn, QObject* context = nullptr) override;
    TaskId every(Duration interval, std::function<void()> fn, QObject* context = nullptr) override;
    void cancel(TaskId id) override;
    Duration now() const override;

private:
    TaskId start(Duration d, bool repeat, std::function<void()> fn, QObject* context);
    TaskId next_ = 1;
    std::map<TaskId, QTimer*> timers_;
};

class ManualScheduler final : public Scheduler {
public:
    TaskId after(Duration delay, std::function<void()> fn, QObject* context = nullptr) override;
    TaskId every(Duration interval, std::function<void()> fn, QObject* context = nullptr) override;
    void cancel(TaskId id) override;
    Duration now() const override { return now_; }

    // Moves the clock forward, running every task that falls due on the way,
    // in time order (tasks scheduled by tasks run too when they fall inside).
    void advance(Duration d);
    void advanceSeconds(double s) { advance(seconds(s)); }
    // Runs tasks due now (delay 0) without moving the clock.
    void runDue() { advance(Duration::zero()); }
    size_t pendingCount() const { return tasks_.size(); }

private:
    struct Task {
        Duration due;
        Duration interval; // zero: once
        std::function<void()> fn;
        QPointer<QObject> context;
        bool hasContext = false;
        quint64 order;
    };
    TaskId next_ = 1;
    quint64 order_ = 0;
    Duration now_{0};
    std::map<TaskId, Task> tasks_;
};

} // namespace vellor
