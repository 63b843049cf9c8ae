#pragma once
// What the peers of a server send, waiting to be handled on the owner's
// thread. Each peer's messages wait in a bounded queue of its own, and the
// queues are served in turn, a few milliseconds per turn of the event loop:
//  - a peer whose queue holds Limits::messages messages or Limits::bytes
//    bytes has its socket's reading paused (GatedSocket): what it sends next
//    waits in the system's buffers and TCP slows it. Reading resumes once
//    half its queue is handled. So a peer holds at most its queue (and one
//    message past it) and what its socket holds, however much it sends, and
//    that memory comes back as soon as its flood is handled;
//  - the queues are served one message each in turn, so one peer's burst
//    makes another's message wait at most one round behind it;
//  - a turn handles messages for Limits::slice (and at most
//    Limits::mostPerTurn of them), then lets the event loop serve
//    everything else (sockets, timers, the screen) before it goes on;
//  - what handling a peer's message logs goes through that peer's RepeatLog,
//    so no peer's traffic writes more than a few lines a second.
// Messages of one peer are handled in the order they came. Main thread (the
// owner's); the handler may add and remove peers, or clear the inbox.
#include "platform/core/GatedSocket.h"
#include "platform/core/RepeatLog.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace vellor {

template <class Key>
class PeerInbox {
public:
    struct Limits {
        int messages = 64;
        qint64 bytes = 64 * 1024;
        std::chrono::milliseconds slice{4};
        int mostPerTurn = 512;
    };
    using Handler = std::function<void(const Key&, const QByteArray&)>;

    // Turns run as calls to `owner` from its event loop (none once it is gone).
    PeerInbox(QObject* owner, Limits limits, Handler handler)
        : owner_(owner), limits_(limits), handler_(std::move(handler)) {}
    PeerInbox(const PeerInbox&) = delete;
    PeerInbox& operator=(const PeerInbox&) = delete;

    // A new peer, read through `socket` (paused while its queue is full),
    // its lines logged through `log`.
    void add(const Key& key, GatedSocket* socket, std::shared_ptr<RepeatLog> log) {
        Peer& p = peers_[key];
        p.socket = socket;
        p.log = std::move(log);
    }

    // What the peer sent and was not handled yet is dropped.
    void remove(const Key& key) { peers_.erase(key); }

    void clear() {
        peers_.clear();
        ready_.clear();
    }

    // Queues a message of the peer, in its order; pauses the peer's reading
    // when its queue is full. A peer not added is ignored.
    void push(const Key& key, QByteArray message) {
        const auto it = peers_.find(key);
        if (it == peers_.end()) return;
        Peer& p = it->second;
        if (p.queue.empty()) ready_.push_back(key);
        p.bytes += message.size();
        p.queue.push_back(std::move(message));
        peakMessages_ = std::max(peakMessages_, static_cast<int>(p.queue.size()));
        peakBytes_ = std::max(peakBytes_, p.bytes);
        if (p.socket && (static_cast<int>(p.queue.size()) >= limits_.messages || p.bytes >= limits_.bytes))
            p.socket->pauseReading();
        if (std::exchange(due_, true)) return;
        QTimer::singleShot(0, owner_, [this] { turn(); });
    }

    // What waits now, over every peer.
    int waitingMessages() const {
        int n = 0;
        for (const auto& [key, p] : peers_) n += static_cast<int>(p.queue.size());
        return n;
    }
    qint64 waitingBytes() const {
        qint64 n = 0;
        for (const auto& [key, p] : peers_) n += p.bytes;
        return n;
    }
    // The most one peer ever had waiting at once.
    int peakMessages() const { return peakMessages_; }
    qint64 peakBytes() const { return peakBytes_; }

private:
    struct Peer {
        std::deque<QByteArray> queue;
        qint64 bytes = 0;
        QPointer<GatedSocket> socket;
        std::shared_ptr<RepeatLog> log;
    };

    void turn() {
        QElapsedTimer spent;
        spent.start();
        int handled = 0;
        while (!ready_.empty() && handled < limits_.mostPerTurn && spent.elapsed() < limits_.slice.count()) {
            const Key key = std::move(ready_.front());
            ready_.pop_front();
            const auto it = peers_.find(key);
            if (it == peers_.end() || it->second.queue.empty()) continue; // gone since
            Peer& p = it->second;
            QByteArray message = std::move(p.queue.front());
            p.queue.pop_front();
            p.bytes -= message.size();
            if (!p.queue.empty()) ready_.push_back(key); // its next one after the others'
            if (p.socket && p.socket->isReadingPaused() && static_cast<int>(p.queue.size()) <= limits_.messages / 2 &&
                p.bytes <= limits_.bytes / 2)
                p.socket->resumeReading();
            // Kept alive through the handler, which may remove the peer.
            const std::shared_ptr<RepeatLog> log = p.log;
            ++handled;
            if (log) {
                RepeatLog::Scope scope(*log);
                handler_(key, message);
            } else {
                handler_(key, message);
            }
        }
        due_ = !ready_.empty();
        // The rest after what else waits: sockets, timers, the screen.
        if (due_) QTimer::singleShot(0, owner_, [this] { turn(); });
    }

    QObject* owner_;
    Limits limits_;
    Handler handler_;
    std::map<Key, Peer> peers_;
    std::deque<Key> ready_; // peers with messages waiting, in serving order
    bool due_ = false;      // a turn is posted
    int peakMessages_ = 0;
    qint64 peakBytes_ = 0;
};

} // namespace vellor
