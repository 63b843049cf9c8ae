/*
 * Turns file names and typed names into stem names by plain string work, keeping no state between
 * calls. The key is built from the display name, so both follow one trimming rule.
 */
#include "app/ui/StemNaming.h"

#include <QFileInfo>

namespace vellor::ui {

namespace {
bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }
} // namespace

// The suffix is the text after the last dot, so "take.wav.txt" is refused, as is a name without a
// dot, whose suffix is empty.
bool isAcceptedStemFile(const QString& fileName) {
    static const QStringList accepted = {QStringLiteral("wav"), QStringLiteral("aiff"), QStringLiteral("aif"),
                                         QStringLiteral("m4a"), QStringLiteral("mp3"), QStringLiteral("flac")};
    return accepted.contains(QFileInfo(fileName).suffix().toLower());
}

QString trimBlanks(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

QString defaultStemName(const QString& fileName) {
    const QFileInfo info(fileName);
    QString name = info.fileName();
    // Only the last extension goes ("my.song.wav" keeps "my.song").
    if (const qsizetype dot = name.lastIndexOf(QLatin1Char('.')); dot > 0) name.truncate(dot);
    // Has to come before the underscores become blanks, or "_stem" would no longer be found.
    name.remove(QStringLiteral("_stem"), Qt::CaseSensitive);
    name.replace(QLatin1Char('_'), QLatin1Char(' '));
    return trimBlanks(name);
}

// Two inner blanks give two underscores ("Bass  DI " becomes "bass__di"), and an inner tab stays a
// tab.
QString stemKey(const QString& name) {
    return stemDisplayName(name).toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
}

bool nameMatchesExistingStem(const QString& name, const std::set<std::string>& keys) {
    return keys.count(trimBlanks(name.toLower()).toStdString()) != 0;
}

QString stemSummaryText(int fileCount, const QString& songTitle) {
    return QStringLiteral("Adding %1 stem%2 to \"%3\"")
        .arg(fileCount)
        .arg(fileCount >= 2 ? QStringLiteral("s") : QString())
        .arg(songTitle);
}

} // namespace vellor::ui
