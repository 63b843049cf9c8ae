/*
 * Holds the rules that turn what the user entered into the parts of a song, without touching
 * files. File names become title and artist, and titles become slugs. The import fields become
 * instrument names, which in turn give the instruments with their stem paths and channels, while
 * tempo, beats and duration give a section plan. The text forms of modes and stem types convert
 * both ways, and each reverse lookup searches with the forward function, so the two cannot drift
 * apart.
 */
#include "app/import/ImportTypes.h"

#include "platform/core/Numeric.h"
#include "platform/core/Text.h"
#include "platform/core/Uuid.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace vellor {

QString modeName(ImportMode mode) {
    switch (mode) {
    case ImportMode::fullMix: return QStringLiteral("fullMix");
    case ImportMode::stems: return QStringLiteral("stems");
    case ImportMode::convert: return QStringLiteral("convert");
    case ImportMode::youtube: return QStringLiteral("youtube");
    }
    // Reached only by a value outside the enumeration; the switch has no default, so compilers can
    // warn when a new mode lacks its case.
    return QStringLiteral("stems");
}

// Matches exactly, including case. A new mode has to be added to this list as well, or its name
// will not be read back.
std::optional<ImportMode> modeFromName(const QString& name) {
    for (ImportMode m : {ImportMode::fullMix, ImportMode::stems, ImportMode::convert, ImportMode::youtube})
        if (modeName(m) == name) return m;
    return std::nullopt;
}

const std::array<StemType, 8>& allStemTypes() {
    // stemTypeFromRaw searches this array, so a type left out of it cannot be read back from its
    // raw value.
    static const std::array<StemType, 8> all{StemType::vocals, StemType::bass,  StemType::drums, StemType::guitar,
                                             StemType::piano,  StemType::other, StemType::click, StemType::custom};
    return all;
}

QString rawValue(StemType type) {
    switch (type) {
    case StemType::vocals: return QStringLiteral("vocals");
    case StemType::bass: return QStringLiteral("bass");
    case StemType::drums: return QStringLiteral("drums");
    case StemType::guitar: return QStringLiteral("guitar");
    case StemType::piano: return QStringLiteral("piano");
    case StemType::other: return QStringLiteral("other");
    case StemType::click: return QStringLiteral("click");
    case StemType::custom: return QStringLiteral("custom");
    }
    return QStringLiteral("other");
}

std::optional<StemType> stemTypeFromRaw(const QString& raw) {
    for (StemType t : allStemTypes())
        if (rawValue(t) == raw) return t;
    return std::nullopt;
}

// Guesses the type from a free name by the first rule whose text occurs anywhere in it, ignoring
// case. The order of the rules decides when several fit: "Bass Guitar" is bass, since that rule
// stands before guitar. A name that fits none is other.
StemType stemTypeFrom(const QString& name) {
    static const std::pair<const char*, StemType> rules[] = {
        {"vocal", StemType::vocals}, {"vox", StemType::vocals},   {"bass", StemType::bass},
        {"drum", StemType::drums},   {"perc", StemType::drums},   {"guitar", StemType::guitar},
        {"gtr", StemType::guitar},   {"piano", StemType::piano},  {"key", StemType::piano},
        {"synth", StemType::piano},  {"click", StemType::click},  {"metro", StemType::click},
    };
    const QString lower = name.toLower();
    for (const auto& [part, type] : rules)
        if (lower.contains(QLatin1String(part))) return type;
    return StemType::other;
}

// The fresh id keeps two entries apart even when they have the same file and type.
StemFile StemFile::make(QString url, StemType type) { return StemFile{newUuid(), std::move(url), type}; }

