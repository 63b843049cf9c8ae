#pragma once
// A TCP connection whose reading its owner can hold, so that a peer that
// sends faster than its messages are handled is slowed by TCP itself instead
// of filling the program's memory.
//
// While reading is paused:
//  - its readers (the WebSocket library that reads frames from it) see
//    nothing available, so they take no more messages out of what it holds;
//  - the socket reads nothing more from the system once it holds a byte, so
//    what the peer sends waits in the system's receive buffer (kept small,
//    kReceiveBuffer), the peer's window closes and its sends wait.
// resumeReading() hands what it holds to its readers on the next turn of the
// event loop and reads from the system again. So one connection holds at
// most about one receive buffer's worth unread, however much the peer sends.
//
// Reading is held the same way, whatever its owner asked, while more than
// kMostUnsent bytes wait to be sent to the peer: a peer that sends what the
// WebSocket library answers by itself (a ping gets a pong) and never reads
// the answers cannot pile them up in the program's memory. Reading goes on
// once half of that has gone out.
//
// A paused socket notices that the peer went away once it reads again.
// GatedTcpServer is a QTcpServer whose pending connections are GatedSockets.
// Main thread (the socket's).
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <vector>

namespace vellor {

class GatedSocket : public QTcpSocket {
    Q_OBJECT
public:
    // The system's receive buffer asked for each connection.
    static constexpr int kReceiveBuffer = 64 * 1024;
    // Unsent bytes past which nothing more is read from the peer.
    static constexpr qint64 kMostUnsent = 256 * 1024;

    explicit GatedSocket(QObject* parent = nullptr);

    void pauseReading();
    void resumeReading();
    bool isReadingPaused() const { return paused_; }
    // Whether reading is held because the peer does not take what is sent.
    bool isBackedUp() const { return backedUp_; }

    // What its readers may take now: nothing while reading is held.
    qint64 bytesAvailable() const override;

protected:
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool held() const { return paused_ || backedUp_; }
    // Holds or lets go of reading after paused_ or backedUp_ changed.
    void applyHold(bool wasHeld);
    void sent();

    bool paused_ = false;
    bool backedUp_ = false;
};

// The GatedSockets a server handed to the WebSocket library for their
// upgrade, until the WebSocket made of each comes out (the library keeps the
// socket to itself): found again by the peer's address and port, which the
// WebSocket tells. Sockets that closed or went are let go on the way.
class HandedOver {
public:
    void add(QTcpSocket* socket);
    // The one whose peer is at `address` and `port` (no longer held), or null.
    GatedSocket* take(const QHostAddress& address, quint16 port);

private:
    void prune();
    std::vector<QPointer<GatedSocket>> sockets_;
};

class GatedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override;
};

} // namespace vellor
