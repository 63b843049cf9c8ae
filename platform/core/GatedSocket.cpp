#include "platform/core/GatedSocket.h"

#include <QMetaObject>

#include <unistd.h>

namespace vellor {

GatedSocket::GatedSocket(QObject* parent) : QTcpSocket(parent) {
    connect(this, &QTcpSocket::bytesWritten, this, &GatedSocket::sent);
}

void GatedSocket::pauseReading() {
    const bool was = held();
    paused_ = true;
    applyHold(was);
}

void GatedSocket::resumeReading() {
    const bool was = held();
    paused_ = false;
    applyHold(was);
}

qint64 GatedSocket::writeData(const char* data, qint64 size) {
    const qint64 written = QTcpSocket::writeData(data, size);
    if (!backedUp_ && bytesToWrite() > kMostUnsent) {
        const bool was = held();
        backedUp_ = true;
        applyHold(was);
    }
    return written;
}

void GatedSocket::sent() {
    if (!backedUp_ || bytesToWrite() > kMostUnsent / 2) return;
    const bool was = held();
    backedUp_ = false;
    applyHold(was);
}

void GatedSocket::applyHold(bool wasHeld) {
    if (held() == wasHeld) return;
    if (held()) {
        // Past one byte held the socket stops reading from the system (it
        // holds more than that as soon as anything arrives).
        setReadBufferSize(1);
        return;
    }
    setReadBufferSize(0); // no cap: it reads from the system again
    // What it held meanwhile was announced then, when its readers could
    // take none of it: announced again, from the event loop.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!held() && state() == QAbstractSocket::ConnectedState) emit readyRead();
        },
        Qt::QueuedConnection);
}

qint64 GatedSocket::bytesAvailable() const { return held() ? 0 : QTcpSocket::bytesAvailable(); }

void HandedOver::add(QTcpSocket* socket) {
    prune();
    if (auto* gated = qobject_cast<GatedSocket*>(socket)) sockets_.emplace_back(gated);
}

GatedSocket* HandedOver::take(const QHostAddress& address, quint16 port) {
    prune();
    for (auto it = sockets_.begin(); it != sockets_.end(); ++it) {
        GatedSocket* s = *it;
        if (s->peerPort() != port || !s->peerAddress().isEqual(address)) continue;
        sockets_.erase(it);
        return s;
    }
    return nullptr;
}

void HandedOver::prune() {
    std::erase_if(sockets_, [](const QPointer<GatedSocket>& s) {
        return !s || s->state() == QAbstractSocket::UnconnectedState;
    });
}

void GatedTcpServer::incomingConnection(qintptr descriptor) {
    auto* socket = new GatedSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(static_cast<int>(descriptor));
        return;
    }
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, GatedSocket::kReceiveBuffer);
    addPendingConnection(socket);
}

} // namespace vellor
