#include "platform/core/MaskedFrames.h"

#include "platform/core/AddressCounts.h"
#include "platform/core/Log.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>

#include <algorithm>
#include <array>
#include <string>

namespace vellor {

namespace {

// Close frame, status 1002 (protocol error), as a server sends it: no mask.
constexpr char kProtocolErrorClose[] = {'\x88', '\x02', '\x03', '\xea'};

// Reads along one connection's frames. Offsets count the bytes the client
// sent after the guard was installed.
class MaskedFrameGuard : public QObject {
public:
    MaskedFrameGuard(QTcpSocket* socket, std::string_view tag) : QObject(socket), socket_(socket), tag_(tag) {
        // Before the library's own connection, so every arrival is seen here first.
        connect(socket_, &QIODevice::readyRead, this, &MaskedFrameGuard::look);
        look(); // what came with the upgrade request
    }

private:
    // The bytes that arrived since the last look, frame by frame.
    void look() {
        if (!socket_->isOpen()) return;
        if (failed_) {
            socket_->skip(unreadBytes());
            return;
        }
        // The readers' position, then everything since the transaction began.
        const qint64 unread = unreadBytes();
        if (socket_->isTransactionStarted()) socket_->rollbackTransaction();
        const qint64 heldSize = unreadBytes();
        const qint64 taken = heldSize - unread;
        if (start_ + heldSize == seen_) {
            // Nothing arrived since the last look (the socket announced what
            // it held again): only what the readers took is let go.
            socket_->skip(taken);
            start_ += taken;
            socket_->startTransaction();
            return;
        }
        const QByteArray held = socket_->peek(heldSize);
        qint64 from = seen_ - start_;
        if (framesFrom_ < 0) {
            // Frames begin after the request's blank line, where the library ends the request.
            const qsizetype blank = held.indexOf("\r\n\r\n", std::max<qint64>(0, from - 3));
            from = blank < 0 ? held.size() : blank + 4;
            if (blank >= 0) framesFrom_ = start_ + from;
        }
        if (framesFrom_ >= 0 && !scan(held.constData() + from, held.size() - from)) return fail(taken);
        seen_ = start_ + held.size();
        // What the readers have taken is let go; the rest stays under watch.
        socket_->skip(taken);
        start_ += taken;
        socket_->startTransaction();
    }

    // What the socket holds past its readers' position. Asked of QIODevice
    // itself: a socket may tell its readers less than it holds (GatedSocket).
    qint64 unreadBytes() const { return socket_->QIODevice::bytesAvailable(); }

    // False at the first frame whose mask bit is clear.
    bool scan(const char* data, qint64 size) {
        qint64 i = 0;
        while (i < size) {
            if (payloadLeft_ > 0) {
                const qint64 step = static_cast<qint64>(std::min<quint64>(payloadLeft_, static_cast<quint64>(size - i)));
                payloadLeft_ -= static_cast<quint64>(step);
                i += step;
                continue;
            }
            header_[static_cast<std::size_t>(have_++)] = static_cast<unsigned char>(data[i++]);
            if (have_ == 2 && !(header_[1] & 0x80)) return false;
            if (have_ >= 2 && have_ == headerLength()) {
                payloadLeft_ = payloadLength();
                have_ = 0;
            }
        }
        return true;
    }

    int headerLength() const {
        const int code = header_[1] & 0x7f;
        return 2 + (code == 126 ? 2 : code == 127 ? 8 : 0) + 4;
    }

    quint64 payloadLength() const {
        const int code = header_[1] & 0x7f;
        if (code < 126) return static_cast<quint64>(code);
        quint64 n = 0;
        for (int k = 0; k < (code == 126 ? 2 : 8); ++k) n = (n << 8) | header_[static_cast<std::size_t>(2 + k)];
        return n;
    }

    void fail(qint64 taken) {
        failed_ = true;
        const bool answered = start_ + taken >= framesFrom_; // the library has read (and answered) the request
        log(tag_, QStringLiteral("⚠️ A frame without a mask from %1: connection closed (1002)")
                      .arg(AddressCounts::keyOf(socket_->peerAddress())));
        // Nothing more of what the client sent reaches the library.
        socket_->skip(unreadBytes());
        if (!answered) {
            socket_->abort();
            return;
        }
        socket_->write(kProtocolErrorClose, sizeof kProtocolErrorClose);
        socket_->disconnectFromHost();
    }

    QTcpSocket* socket_;
    std::string tag_;
    qint64 start_ = 0;      // where the transaction begins
    qint64 seen_ = 0;       // looked at up to here
    qint64 framesFrom_ = -1; // the first frame's offset, once the request's end arrived
    std::array<unsigned char, 14> header_{};
    int have_ = 0;           // bytes of the current frame header so far
    quint64 payloadLeft_ = 0; // bytes of the current frame's payload still to pass
    bool failed_ = false;
};

} // namespace

void requireMaskedFrames(QTcpSocket* socket, std::string_view logTag) { new MaskedFrameGuard(socket, logTag); }

} // namespace vellor
