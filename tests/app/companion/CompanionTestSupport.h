#pragma once
// Helpers for the companion tests: servers on free ports, raw HTTP on
// 127.0.0.1, a scriptable HTTP server standing in for hosted services.
#include "app/companion/CompanionServer.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTcpServer;

namespace vellor::test {

// A companion server started on a free port pair (retries when another test
// took the ports first). Fails the test when none could be found.
std::unique_ptr<CompanionServer> startCompanion(const QString& page, CompanionServer::Options options = {});

// Sends bytes to 127.0.0.1:port and returns everything received until the
// server closes the connection (or the time-out passes).
QByteArray rawHttp(quint16 port, const QByteArray& request);

// A tiny HTTP server on 127.0.0.1: every request (head and body) goes to the
// handler, whose return value is sent back verbatim before closing.
class FakeHttpServer : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray head;
        QByteArray body;
    };
    using Handler = std::function<QByteArray(const Request&)>;

    explicit FakeHttpServer(Handler handler);
    quint16 port() const;
    QString baseUrl() const;
    int requestCount() const { return requests_; }
    const Request& lastRequest() const { return last_; }

    // Builds "HTTP/1.1 <status>" with Content-Type, Content-Length and Connection: close.
    static QByteArray response(int status, const QByteArray& contentType, const QByteArray& body);

private:
    Handler handler_;
    QTcpServer* server_;
    int requests_ = 0;
    Request last_;
};

// Path of a file in this test folder (helper scripts).
QString testFile(const QString& name);

} // namespace vellor::test
