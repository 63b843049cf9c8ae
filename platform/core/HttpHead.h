#pragma once
// Small pieces of HTTP/1.1 that the servers read by hand before anything else
// sees a connection: where a request head ends, the WebSocket upgrade fields,
// fixed refusals, and log-safe text of what a peer sent.
#include <QByteArray>
#include <QString>

namespace vellor::http {

// Length of the request head up to and including its blank line, or -1.
qsizetype headEnd(const QByteArray& data);

// Text of bytes that are valid UTF-8; empty otherwise.
QString utf8OrEmpty(const QByteArray& bytes);

struct HandshakeHead {
    bool upgrade = false;
    QString key;
    int keyCount = 0; // Sec-WebSocket-Key lines; a handshake has exactly one
    QString origin;
    bool hasOrigin = false;
};

// The upgrade fields of a request head (first occurrence of each).
HandshakeHead parseHandshake(const QString& text);

// "HTTP/1.1 <status>" with no body, closing the connection.
QByteArray emptyResponse(const char* status);

// Log-safe prefix of text sent by a peer: at most `n` characters, control
// characters shown as spaces so one message stays one log line (and the
// characters that would reorder it, text::isBidiControl, too).
QString logPrefix(const QString& text, qsizetype n);

} // namespace vellor::http
