/*
 * Decodes, trims, counts and orders text, in functions that share no state. The byte functions
 * tell UTF-8 lead bytes from continuation bytes by their top bits, while the string functions work
 * on UTF-16 units or, through QTextBoundaryFinder, on graphemes. naturalLess walks two names side
 * by side and leaves digit runs to compareDigits.
 */
#include "platform/core/Text.h"

#include <QMimeDatabase>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace vellor::text {

QString decodeUtf8Strict(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end an error; otherwise the decoder would hold it
    // back and wait for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString s = decoder.decode(bytes);
    if (decoder.hasError()) return {};
    return s;
}

bool looksLikeText(const QByteArray& bytes) {
    if (bytes.isEmpty()) return true;
    if (!QMimeDatabase().mimeTypeForData(bytes).inherits(QStringLiteral("text/plain"))) return false;
    return std::none_of(bytes.begin(), bytes.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // Tested as unsigned: in a signed char, bytes from 0x80 up are negative and would count as
        // below 0x20, refusing non-ASCII text.
        return (u < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') || u == 0x7f;
    });
}

QString lastCharacters(const QString& text, int count) {
    if (count <= 0) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    int taken = 0;
    qsizetype pos = text.size();
    while (taken < count) {
        const qsizetype prev = finder.toPreviousBoundary();
        // -1 means the start was already reached, so the text has fewer than count characters.
        if (prev < 0) return text;
        pos = prev;
        ++taken;
    }
    return text.mid(pos);
}

QString shortened(const QString& text, qsizetype maxChars) {
    if (text.size() <= maxChars) return text;
    if (maxChars <= 0) return {};
    // One unit is set aside for the "…": "abcdef" cut to 4 gives "abc…". When the last unit kept
    // would be the first half of a surrogate pair, it goes too and the result is one unit shorter.
    qsizetype keep = maxChars - 1;
    if (keep > 0 && text.at(keep - 1).isHighSurrogate()) --keep;
    return text.left(keep) + QStringLiteral("…");
}

QByteArray fromWholeCharacter(const QByteArray& bytes) {
    qsizetype skip = 0;
    while (skip < bytes.size() && (static_cast<unsigned char>(bytes[skip]) & 0xC0) == 0x80) ++skip;
    return bytes.mid(skip);
}

QByteArray toWholeCharacter(const QByteArray& bytes) {
    // Look back over at most three continuation bytes for the sequence's lead.
    const qsizetype end = bytes.size();
    for (qsizetype at = end - 1; at >= 0 && at >= end - 4; --at) {
        const auto b = static_cast<unsigned char>(bytes[at]);
        if ((b & 0xC0) == 0x80) continue;
        const qsizetype length = b >= 0xF0 && b <= 0xF7 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        // A tail of E2 82 has 2 of its 3 bytes and is cut before E2, while E2 82 AC stays. A byte
        // from 0xF8 up starts no sequence, so the bytes are left alone.
        return b >= 0xF8 || end - at >= length ? bytes : bytes.left(at);
    }
    return bytes;
}

bool isBidiControl(char16_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

QString lastLine(const QString& text) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        if (const QString line = it->trimmed(); !line.isEmpty()) return line;
    return {};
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

namespace {

// -1, 0 or 1 as the digit runs compare by value (leading zeros aside).
int compareDigits(QStringView a, QStringView b) {
    while (a.size() > 1 && a.front() == QLatin1Char('0')) a = a.mid(1);
    while (b.size() > 1 && b.front() == QLatin1Char('0')) b = b.mid(1);
    // Without leading zeros the longer run is the larger number, so nothing is converted and no
    // length of run can overflow.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

} // namespace

bool naturalLess(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit()) ++ei;
            while (ej < b.size() && b[ej].isDigit()) ++ej;
            if (const int c = compareDigits(QStringView(a).mid(i, ei - i), QStringView(b).mid(j, ej - j)))
                return c < 0;
            // The runs were equal in value but may differ in length ("07" and "7"), so each side
            // moves on by its own.
            i = ei;
            j = ej;
            continue;
        }
        const QChar x = a[i].toCaseFolded(), y = b[j].toCaseFolded();
        if (x != y) return x < y;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) return j < b.size(); // the shorter first
    // Names that differ only in case or leading zeros get here; the plain order keeps a sort from
    // treating them as equal.
    return a < b;
}

} // namespace vellor::text
