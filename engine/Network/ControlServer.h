#pragma once
// The remote-control server: a WebSocket server on one TCP port, listening on
// all interfaces, through which remote controllers (phones, tablets, foot
// controller bridges) drive the engine and follow its state.
//
// Every message a controller sends is one ControlCommand in JSON. The server
// decodes and logs it and hands it to `onCommand` on a later turn of the
// event loop; it never answers a command itself. In the other direction the
// engine pushes its EngineStatus to every connected controller with
// broadcast(). The server knows nothing of songs or transport.
//
// Protection against hostile peers:
//  - a browser upgrade whose Origin is not this machine (loopback or one of
//    its own addresses) is refused, so a web page cannot drive the transport
//    through the user's browser; upgrades without an Origin (native
//    controllers) are accepted;
//  - a message larger than maxMessageBytes closes its connection, and so
//    does (with code 1002) a frame that is not masked;
//  - a handshake that does not complete within handshakeTimeout is dropped,
//    and connections still waiting for theirs never count against the cap
//    (past maxWaiting of them, the oldest is dropped for a newer one);
//  - at most maxControllers are served at once, and at most
//    maxPerAddress() from one address (loopback included), so that one host
//    holding idle connections cannot keep the others out: one more is
//    answered "503 Service Unavailable" at its handshake, and the served ones
//    notice nothing;
//  - a controller that lets more than maxUnsentBytes pile up unsent (it
//    stopped reading) is closed with code 1008;
//  - each controller's messages wait in a queue of their own (at most
//    inboxMessages of them, inboxBytes bytes): while it is full, that
//    controller's socket is not read and TCP slows it; the queues are
//    handled in turn, a few milliseconds per turn of the event loop, so one
//    controller's burst never holds the others' commands, the screen and
//    the phones (PeerInbox);
//  - what a controller's messages make the program log goes through a
//    RepeatLog of its own: a line that repeats (the same command, an
//    undecodable message) is written once and then counted, a few lines a
//    second at most;
//  - an accept that fails (no descriptors left) is logged and tried again
//    after acceptRetry.
// An idle controller that completed its handshake stays connected: it may
// only be listening to status messages.
//
// Everything runs on the thread that owns the server (the main thread), so
// the connection table needs no lock.
#include "engine/Models/EngineStatus.h"
#include "engine/Network/ControlProtocol.h"
#include "platform/core/AddressCounts.h"
#include "platform/core/Pacing.h"
#include "platform/core/PeerInbox.h"
#include "platform/core/PendingConnections.h"
#include "platform/core/Scheduler.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class QTcpSocket;
class QWebSocket;
class QWebSocketServer;
class QWebSocketCorsAuthenticator;

namespace vellor {

class ControlServer : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 defaultPort = 8765;
    static constexpr qint64 maxMessageBytes = 8 * 1024;
    static constexpr std::chrono::milliseconds handshakeTimeout{5000};
    // Connections waiting for their handshake; past this the oldest waiting
    // one is closed. They never count against maxControllers.
    static constexpr int maxWaiting = 256;
    static constexpr int maxControllers = 32;
    // Controllers served at once from one address, unless set otherwise.
    static constexpr int defaultMaxPerAddress = 4;
    static constexpr qint64 maxUnsentBytes = 1024 * 1024;
    static constexpr std::chrono::milliseconds acceptRetry{1000};
    // One controller's messages waiting to be handled; past either, its
    // socket is not read until half of them are.
    static constexpr int inboxMessages = 64;
    static constexpr qint64 inboxBytes = 64 * 1024;

    // The control port: VELLOR_CONTROL_PORT when it holds a port number
    // (0 asks the system for a free port), otherwise `fallback`.
    static quint16 portFromEnvironment(quint16 fallback = defaultPort);

    // Whether a WebSocket upgrade with this Origin header value is accepted:
    // an empty Origin (native controllers), or an http(s) origin whose host
    // is "localhost", a loopback address or one of this machine's addresses.
    static bool isOriginAllowed(const QString& origin);

    // `logClock` times the counting of repeated log lines (realScheduler()
    // when null).
    explicit ControlServer(quint16 port, QObject* parent = nullptr, Scheduler* logClock = nullptr);
    ~ControlServer() override;

    // Listens on all interfaces. A port that cannot be bound is a listener
    // failure: logged, and isRunning() stays false.
    void start();
    // Closes the listener and every connection and empties the table.
    void stop();

    bool isRunning() const { return running_; }
    // The listening port. When 0 was asked, the port the system chose at the
    // first successful start (a later start listens on it again).
    quint16 port() const { return port_; }
    int connectionCount() const { return static_cast<int>(connections_.size()); }
    // The cap per address (0: none); tests that open many controllers from
    // one host raise it.
    int maxPerAddress() const { return maxPerAddress_; }
    void setMaxPerAddress(int cap) { maxPerAddress_ = cap; }

    // The controllers' messages waiting to be handled (and the most one
    // controller had waiting at once).
    const PeerInbox<QString>& inbox() const { return inbox_; }

    // Sends the status, as compact JSON, to every connection in the table.
    // A record that cannot be encoded is not sent.
    void broadcast(const EngineStatus& status);
    void broadcastMessage(const ServerMessage& message);

    // Called on the owner's thread from the event loop (never from within a
    // socket's read), in the order the messages came.
    std::function<void(const ControlCommand&)> onCommand;
    std::function<void()> onControllerConnected;

private:
    void acceptTcp();
    void readHandshake(QTcpSocket* socket);
    void handleNewConnections();
    void handleOrigin(QWebSocketCorsAuthenticator* auth);
    // Takes a message in: it waits in its controller's queue, handled in order.
    void processMessage(const QString& id, const QByteArray& bytes);
    void handleMessage(const QString& id, const QByteArray& bytes);
    void dropConnection(const QString& id, QWebSocket* socket);
    void sendToAll(const QString& text);
    void sendText(const QString& id, QWebSocket* socket, const QString& text);
    // Why a new controller from `address` cannot be served now; empty when it can.
    QString refusal(const QString& address) const;
    // Takes the connection out of the table (and its address's count).
    void forget(const QString& id);

    GatedTcpServer* tcp_;      // the listener; upgrades are handed to server_
    QWebSocketServer* server_; // the WebSocket handshake and framing
    QHash<QString, QWebSocket*> connections_;
    QHash<QString, QString> addressOf_; // connection id -> AddressCounts key
    AddressCounts perAddress_;
    int maxPerAddress_ = defaultMaxPerAddress;
    PendingConnections pending_{maxWaiting, handshakeTimeout};
    HandedOver handedOver_; // connections in their upgrade
    quint16 port_;
    Scheduler& logClock_;
    bool running_ = false;
    // A slider moved on a controller sends a command per step: its line is
    // written once, with the value it stops at.
    SettledLog commandLog_{"ControlServer"};
    // The last message that was no command, and why.
    struct {
        QByteArray bytes;
        std::string why;
    } undecodable_;
    // Messages read and not handled yet, each controller's in its own queue.
    PeerInbox<QString> inbox_;
};

} // namespace vellor
