#pragma once
// A WebSocket client by hand on 127.0.0.1, for tests of what a server does
// with frames a library client would never send.
#include <QByteArray>
#include <QTcpSocket>

namespace vellor::test {

// Writes a WebSocket upgrade request on a connected socket and waits for the
// answer's head; gives everything received by then (what came before the
// connection closed, when it did).
QByteArray upgradeAnswer(QTcpSocket& socket);

class RawWebSocket {
public:
    // Connects and upgrades; false when the server did not answer 101.
    bool open(quint16 port);
    // One text frame, masked with a fixed key or not masked at all.
    void sendText(const QByteArray& payload, bool masked);
    // Waits until the server has closed the connection; the status code of
    // the close frame it sent before, 0 when it sent none, -1 when the
    // connection stayed open.
    int closeCode();

private:
    QTcpSocket socket_;
    QByteArray received_; // after the upgrade answer
};

} // namespace vellor::test