namespace {

// Spaces and tabs (and other horizontal white space), not line breaks.
bool isHorizontalSpace(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

// Text made only of such spaces gives an empty string: the first loop runs up to the end, and the
// second stops there.
QString trimHorizontal(const QString& s) {
    qsizetype from = 0, to = s.size();
    while (from < to && isHorizontalSpace(s.at(from))) ++from;
    while (to > from && isHorizontalSpace(s.at(to - 1))) --to;
    return s.mid(from, to - from);
}

QRegularExpression unicodePattern(const char* pattern, bool caseInsensitive = false) {
    // Lets \s and \d match Unicode spaces and digits, not just the ASCII ones.
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (caseInsensitive) options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(QString::fromUtf8(pattern), options);
}

} // namespace

// Strips known extensions and a leading track number, then splits at the first dash into artist
// and title. "03 - Artist - Song.mp3" loses ".mp3", then "03 - ", and gives title "Song" and
// artist "Artist".
ParsedName parseFilename(const QString& fileName) {
    // Each is tested once, in this order, on what the earlier ones left.
    static const char* const ordered[] = {".wav", ".mp3", ".flac", ".m4a", ".aiff",
                                          ".aac", ".ogg", ".wma",  ".webm", ".opus"};
    QString name = fileName;
    // "a.mp3.wav" loses both endings, since ".wav" is tested before ".mp3"; "a.wav.mp3" becomes
    // "a.wav".
    for (const char* ext : ordered) {
        const QLatin1String e(ext);
        if (name.toLower().endsWith(e)) name.chop(e.size());
    }

    // A number counts as a track number only when a mark such as "-", "." or ")" follows, so "99
    // Nights" stays whole.
    static const QRegularExpression trackNumber = unicodePattern(R"(^(track\s*)?0*\d+\s*[-._)\]]\s*)");
    name.replace(trackNumber, QString());

    // Takes a hyphen, en dash or em dash. Only the first one splits: "A - B - C" gives artist "A"
    // and title "B - C".
    static const QRegularExpression separator = unicodePattern("\\s*[-\u2013\u2014]\\s*");
    const QRegularExpressionMatch m = separator.match(name);
    if (!m.hasMatch()) {
        static const QRegularExpression suffix =
            unicodePattern(R"(\s*[-_]\s*(master|final|mix|v\d+|remastered?)\s*$)", true);
        QString title = name;
        // Removes one version word at the end, in either case: "Song_FINAL" becomes "Song", and
        // the artist stays empty.
        title.replace(suffix, QString());
        return {trimHorizontal(title), QString()};
    }
    return {trimHorizontal(name.mid(m.capturedEnd())), trimHorizontal(name.left(m.capturedStart()))};
}

// Keeps a to z and 0 to 9 and turns each run of other characters into one hyphen, with none at the
// ends: "Don't Stop!" gives "don-t-stop". The result therefore has no slash or dot and fits as
// part of a folder name. It is empty if nothing was kept; runImport then uses "song".
QString makeSlug(const QString& title) {
    const QString lower = title.toLower();
    QString slug;
    bool inRun = false;
    for (QChar c : lower) {
        const bool keep = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (keep) {
            slug.append(c);
            inRun = false;
        } else if (!inRun) {
            slug.append(QLatin1Char('-'));
            inRun = true;
        }
    }
    while (slug.startsWith(QLatin1Char('-'))) slug.remove(0, 1);
    while (slug.endsWith(QLatin1Char('-'))) slug.chop(1);
    return slug;
}

bool ImportFields::separates() const {
    if (mode == ImportMode::fullMix) return true;
    return (mode == ImportMode::convert || mode == ImportMode::youtube) && autoSeparateAfterConvert;
}

// For pre-split stems the result runs parallel to stemFiles, which fillStems relies on when it
// pairs them by index. For the other modes these are the names expected from the chosen settings.
std::vector<QString> ImportFields::instrumentNames() const {
    std::vector<QString> names;
    if (mode == ImportMode::stems) {
        // Each file keeps a name of its own: a second stem of one kind is
        // "<type>_2", never stored over the first.
        for (const StemFile& f : stemFiles)
            names.push_back(text::uniqueName(rawValue(f.type), [&names](const QString& n) {
                // Looks only at the names given so far, so the first file of a type keeps the
                // plain name.
                return std::find(names.begin(), names.end(), n) != names.end();
            }));
        return names;
    }
    if (!separates() || keepsMixWhole()) return {QStringLiteral("full mix")};
    if (stemCount == 6)
        return {QStringLiteral("vocals"), QStringLiteral("bass"),  QStringLiteral("drums"),
                QStringLiteral("guitar"), QStringLiteral("piano"), QStringLiteral("other")};
    // A count other than 6 gets these four.
    return {QStringLiteral("vocals"), QStringLiteral("bass"), QStringLiteral("drums"), QStringLiteral("other")};
}

InstrumentConfig stemInstrument(const QString& name, std::int64_t channel) {
    InstrumentConfig c;
    c.name = name.toStdString();
    // Relative to the package folder and in the same form as storeStem's destination,
    // "stems/<name>.wav"; the two must change together.
    c.stemFile = (QStringLiteral("stems/") + name + QStringLiteral(".wav")).toStdString();
    c.outputChannel = channel;
    c.humanization = HumanizationProfile::standard;
    c.playbackMode = PlaybackMode::stem;
    return c;
}

std::map<std::string, InstrumentConfig> instrumentsFor(const std::vector<QString>& names) {
    // Channels count up from 2 in the order given: "bass", "drums", "vocals" get 2, 3 and 4. A
    // repeated name would replace the earlier entry, so names must be unique.
    std::map<std::string, InstrumentConfig> map;
    for (size_t i = 0; i < names.size(); ++i)
        map[names[i].toStdString()] = stemInstrument(names[i], static_cast<std::int64_t>(i) + 2);
    return map;
}

std::map<std::string, InstrumentConfig> ImportFields::buildInstruments() const { return instrumentsFor(instrumentNames()); }

// The qualifier is needed: inside the member, the plain name would find the member itself and not
// the free function.
std::vector<SongSection> ImportFields::buildStructure() const { return vellor::buildStructure(bpm, timeBeats, duration); }

// Bars of 60 / bpm * beatsPerBar seconds. Up to 16 bars: one "full song".
// Longer: intro, verse 1, chorus 1, verse 2, chorus 2, bridge, chorus 3 with
// lengths proportional to the bar count (at least 2, 4, 4, 4, 4, 2, 4 bars),
// each left out when it would run past the end (a later, shorter one may
// still fit), and an outro up to the last bar. The sections cover every bar
// once. A bar length that is not a positive number gives "full song" 1-1.
std::vector<SongSection> buildStructure(double bpm, int beatsPerBar, double duration) {
    // At 120 bpm with 4 beats a bar lasts 60 / 120 * 4 = 2 seconds. A tempo of 0 gives infinity,
    // which the next line catches.
    const double barLength = 60.0 / bpm * static_cast<double>(beatsPerBar);
    if (!isPositiveFinite(barLength)) return {SongSection{"full song", 1, 1, 1}};
    // Rounds up, so a last bar that is only partly filled still counts. The cap keeps an absurd
    // duration from giving huge bar numbers.
    const std::int64_t counted = std::min(saturatingCast<std::int64_t>(std::ceil(duration / barLength)), kMaxStructureBars);
    // A duration of 0 counts 0 bars, but a section needs at least bar 1.
    const std::int64_t total = std::max<std::int64_t>(counted, 1);
    if (counted <= 16) return {SongSection{"full song", 1, total, 1}};

    const auto part = [total](double share, std::int64_t least) {
        return std::max(saturatingCast<std::int64_t>(share * static_cast<double>(total)), least);
    };
    // For 100 bars these are 3, 18, 14 and 10, so the plan fills bars 1 to 91 and the outro takes
    // 92 to 100.
    const std::int64_t intro = part(0.03, 2), verse = part(0.18, 4), chorus = part(0.14, 4), bridge = part(0.10, 2);
    const std::pair<const char*, std::int64_t> plan[] = {
        {"intro", intro},   {"verse 1", verse}, {"chorus 1", chorus}, {"verse 2", verse},
        {"chorus 2", chorus}, {"bridge", bridge}, {"chorus 3", chorus},
    };
    std::vector<SongSection> sections;
    std::int64_t bar = 1;
    for (const auto& [name, length] : plan) {
        const std::int64_t end = bar + length - 1;
        // With 17 bars the first four parts end at bar 14. Chorus 2 would need 15 to 18 and is
        // skipped, the bridge fits in 15 to 16, chorus 3 is skipped, and the outro gets bar 17. As
        // bar does not move on a skip, no gap appears.
        if (end > total) continue;
        sections.push_back(SongSection{name, bar, end, 1});
        bar = end + 1;
    }
    // No outro when the last part ends exactly on the last bar.
    if (bar <= total) sections.push_back(SongSection{"outro", bar, total, 1});
    return sections;
}

// Converts a felt tempo into beats of the time signature. In compound time (6/8, 9/8, 12/8) one
// felt beat spans three eighths, so 60 becomes 180; 3/8 and 7/8 are left as they are. This fits
// buildStructure: 60 / 180 * 6 gives a 6/8 bar of 2 seconds, which is two felt beats.
double countedTempo(double feltBpm, int timeBeats, int timeNoteValue) {
    const bool compound = timeNoteValue == 8 && timeBeats >= 6 && timeBeats % 3 == 0;
    return compound ? feltBpm * 3 : feltBpm;
}

} // namespace vellor
