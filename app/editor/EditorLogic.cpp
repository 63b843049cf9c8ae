/*
 * Works out what the editors show and accept: key names, the split of a tempo into whole number
 * and fine tune, bar arithmetic that saturates instead of overflowing, and the audio files found
 * in a package's stems folder. Nothing is kept between calls but two constant lists built on first
 * use. The tempo helpers belong together: tempoFraction splits off the fine tune, and wholeTempo
 * finds the whole number it was added to. Both stem searches share one directory listing and one
 * extension test.
 */
#include "app/editor/EditorLogic.h"

#include "app/services/HttpClient.h"
#include "app/state/AppState.h"
#include "platform/core/Log.h"
#include "platform/core/SafeFile.h"
#include "platform/core/Numeric.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <limits>

namespace vellor::editor {

// The order is part of the contract: root number r, counted from 0, has its major at 2r and its
// minor at 2r + 1, and the editor's key picker turns positions back into names.
const QStringList& allKeys() {
    static const QStringList keys = [] {
        QStringList out;
        for (const char* root : {"C", "C#", "Db", "D", "D#", "Eb", "E", "F", "F#", "Gb", "G", "G#", "Ab", "A", "A#",
                                 "Bb", "B"}) {
            out << QStringLiteral("%1 major").arg(QLatin1String(root));
            out << QStringLiteral("%1 minor").arg(QLatin1String(root));
        }
        return out;
    }();
    return keys;
}

// Tries the full name first, then splits the text into root, accidental and quality. "f# min"
// gives root "F#" and rest "min", so "F# minor", entry 17.
int keyChoice(const QString& stored) {
    const QString key = stored.trimmed();
    if (const auto exact = allKeys().indexOf(key); exact >= 0) return static_cast<int>(exact);
    if (key.isEmpty() || key[0].toUpper() < QLatin1Char('A') || key[0].toUpper() > QLatin1Char('G')) return -1;
    qsizetype rootLength = 1;
    if (key.size() > 1 && (key[1] == QLatin1Char('#') || key[1] == QLatin1Char('b'))) rootLength = 2;
    const QString root = key.left(rootLength).replace(0, 1, key[0].toUpper());
    const QString rest = key.mid(rootLength).trimmed();
    bool minor = false;
    // "m" and "M" differ only in case, so these two are compared exactly; the longer words may be
    // in either case.
    if (rest == QLatin1String("m") || rest.compare(QLatin1String("min"), Qt::CaseInsensitive) == 0 ||
        rest.compare(QLatin1String("minor"), Qt::CaseInsensitive) == 0)
        minor = true;
    else if (!rest.isEmpty() && rest != QLatin1String("M") && rest.compare(QLatin1String("maj"), Qt::CaseInsensitive) != 0 &&
             rest.compare(QLatin1String("major"), Qt::CaseInsensitive) != 0)
        return -1;
    // A root that reads well but is not in the list, such as "Cb", is not found here and also
    // gives -1.
    return static_cast<int>(allKeys().indexOf(root + (minor ? QLatin1String(" minor") : QLatin1String(" major"))));
}

const QStringList& sectionNames() {
    static const QStringList names{
        QStringLiteral("intro"),        QStringLiteral("verse 1"),      QStringLiteral("verse 2"),
        QStringLiteral("verse 3"),      QStringLiteral("pre-chorus 1"), QStringLiteral("pre-chorus 2"),
        QStringLiteral("chorus 1"),     QStringLiteral("chorus 2"),     QStringLiteral("chorus 3"),
        QStringLiteral("bridge"),       QStringLiteral("bridge 2"),     QStringLiteral("instrumental"),
        QStringLiteral("solo"),         QStringLiteral("breakdown"),    QStringLiteral("outro"),
        QStringLiteral("full song")};
    return names;
}

QString fineTuneText(double fraction) { return QString::asprintf("%+.1f", fraction); }

QString effectiveText(double bpm) { return QStringLiteral("Effective: ") + QString::asprintf("%.1f", bpm) + QStringLiteral(" BPM"); }

// Infinity minus itself would be NaN, so a tempo that is not finite has no fine tune.
double tempoFraction(double bpm) { return std::isfinite(bpm) ? bpm - std::round(bpm) : 0.0; }

// With 99 and a fine tune of 3 the result is 96, not 99; plain rounding would let the whole number
// drift with each move of the slider.
double wholeTempo(double bpm, double fraction) {
    return std::abs(fraction) < 0.5 ? std::round(bpm) : std::round(bpm - fraction);
}

std::optional<std::int64_t> parseBar(const QString& text, const QLocale& locale) {
    bool ok = false;
    const qlonglong whole = locale.toLongLong(text, &ok);
    // The integer reading comes first because a double holds whole numbers exactly only up to
    // 2^53.
    if (ok) return whole;
    // Too long for 64 bits, or written with a fraction: as a number, saturated.
    const double number = locale.toDouble(text, &ok);
    if (!ok || std::isnan(number)) return std::nullopt;
    return saturatingCast<std::int64_t>(number);
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    // A sum overflows only when both numbers have the same sign, so the sign of b tells which end
    // was passed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// Bars 5 to 8 give a span of 3 and a count of 4. As end is not below start here, the subtraction
// can overflow only upwards, when start is far below zero.
std::int64_t barCount(std::int64_t start, std::int64_t end) {
    if (end < start) return 0;
    std::int64_t span = 0;
    if (__builtin_sub_overflow(end, start, &span)) return std::numeric_limits<std::int64_t>::max();
    return saturatingAdd(span, 1);
}

QString trimTime(double seconds) {
    if (!std::isfinite(seconds)) return QStringLiteral("0:00.0");
    const auto whole = saturatingCast<std::int64_t>(seconds);
    // Cut off rather than rounded, so 59.97 shows as "0:59.9" and does not reach the next minute
    // early.
    const auto tenths = saturatingCast<std::int64_t>((seconds - static_cast<double>(whole)) * 10.0);
    return QStringLiteral("%1:%2.%3")
        .arg(whole / 60)
        .arg(whole % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths);
}

std::optional<QString> existingSongFolder(const AppState& app, const Song& song) {
    const auto folder = app.songFolder(song);
    if (!folder || !QFileInfo::exists(*folder)) return std::nullopt;
    return folder;
}

namespace {

QStringList listing(const QString& packageFolder) {
    // Hidden entries too, in the order the file system gives them.
    return QDir(QDir(packageFolder).filePath(QStringLiteral("stems")))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
}

// Looks at the text after the last dot, so "take.1.wav" counts and "vocals.WAV" does not.
bool isWav(const QString& name) { return QFileInfo(name).suffix() == QLatin1String("wav"); }

} // namespace

// `refusal` can be filled even when a later stem is returned, so callers look at the result first
// and at the reason only when there is none.
std::optional<QString> analysisStem(const QString& packageFolder, QString* refusal) {
    // Only a regular file inside the package within the upload budget is
    // offered; anything else is left out (and named in `refusal`).
    const auto usable = [&](const QString& name) -> std::optional<QString> {
        const QString relative = QStringLiteral("stems/") + name;
        auto checked = checkRegularFile(QDir(packageFolder).filePath(relative), packageFolder, http::kMaxUploadBytes);
        if (checked) return QDir(packageFolder).filePath(relative);
        // A name that is simply not there is an ordinary step of the search and is passed over
        // without a log line.
        if (!checked.error().missing()) {
            log("SongEditor", QStringLiteral("⚠️ Left out %1/%2: %3")
                                  .arg(oneLine(QFileInfo(packageFolder).fileName()), oneLine(relative), checked.error().reason));
            if (refusal) *refusal = QStringLiteral("%1 left out: %2").arg(name, checked.error().reason);
        }
        return std::nullopt;
    };
    for (const char* name : {"vocals", "other", "bass", "drums"})
        if (auto path = usable(QLatin1String(name) + QStringLiteral(".wav"))) return path;
    for (const QString& name : listing(packageFolder))
        if (isWav(name))
            if (auto path = usable(name)) return path;
    return std::nullopt;
}

QStringList wavStems(const QString& packageFolder) {
    const QDir stems(QDir(packageFolder).filePath(QStringLiteral("stems")));
    QStringList out;
    for (const QString& name : listing(packageFolder))
        if (isWav(name)) out << stems.filePath(name);
    return out;
}

} // namespace vellor::editor
