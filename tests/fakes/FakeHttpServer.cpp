/*
 * Accepts local connections, gathers each one's bytes until a whole request is there, picks a
 * response and records the request. onConnection opens a buffer in pending_ per socket, onReadable
 * fills it and parses it once complete, and answer writes the reply and closes. The buffer is
 * dropped after parsing, so a connection serves one request. Signals drive the work, so the
 * thread's event loop must run for anything to arrive.
 */
#include "tests/fakes/FakeHttpServer.h"

#include "tests/support/TestSupport.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace vellor::fakes {
namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

QByteArray FakeHttpServer::Request::header(const QByteArray& name) const {
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

FakeHttpServer::FakeHttpServer(QObject* parent) : QObject(parent), server_(new QTcpServer(this)) {
    // Port 0 lets the system pick a free one; listening here means port() and baseUrl() are valid
    // as soon as the object exists.
    if (!server_->listen(QHostAddress::LocalHost, 0)) qFatal("FakeHttpServer: cannot listen on 127.0.0.1");
    connect(server_, &QTcpServer::newConnection, this, &FakeHttpServer::onConnection);
}

FakeHttpServer::~FakeHttpServer() = default;

quint16 FakeHttpServer::port() const { return server_->serverPort(); }

QString FakeHttpServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

void FakeHttpServer::respond(const QByteArray& path, Response response) { routes_[path] = std::move(response); }

void FakeHttpServer::setDefaultResponse(Response response) { default_ = std::move(response); }

void FakeHttpServer::setHandler(std::function<Response(const Request&)> handler) { handler_ = std::move(handler); }

// requests_ is never cleared, so count is a total since construction: after two requests, waiting
// for one more takes a count of 3.
bool FakeHttpServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) {
    return test::waitFor([&] { return requests_.size() >= count; }, timeout);
}

void FakeHttpServer::onConnection() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        pending_[socket] = {};
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            pending_.erase(socket);
            socket->deleteLater();
        });
    }
}

void FakeHttpServer::onReadable(QTcpSocket* socket) {
    auto it = pending_.find(socket);
    // Bytes that arrive after the first complete request find no buffer and are ignored.
    if (it == pending_.end()) return;
    QByteArray& buf = it->second;
    buf += socket->readAll();
    const qsizetype headerEnd = buf.indexOf("\r\n\r\n");
    if (headerEnd < 0) return;

    Request req;
    // Splitting at "\n" leaves a "\r" on each line, which trimmed() removes below. value() gives
    // an empty array for a missing part, so a short request line leaves the target empty.
    const QList<QByteArray> lines = buf.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    req.method = requestLine.value(0);
    req.target = requestLine.value(1);
    const qsizetype q = req.target.indexOf('?');
    req.path = q < 0 ? req.target : req.target.left(q);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed(), value = line.mid(colon + 1).trimmed();
        req.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
    }
    // With headerEnd at 50 and a Content-Length of 10, the request ends at 50 + 4 + 10 = 64.
    // Without that header the length stays 0.
    const qsizetype total = headerEnd + 4 + length;
    if (buf.size() < total) return; // the rest of the body is still on its way
    req.body = buf.mid(headerEnd + 4, length);
    req.raw = buf.left(total);
    // buf refers into this entry, so what is needed from it was copied to req first.
    pending_.erase(it);

    // A handler runs before the request is recorded, so requests() does not yet hold the one it is
    // answering.
    Response response = handler_ ? handler_(req) : default_;
    if (!handler_) {
        const auto route = routes_.find(req.path);
        if (route != routes_.end()) response = route->second;
    }
    requests_.push_back(std::move(req));
    if (response.stall) return;
    if (response.delay.count() > 0) {
        // The client may hang up during the delay and the socket be deleted; the pointer then
        // turns null and nothing is sent.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(response.delay, this, [this, guard, response] {
            if (guard) answer(guard, response);
        });
    } else {
        answer(socket, response);
    }
}

void FakeHttpServer::answer(QTcpSocket* socket, const Response& response) {
    const bool bodyless = response.status == 204 || response.status == 304;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(bodyless ? 0 : response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (!bodyless) out += response.body;
    socket->write(out);
    // Closing waits until the written bytes have gone out.
    socket->disconnectFromHost();
}

} // namespace vellor::fakes
