#pragma once
// Connections a server has accepted that have not yet sent their first
// request (an HTTP request or a WebSocket handshake). Each is aborted when it
// has not completed within its time-out, and when `limit` wait at once the
// oldest is aborted to make room for the new one: connections that only sit
// there never keep a real client out, and never count against a server's
// client cap. Main thread only.
#include "platform/core/Scheduler.h"

#include <QPointer>
#include <QTcpSocket>

#include <chrono>
#include <deque>

namespace vellor {

class PendingConnections {
public:
    PendingConnections(int limit, std::chrono::milliseconds timeout) : limit_(limit), timeout_(timeout) {}

    // Watches a new connection (aborting the oldest waiting one when the
    // limit is reached). Times out through `scheduler`.
    void add(QTcpSocket* socket, Scheduler& scheduler);
    // The connection completed its request (or was handled otherwise): no
    // longer watched.
    void settle(QTcpSocket* socket, Scheduler& scheduler);
    // Connections still waiting.
    int count() const;
    // Aborts every waiting connection.
    void abortAll();

private:
    struct Entry {
        QPointer<QTcpSocket> socket;
        Scheduler::TaskId timeout = 0;
    };
    void prune() const;

    int limit_;
    std::chrono::milliseconds timeout_;
    mutable std::deque<Entry> waiting_; // oldest first
};

} // namespace vellor
