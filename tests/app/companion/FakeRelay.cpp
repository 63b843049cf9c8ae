/*
 * Plays the relay's two sides for a test: an HTTP handler that creates and looks up session codes,
 * and a WebSocket server that accepts leaders. Both write what they see into public lists the test
 * reads, and the test steers them through createAnswer, liveCodes and the send and drop methods. A
 * code handed out by the default answer goes into liveCodes, so a later lookup finds it until the
 * test removes it.
 */
#include "tests/app/companion/FakeRelay.h"

namespace vellor::test {

// The code goes in as raw JSON, so the caller picks its type: "482913" with its quotes gives a
// string, without them a number.
QByteArray FakeRelay::created(const QByteArray& codeJson) {
    return FakeHttpServer::response(200, "application/json", "{\"code\":" + codeJson + "}");
}

FakeRelay::FakeRelay()
    : http_([this](const FakeHttpServer::Request& r) {
          httpRequests << QString::fromLatin1(r.method + ' ' + r.path);
          if (r.method == "POST" && r.path == "/api/session/create") {
              // A scripted answer bypasses the counter and liveCodes, so a code it hands out is
              // unknown to lookups unless the test adds it.
              if (createAnswer) return createAnswer();
              const QByteArray code = QByteArray::number(nextCode_++);
              liveCodes.insert(QString::fromLatin1(code));
              return created('"' + code + '"');
          }
          const QByteArray prefix = "/api/session/";
          if (r.method == "GET" && r.path.startsWith(prefix)) {
              const bool live = liveCodes.contains(QString::fromLatin1(r.path.mid(prefix.size())));
              return FakeHttpServer::response(live ? 200 : 404, "application/json", live ? "{}" : "{\"error\":1}");
          }
          return FakeHttpServer::response(404, "text/plain", "not found");
      }),
      ws_(QStringLiteral("fake relay"), QWebSocketServer::NonSecureMode) {
    ws_.listen(QHostAddress::LocalHost, 0);
    connect(&ws_, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* s = ws_.nextPendingConnection()) {
            // Makes the socket a child of the relay, which is how the destructor finds it.
            s->setParent(this);
            leaders_ << s;
            leaderPaths << s->requestUrl().path(QUrl::FullyEncoded);
            connect(s, &QWebSocket::textMessageReceived, this, [this](const QString& t) { received << t; });
            connect(s, &QWebSocket::disconnected, this, [this, s] {
                leaders_.removeAll(s);
                s->deleteLater();
            });
        }
    });
}

FakeRelay::~FakeRelay() {
    // The child sockets are deleted after the relay's own members are gone. A disconnected signal
    // at that point would reach a lambda that uses leaders_, so the connections are cut first.
    for (QWebSocket* s : findChildren<QWebSocket*>()) s->disconnect(this);
}

int FakeRelay::openLeaders() const { return static_cast<int>(leaders_.size()); }

void FakeRelay::sendToLeaders(const QString& text) {
    for (QWebSocket* s : leaders_) s->sendTextMessage(text);
}

void FakeRelay::sendBinaryToLeaders(const QByteArray& data) {
    for (QWebSocket* s : leaders_) s->sendBinaryMessage(data);
}

void FakeRelay::dropLeaders() {
    for (QWebSocket* s : leaders_) s->abort();
}

} // namespace vellor::test
