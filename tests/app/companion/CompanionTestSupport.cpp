/*
 * Runs the companion tests' network ends on the local machine. One helper starts a real companion
 * server, trying new ports until a start succeeds, and another sends raw bytes and collects the
 * answer. The fake HTTP server gathers each connection's bytes until head and body are complete,
 * then records the request, asks the handler for an answer and closes.
 */
#include "tests/app/companion/CompanionTestSupport.h"

#include "tests/support/TestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace vellor::test {

std::unique_ptr<CompanionServer> startCompanion(const QString& page, CompanionServer::Options options) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        // The ports are only known to be free at this moment. If start() fails, the server is
        // dropped and the next round asks for a new pair.
        const quint16 port = freePorts(2);
        if (port == 0) break;
        auto server = std::make_unique<CompanionServer>(port, options);
        if (server->start(page).ok()) return server;
    }
    // This marks the test as failed but does not stop it, so the caller must check for null.
    ADD_FAILURE() << "no free port pair for the companion server";
    return nullptr;
}

QByteArray rawHttp(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(10000)) return {};
    socket.write(request);
    QByteArray received;
    waitFor(
        [&] {
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        std::chrono::seconds(20));
    // A time-out also ends up here, so a partial answer looks the same as a complete one to the
    // caller.
    received += socket.readAll();
    return received;
}

FakeHttpServer::FakeHttpServer(Handler handler) : handler_(std::move(handler)), server_(new QTcpServer(this)) {
    server_->listen(QHostAddress::LocalHost, 0);
    connect(server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = server_->nextPendingConnection()) {
            // A request may arrive in several pieces. The buffer belongs to one connection and
            // lives as long as the lambda that holds it.
            auto buffer = std::make_shared<QByteArray>();
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QTcpSocket::readyRead, this, [this, s, buffer] {
                *buffer += s->readAll();
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0) return;
                Request r;
                r.head = buffer->left(end + 4);
                const auto firstLine = r.head.left(r.head.indexOf("\r\n")).split(' ');
                r.method = firstLine.value(0);
                r.path = firstLine.value(1);
                qsizetype length = 0;
                for (const QByteArray& line : r.head.split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                // With a head of 100 bytes and a Content-Length of 20, nothing happens until 120
                // bytes are there. Without that header the length stays 0.
                if (buffer->size() < end + 4 + length) return;
                r.body = buffer->mid(end + 4, length);
                buffer->clear();
                // Counted and stored before the handler runs, so a handler that looks at
                // requestCount() finds its own request included.
                ++requests_;
                last_ = r;
                s->write(handler_(r));
                // Qt sends what is still waiting to be written before it closes the socket.
                s->disconnectFromHost();
            });
        }
    });
}

quint16 FakeHttpServer::port() const { return server_->serverPort(); }

QString FakeHttpServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

QByteArray FakeHttpServer::response(int status, const QByteArray& contentType, const QByteArray& body) {
    QByteArray r = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error") + "\r\n";
    if (!contentType.isEmpty()) r += "Content-Type: " + contentType + "\r\n";
    r += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return r;
}

QString testFile(const QString& name) {
    return QStringLiteral(VELLOR_SOURCE_DIR "/tests/app/companion/") + name;
}

} // namespace vellor::test
