#include "platform/core/Text.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>

namespace vellor::text {

QString decodeUtf8Strict(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString s = decoder.decode(bytes);
    if (decoder.hasError()) return {};
    return s;
}

QString lastCharacters(const QString& text, int count) {
    if (count <= 0) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    int taken = 0;
    qsizetype pos = text.size();
    while (taken < count) {
        const qsizetype prev = finder.toPreviousBoundary();
        if (prev < 0) return text;
        pos = prev;
        ++taken;
    }
    return text.mid(pos);
}

int characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0) ++count;
    return count;
}

QString uniqueName(const QString& base, const std::function<bool(const QString&)>& taken) {
    if (!taken(base)) return base;
    for (int n = 2;; ++n) {
        const QString candidate = base + QLatin1Char('_') + QString::number(n);
        if (!taken(candidate)) return candidate;
    }
}

} // namespace vellor::text
