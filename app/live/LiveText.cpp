#include "app/live/LiveText.h"

#include "platform/core/Format.h"
#include "platform/core/Numeric.h"

#include <QTextBoundaryFinder>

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

namespace {

// What laying out a character of a grapheme costs: an emoji or another
// character from outside the basic plane kNotesEmojiCost, any other joined
// to the grapheme's first kNotesMarkCost, the first 1.
int characterCost(char32_t c, bool first) {
    if (c > 0xFFFF) return kNotesEmojiCost;
    return first ? 1 : kNotesMarkCost;
}

char32_t characterAt(QStringView text, qsizetype i, qsizetype end) {
    if (text[i].isHighSurrogate() && i + 1 < end && text[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[i], text[i + 1]);
    return text[i].unicode();
}

// What laying out the grapheme text[from, to) costs: its characters', and
// kNotesEmojiCost at least when an emoji joiner or selector is in it. Counted
// only until it passes `limit` (a grapheme of millions of marks is cut
// between its characters all the same), so the count stays near the limit.
qint64 graphemeCost(QStringView text, qsizetype from, qsizetype to, qint64 limit) {
    qint64 cost = 0;
    bool emoji = false;
    for (qsizetype i = from; i < to && cost <= limit; ++i) {
        if (text[i].isLowSurrogate() && i > from) continue;
        const char32_t c = characterAt(text, i, to);
        emoji = emoji || c == 0x200D || c == 0xFE0F;
        cost += characterCost(c, i == from);
    }
    return emoji ? std::max<qint64>(cost, kNotesEmojiCost) : cost;
}

} // namespace

QList<NotesSpan> notesSpans(QStringView text, int maxCost, int maxLines, const std::function<bool()>& wanted) {
    maxCost = std::max(maxCost, kNotesEmojiCost + kNotesMarkCost);
    maxLines = std::max(maxLines, 1);
    QList<NotesSpan> spans;
    if (text.isEmpty()) return spans;
    // Costs are counted from the start of the text: the piece being gathered
    // starts at `start`, where the count was `startCost`.
    qsizetype start = 0;
    qint64 cost = 0, startCost = 0;
    int lines = 1;
    qsizetype lineBreak = -1; // the last line break in the piece
    qint64 lineBreakCost = 0;
    qsizetype space = -1; // just after the last white space of the line in the piece
    qint64 spaceCost = 0;
    const auto cut = [&](qsizetype end, qsizetype next, qint64 nextCost) {
        spans.append({start, end - start});
        start = next;
        startCost = nextCost;
        lines = 1;
        lineBreak = -1;
        if (space <= next) space = -1;
    };
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    constexpr unsigned kAskEvery = 4096; // graphemes (or characters of one cut) between two questions to `wanted`
    unsigned steps = 0;
    for (qsizetype pos = 0; pos < text.size();) {
        if (wanted && ++steps % kAskEvery == 0 && !wanted()) return spans;
        const qsizetype next = std::max(graphemes.toNextBoundary(), pos + 1);
        if (text[next - 1] == u'\n') { // a line break ("\n" or "\r\n")
            const qsizetype lineBreakOwn = next - pos;
            if (lineBreak >= 0 && cost + lineBreakOwn - startCost > maxCost) cut(lineBreak, lineBreak + 1, lineBreakCost);
            cost += lineBreakOwn;
            if (lines >= maxLines || cost - startCost > maxCost) {
                cut(next - 1, next, cost);
            } else {
                ++lines;
                lineBreak = next - 1;
                lineBreakCost = cost;
            }
            space = -1;
            pos = next;
            continue;
        }
        const qint64 grapheme = graphemeCost(text, pos, next, maxCost);
        while (pos > start && cost + grapheme - startCost > maxCost) {
            if (lineBreak >= 0) cut(lineBreak, lineBreak + 1, lineBreakCost);
            else if (space > start && spaceCost - startCost > maxCost / 2) cut(space, space, spaceCost);
            else cut(pos, pos, cost);
        }
        if (grapheme > maxCost) { // too costly whole: cut between its characters
            for (qsizetype i = pos; i < next;) {
                if (wanted && ++steps % kAskEvery == 0 && !wanted()) return spans;
                const char32_t c = characterAt(text, i, next);
                const qsizetype after = i + (c > 0xFFFF ? 2 : 1);
                const int one = characterCost(c, i == pos);
                if (i > start && cost + one - startCost > maxCost) cut(i, i, cost);
                cost += one;
                i = after;
            }
        } else {
            cost += grapheme;
        }
        if (next - pos == 1 && text[pos].isSpace()) {
            space = next;
            spaceCost = cost;
        }
        pos = next;
    }
    spans.append({start, text.size() - start});
    return spans;
}

QStringList notesPieces(QStringView text, int maxCost, int maxLines) {
    QStringList pieces;
    for (const NotesSpan& span : notesSpans(text, maxCost, maxLines))
        pieces.append(text.sliced(span.start, span.length).toString());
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
