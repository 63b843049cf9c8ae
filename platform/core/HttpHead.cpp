/*
 * Finds where a request head ends in raw bytes, decodes it strictly, picks out the WebSocket
 * fields line by line, and builds short responses and log text. The functions keep no state
 * between calls. Their results chain: headEnd gives the length to cut, utf8OrEmpty the text of
 * those bytes, and parseHandshake its fields.
 */
#include "platform/core/HttpHead.h"

#include "platform/core/Text.h"

#include <QStringDecoder>
#include <QStringList>

namespace vellor::http {

qsizetype headEnd(const QByteArray& data) {
    const qsizetype crlf = data.indexOf("\r\n\r\n");
    const qsizetype lf = data.indexOf("\n\n");
    // The earlier blank line wins, and its own length is added: "A\r\n\r\n" gives 1 + 4 = 5.
    if (crlf >= 0 && (lf < 0 || crlf < lf)) return crlf + 4;
    if (lf >= 0) return lf + 2;
    return -1;
}

QString utf8OrEmpty(const QByteArray& bytes) {
    // Stateless makes a character cut off at the end an error instead of holding it for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

HandshakeHead parseHandshake(const QString& text) {
    HandshakeHead h;
    h.upgrade = text.toLower().contains(QLatin1String("upgrade: websocket"));
    const auto lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QString lower = line.toLower();
        if (lower.startsWith(QLatin1String("sec-websocket-key:"))) {
            // Only the first key is stored, but each one is counted, so a caller can tell a
            // repeated key from a single one.
            if (h.keyCount++ == 0) h.key = line.mid(line.indexOf(QLatin1Char(':')) + 1).trimmed();
        } else if (!h.hasOrigin && lower.startsWith(QLatin1String("origin:"))) {
            h.origin = line.mid(line.indexOf(QLatin1Char(':')) + 1).trimmed();
            h.hasOrigin = true;
        }
    }
    return h;
}

QByteArray emptyResponse(const char* status) {
    QByteArray r("HTTP/1.1 ");
    r += status;
    r += "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    return r;
}

QString logPrefix(const QString& text, qsizetype n) {
    QString s = text.left(n);
    for (QChar& c : s)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator ||
            text::isBidiControl(c.unicode()))
            c = QLatin1Char(' ');
    return s;
}

} // namespace vellor::http
