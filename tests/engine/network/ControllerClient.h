#pragma once
// A remote controller for the control server tests: a QWebSocket client on
// 127.0.0.1 that keeps every text message it receives.
#include "platform/core/Json.h"
#include "tests/support/TestSupport.h"

#include <QUrl>
#include <QWebSocket>

#include <chrono>
#include <vector>

namespace vellor::test {

inline constexpr std::chrono::milliseconds kWait{15000};

class Controller {
public:
    explicit Controller(const QString& origin = QString()) : socket_(origin) {
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, &socket_,
                         [this](const QString& m) { received.push_back(m); });
        QObject::connect(&socket_, &QWebSocket::disconnected, &socket_, [this] { closed = true; });
    }
    // Opens the connection and waits until it is up or refused.
    bool open(quint16 port) {
        socket_.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
        waitFor([&] { return connected() || closed; }, kWait);
        return connected();
    }
    bool connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    void send(const QString& text) { socket_.sendTextMessage(text); }
    void sendBinary(const QByteArray& bytes) { socket_.sendBinaryMessage(bytes); }
    bool waitForMessages(size_t n) { return waitFor([&] { return received.size() >= n; }, kWait); }
    json::Json message(size_t i) const { return json::parse(received.at(i).toUtf8()); }

    std::vector<QString> received;
    bool closed = false;

private:
    QWebSocket socket_;
};

} // namespace vellor::test
