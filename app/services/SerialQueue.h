#pragma once
// One-at-a-time turns for coroutines on the main thread: an operation awaits
// its turn, keeps the returned Turn while it works, and the next waiter (in
// request order) starts when the Turn is dropped. Waiters resume from the
// event loop, never from inside release.
//
//     QCoro::Task<> Service::operation() {
//         auto turn = co_await queue.acquire();
//         ...   // no other operation of this queue runs meanwhile
//     }
#include <QCoreApplication>

#include <coroutine>
#include <deque>
#include <utility>

namespace vellor {

class SerialQueue {
public:
    class Turn {
    public:
        Turn() = default;
        explicit Turn(SerialQueue* queue) : queue_(queue) {}
        Turn(Turn&& other) noexcept : queue_(std::exchange(other.queue_, nullptr)) {}
        Turn& operator=(Turn&& other) noexcept {
            if (this != &other) {
                reset();
                queue_ = std::exchange(other.queue_, nullptr);
            }
            return *this;
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn() { reset(); }
        void reset() {
            if (queue_) std::exchange(queue_, nullptr)->release();
        }

    private:
        SerialQueue* queue_ = nullptr;
    };

    class Awaiter {
    public:
        explicit Awaiter(SerialQueue& queue) : queue_(queue) {}
        bool await_ready() noexcept {
            if (queue_.busy_) return false;
            queue_.busy_ = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> handle) { queue_.waiters_.push_back(handle); }
        Turn await_resume() noexcept { return Turn(&queue_); }

    private:
        SerialQueue& queue_;
    };

    Awaiter acquire() { return Awaiter(*this); }
    bool isBusy() const { return busy_; }
    std::size_t waiting() const { return waiters_.size(); }

private:
    void release() {
        if (waiters_.empty()) {
            busy_ = false;
            return;
        }
        // The turn passes straight to the next waiter (busy_ stays true).
        const std::coroutine_handle<> next = waiters_.front();
        waiters_.pop_front();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
    }

    bool busy_ = false;
    std::deque<std::coroutine_handle<>> waiters_;
};

} // namespace vellor
