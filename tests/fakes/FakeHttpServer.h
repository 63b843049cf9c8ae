#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (a free port) standing in for hosted
// services in tests: it records every request as received and answers each
// with the response chosen for its path.
//
//     FakeHttpServer server;
//     server.respond("/detect", {200, R"({"bpm":128})"});
//     server.respond("/analyze", FakeHttpServer::stall());   // never answers
//     service.setBase(server.baseUrl());                     // "http://127.0.0.1:<port>"
//     ...
//     ASSERT_TRUE(server.waitForRequests(1));
//     server.requests()[0].body ...                          // bytes as sent
//
// Requests are read by Content-Length (what Qt's client sends); one request
// per connection, which is closed after the answer. Main thread only.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace vellor::fakes {

class FakeHttpServer final : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target; // path and query, as sent
        QByteArray path;   // target without the query
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray raw; // request line, headers and body exactly as received
        // First header of that name (case-insensitive), or empty.
        QByteArray header(const QByteArray& name) const;
    };

    struct Response {
        Response(int status = 200, QByteArray body = {}, QList<QPair<QByteArray, QByteArray>> headers = {})
            : status(status), body(std::move(body)), headers(std::move(headers)) {}
        // The same answer, sent after `d`.
        Response after(std::chrono::milliseconds d) const {
            Response r = *this;
            r.delay = d;
            return r;
        }

        int status;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers; // besides Content-Length and Connection
        std::chrono::milliseconds delay{0};           // wait this long before answering
        bool stall = false;                           // never answer (the connection stays open)
    };
    static Response stall() {
        Response r;
        r.stall = true;
        return r;
    }

    explicit FakeHttpServer(QObject* parent = nullptr);
    ~FakeHttpServer() override;

    quint16 port() const;
    QString baseUrl() const;

    // The answer for requests to `path` (the target without its query).
    void respond(const QByteArray& path, Response response);
    // The answer for paths without one of their own (default: 404, empty).
    void setDefaultResponse(Response response);
    // Full control: decides the answer for every request (overrides the above).
    void setHandler(std::function<Response(const Request&)> handler);

    const std::vector<Request>& requests() const { return requests_; }
    // Pumps events until `count` requests have been received in full.
    bool waitForRequests(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Response& response);

    QTcpServer* server_;
    std::map<QByteArray, Response> routes_;
    Response default_{404};
    std::function<Response(const Request&)> handler_;
    std::vector<Request> requests_;
    std::map<QTcpSocket*, QByteArray> pending_;
};

} // namespace vellor::fakes
