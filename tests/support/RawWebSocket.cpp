/*
 * Speaks just enough of the WebSocket protocol over a plain TCP socket to upgrade a connection,
 * send a hand-built text frame and read the server's close code. Opening has to succeed first: it
 * keeps whatever bytes arrived behind the upgrade answer, and the scan for the close code starts
 * from them. Waiting goes through waitFor, which turns the event loop, so a server in the same
 * thread can answer meanwhile.
 */
#include "tests/support/RawWebSocket.h"

#include "tests/support/TestSupport.h"

namespace vellor::test {

QByteArray upgradeAnswer(QTcpSocket& socket) {
    socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    QByteArray head;
    waitFor([&] {
        head += socket.readAll();
        return head.contains("\r\n\r\n") || socket.state() == QAbstractSocket::UnconnectedState;
    });
    return head;
}

bool RawWebSocket::open(quint16 port) {
    socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!waitFor([&] { return socket_.state() == QAbstractSocket::ConnectedState; })) return false;
    const QByteArray head = upgradeAnswer(socket_);
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0 || !head.startsWith("HTTP/1.1 101")) return false;
    // Skips the four bytes of the blank line; frames that came in the same read as the head stay
    // for closeCode().
    received_ = head.mid(end + 4);
    return true;
}

void RawWebSocket::sendText(const QByteArray& payload, bool masked) {
    // Payloads up to 125 bytes: the length fits the second byte.
    QByteArray frame;
    frame.append(char(0x81));
    // A masked payload of 5 bytes gives 0x85 here: the mask bit 0x80 over the length 5.
    frame.append(char((masked ? 0x80 : 0) | payload.size()));
    const char key[4] = {0x12, 0x34, 0x56, 0x78};
    if (masked) frame.append(key, 4);
    for (qsizetype i = 0; i < payload.size(); ++i) frame.append(masked ? char(payload[i] ^ key[i % 4]) : payload[i]);
    socket_.write(frame);
}

int RawWebSocket::closeCode() {
    const bool closed = waitFor([&] {
        received_ += socket_.readAll();
        return socket_.state() == QAbstractSocket::UnconnectedState;
    });
    received_ += socket_.readAll();
    if (!closed) return -1;
    // The server's frames (never masked), looking for the close frame.
    qsizetype at = 0;
    while (at + 2 <= received_.size()) {
        const int opcode = received_[at] & 0x0f;
        qsizetype length = received_[at + 1] & 0x7f, header = 2;
        if (length == 126) {
            if (at + 4 > received_.size()) break;
            length = (quint8(received_[at + 2]) << 8) | quint8(received_[at + 3]);
            header = 4;
        } else if (length == 127) {
            break; // no server message here is that long
        }
        // The status is big-endian: 0x03 0xEA reads as 3 * 256 + 234 = 1002.
        if (opcode == 0x8 && length >= 2 && at + header + 2 <= received_.size())
            return (quint8(received_[at + header]) << 8) | quint8(received_[at + header + 1]);
        at += header + length;
    }
    return 0;
}

} // namespace vellor::test
