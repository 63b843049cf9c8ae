#include "app/live/LiveText.h"

#include "platform/core/Format.h"
#include "platform/core/Numeric.h"

#include <algorithm>
#include <cmath>

namespace vellor::live {

int nextCountInBars(int bars) {
    switch (bars) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    case 4: return 0;
    default: return 2;
    }
}

QString countInFace(int bars) { return bars < 1 ? QStringLiteral("OFF") : QString::number(bars); }

QString countInHelp(int bars) {
    if (bars < 1) return QStringLiteral("Count-in bars: off");
    return QStringLiteral("Count-in bars: %1 bar%2").arg(bars).arg(bars >= 2 ? QStringLiteral("s") : QString());
}

QString beatOffsetText(double seconds) {
    if (!std::isfinite(seconds)) return QStringLiteral("+0");
    const double ms = seconds * 1000.0;
    QString text = QString::asprintf("%.0f", ms);
    if (text == QLatin1String("-0")) text = QStringLiteral("0");
    return (seconds >= 0 ? QStringLiteral("+") : QString()) + text;
}

QString clickBpmText(std::optional<double> bpm) {
    if (!bpm) return QStringLiteral("BPM");
    return fmt::qfixed(*bpm, 1);
}

bool clickBpmDiffers(std::optional<double> bpm, double reference) {
    return bpm && std::isfinite(*bpm) && std::isfinite(reference) && std::fabs(*bpm - reference) >= 0.05;
}

QString positionText(int index, int count) { return QStringLiteral("%1 / %2").arg(index + 1).arg(count); }

QString gapText(double seconds) {
    if (!std::isfinite(seconds)) return QStringLiteral("0");
    const double up = std::ceil(seconds);
    return QString::number(saturatingCast<long long>(std::max(0.0, up)));
}

QStringList notesPieces(QStringView text, qsizetype maxChars, int maxLines) {
    maxChars = std::max<qsizetype>(maxChars, 2);
    maxLines = std::max(maxLines, 1);
    QStringList pieces;
    qsizetype start = -1, end = 0; // the piece being gathered: text[start, end)
    int lines = 0;
    const auto flush = [&] {
        if (start >= 0) pieces.append(text.sliced(start, end - start).toString());
        start = -1;
        lines = 0;
    };
    for (qsizetype pos = 0; !text.isEmpty();) {
        const qsizetype newline = text.indexOf(u'\n', pos);
        const qsizetype lineEnd = newline < 0 ? text.size() : newline;
        qsizetype from = pos;
        while (lineEnd - from > maxChars) {
            flush();
            qsizetype cut = from + maxChars;
            qsizetype space = cut - 1;
            while (space > from + maxChars / 2 && !text[space].isSpace()) --space;
            if (space > from + maxChars / 2) cut = space + 1;
            else if (text[cut - 1].isHighSurrogate() && text[cut].isLowSurrogate()) --cut;
            pieces.append(text.sliced(from, cut - from).toString());
            from = cut;
        }
        if (start >= 0 && (lineEnd - start > maxChars || lines >= maxLines)) flush();
        if (start < 0) start = from;
        end = lineEnd;
        ++lines;
        if (newline < 0) break;
        pos = newline + 1;
    }
    flush();
    return pieces;
}

BeatCell beatCell(int beat, int activeBeat, bool isActive, bool beatPulse) {
    BeatCell c;
    c.accent = beat == 1;
    c.lit = isActive && beat == activeBeat;
    c.dot = c.accent ? 22 : 16;
    c.glow = c.accent ? 36 : 28;
    c.highlight = c.accent ? 8 : 5;
    c.dotScale = c.lit ? (beatPulse ? 1.4 : 1.15) : 1.0;
    c.glowOpacity = beatPulse ? 0.8 : 0.3;
    c.highlightScale = beatPulse ? 1.2 : 0.8;
    return c;
}

BeatCell LiveTextObject::beatCell(int beat, int activeBeat, bool isActive, bool beatPulse) const {
    return live::beatCell(beat, activeBeat, isActive, beatPulse);
}

} // namespace vellor::live
