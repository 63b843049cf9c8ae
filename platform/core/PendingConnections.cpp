/*
 * Holds accepted sockets in a queue, oldest first, each paired with a scheduled abort. A new
 * connection evicts from the front when the queue is full, and settling one cancels its abort
 * before dropping it. Sockets deleted elsewhere turn into null pointers, which pruning clears
 * before the queue is counted.
 */
#include "platform/core/PendingConnections.h"

#include <algorithm>

namespace vellor {

void PendingConnections::prune() const {
    std::erase_if(waiting_, [](const Entry& e) { return !e.socket || e.socket->state() == QAbstractSocket::UnconnectedState; });
}

void PendingConnections::add(QTcpSocket* socket, Scheduler& scheduler) {
    prune();
    // A limit of 0 or less means no cap.
    while (limit_ > 0 && static_cast<int>(waiting_.size()) >= limit_) {
        Entry oldest = waiting_.front();
        waiting_.pop_front();
        scheduler.cancel(oldest.timeout);
        if (oldest.socket) oldest.socket->abort();
    }
    QPointer<QTcpSocket> guard(socket);
    const auto id = scheduler.after(
        timeout_,
        [this, guard] {
            if (!guard) return;
            std::erase_if(waiting_, [&](const Entry& e) { return e.socket == guard; });
            guard->abort();
        },
        socket);
    waiting_.push_back(Entry{guard, id});
}

void PendingConnections::settle(QTcpSocket* socket, Scheduler& scheduler) {
    const auto it = std::find_if(waiting_.begin(), waiting_.end(), [&](const Entry& e) { return e.socket == socket; });
    if (it == waiting_.end()) return;
    scheduler.cancel(it->timeout);
    waiting_.erase(it);
}

int PendingConnections::count() const {
    prune();
    return static_cast<int>(waiting_.size());
}

void PendingConnections::abortAll() {
    // The queue is emptied first, since abort() can emit signals whose handlers change it during
    // the loop.
    auto waiting = std::exchange(waiting_, {});
    for (const Entry& e : waiting)
        if (e.socket) e.socket->abort();
}

} // namespace vellor
