/*
 * Maps channel names to colours and captions, and song values to display text. The functions are
 * stateless and give a fallback for values they cannot show. Both caption functions share
 * fixedOrPrefix, and bpmText adds its unit to wholeBpmText.
 */
#include "app/ui/ChannelDisplay.h"

#include "app/ui/Palette.h"
#include "platform/core/Format.h"
#include "platform/core/Numeric.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include <QTextBoundaryFinder>

namespace vellor::ui {

namespace {

// The first n user-perceived characters, so an accented letter written with
// a combining mark or an emoji is never cut in half.
QString firstCharacters(const QString& text, int n) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int end = 0;
    for (int i = 0; i < n; ++i) {
        const qsizetype next = finder.toNextBoundary();
        // The finder returns -1 past the end, so a text with fewer than n characters comes back
        // whole.
        if (next < 0) return text;
        end = int(next);
    }
    return text.left(end);
}

QString fixedOrPrefix(const QString& name, bool routing) {
    if (name == QLatin1String("vocals")) return QStringLiteral("VOX");
    if (name == QLatin1String("guitar")) return QStringLiteral("GTR");
    if (name == QLatin1String("drums")) return QStringLiteral("DRM");
    if (name == QLatin1String("piano")) return QStringLiteral("KEYS");
    if (routing && name == QLatin1String("click")) return QStringLiteral("CLK");
    // Upper-casing follows the cut, so a letter that grows, as "ß" does to "SS", can make the
    // caption longer than four characters.
    return firstCharacters(name, 4).toUpper();
}

} // namespace

QColor channelColor(const QString& name) {
    using namespace palette;
    if (name == QLatin1String("vocals")) return toColor(voxColor);
    if (name == QLatin1String("bass")) return toColor(bassColor);
    if (name == QLatin1String("drums")) return toColor(drumColor);
    if (name == QLatin1String("guitar")) return toColor(gtrColor);
    if (name == QLatin1String("piano")) return toColor(keysColor);
    if (name == QLatin1String("master")) return white(0.8);
    return toColor(otherColor);
}

QString stripShortName(const QString& name) { return fixedOrPrefix(name, false); }

QString routingLabel(const QString& name) { return fixedOrPrefix(name, true); }

QColor instrumentColor(const QString& name) {
    using namespace palette;
    if (name == QLatin1String("vocals")) return toColor(systemYellow);
    if (name == QLatin1String("bass")) return toColor(systemGreen);
    if (name == QLatin1String("drums")) return toColor(systemPurple);
    if (name == QLatin1String("guitar")) return toColor(systemRed);
    if (name == QLatin1String("piano")) return toColor(systemIndigo);
    // Unlike channelColor, there is no case for "master", which lands here too.
    return toColor(systemOrange);
}

QString formatTime(double seconds) { return fmt::minutesSeconds(seconds); }

QString tempoText(double bpm) {
    // The finite test is needed for NaN, since NaN <= 0 is false.
    if (!std::isfinite(bpm) || bpm <= 0) return QStringLiteral("—");
    return fmt::qfixed(bpm, 1);
}

QString wholeBpmText(double bpm, const QString& notANumber) {
    if (!std::isfinite(bpm)) return notANumber;
    // Zero and negative tempos are shown as numbers here, unlike in tempoText. The saturating cast
    // covers finite values too large for 64 bits.
    return QString::number(saturatingCast<std::int64_t>(std::round(bpm)));
}

// A tempo that is not finite reads "— BPM".
QString bpmText(double bpm) { return wholeBpmText(bpm) + QStringLiteral(" BPM"); }

QString keyText(const QString& key) { return key.isEmpty() ? QStringLiteral("—") : key; }

QString metreText(qint64 beats, qint64 noteValue) {
    // One bad part replaces the whole metre: 7 over 0 reads "4/4", not "7/4".
    if (beats <= 0 || noteValue <= 0) return QStringLiteral("4/4");
    return QStringLiteral("%1/%2").arg(beats).arg(noteValue);
}

QString bylineText(const QString& artist, const QString& album, int year) {
    QStringList parts;
    // A year of 0 becomes an empty string, so the same test drops it along with a missing artist
    // or album.
    for (const QString& part : {artist, album, year != 0 ? QString::number(year) : QString()})
        if (!part.isEmpty()) parts << part;
    return parts.join(QStringLiteral("  ·  "));
}

// Widened before adding 1, so the largest int does not overflow. Two digits is a minimum: index 0
// gives "01" and index 99 gives "100".
QString entryNumberText(int index) { return QStringLiteral("%1").arg(qint64(index) + 1, 2, 10, QLatin1Char('0')); }

double titleHue(const QString& title) {
    // A small rolling hash over the UTF-16 code units, kept within 3600 steps.
    int h = 0;
    // Reducing at each step keeps h below 3600, so the product cannot overflow an int. "AB" goes
    // 65, then 65 * 31 + 66 = 2081, a hue of about 0.578. An empty title gives 0, and different
    // titles can share a hue.
    for (const QChar c : title) h = (h * 31 + c.unicode()) % 3600;
    return h / 3600.0;
}

// The cap is applied before narrowing to int, so a huge count becomes 64 instead of being cut to
// its low bits.
int shownBeats(long long beats) { return beats < 1 ? 4 : static_cast<int>(std::min<long long>(beats, 64)); }

} // namespace vellor::ui
