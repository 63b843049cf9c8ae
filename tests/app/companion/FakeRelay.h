#pragma once
// A stand-in for the hosted companion relay on 127.0.0.1: session creation
// and lookup over HTTP, and the leader's WebSocket.
#include "tests/app/companion/CompanionTestSupport.h"

#include <QSet>
#include <QStringList>
#include <QWebSocket>
#include <QWebSocketServer>

namespace vellor::test {

class FakeRelay : public QObject {
public:
    FakeRelay();
    ~FakeRelay() override;

    QString baseUrl() const { return http_.baseUrl(); }
    QString wsUrl() const { return QStringLiteral("ws://127.0.0.1:%1").arg(ws_.serverPort()); }

    // Answer to POST /api/session/create (default: 200 and the next code).
    std::function<QByteArray()> createAnswer;
    // Codes GET /api/session/<code> knows (as they appear in the path); others get 404.
    QSet<QString> liveCodes;
    // Every HTTP request as "METHOD path".
    QStringList httpRequests;

    // Leader sockets: the request path of each (encoded as sent), messages received.
    QStringList leaderPaths;
    QStringList received;
    int openLeaders() const;
    void sendToLeaders(const QString& text);
    void sendBinaryToLeaders(const QByteArray& data);
    void dropLeaders();

    static QByteArray created(const QByteArray& codeJson);

private:
    FakeHttpServer http_;
    QWebSocketServer ws_;
    QList<QWebSocket*> leaders_;
    int nextCode_ = 482913;
};

} // namespace vellor::test
