/*
 * Turns the import's values into the texts, symbols and colours the sheet draws. The functions
 * hold no state, so equal input gives equal output and they can be called on each refresh.
 * stemLook() is the one table of stem looks, and instrumentChips() draws on it too.
 * conversionNote() and importActions() each decide for themselves whether a file gets converted,
 * so a change to that rule has to be made in both.
 */
#include "app/import/views/ImportDisplay.h"

#include "app/ui/ChannelDisplay.h"
#include "app/ui/Palette.h"

#include <QFileInfo>

namespace vellor::importviews {

namespace p = ui::palette;

StemLook stemLook(StemType type) {
    switch (type) {
    case StemType::vocals: return {QStringLiteral("Vocals"), QStringLiteral("mic.fill"), ui::toColor(p::systemYellow)};
    case StemType::bass: return {QStringLiteral("Bass"), QStringLiteral("guitars"), ui::toColor(p::systemGreen)};
    case StemType::drums: return {QStringLiteral("Drums"), QStringLiteral("drum.fill"), ui::toColor(p::systemPurple)};
    case StemType::guitar: return {QStringLiteral("Guitar"), QStringLiteral("guitars.fill"), ui::toColor(p::systemRed)};
    case StemType::piano: return {QStringLiteral("Piano/Keys"), QStringLiteral("pianokeys"), ui::toColor(p::systemIndigo)};
    case StemType::other: return {QStringLiteral("Other"), QStringLiteral("music.note"), ui::toColor(p::systemOrange)};
    case StemType::click:
        return {QStringLiteral("Click Track"), QStringLiteral("metronome.fill"), ui::toColor(p::systemOrange)};
    case StemType::custom: return {QStringLiteral("Custom"), QStringLiteral("pencil"), ui::toColor(p::systemBlue)};
    }
    // Reached only by a value outside the listed kinds; the look then has empty texts and an
    // invalid colour.
    return {};
}

QString conversionNote(ImportMode mode, const std::optional<QString>& file) {
    if (!file) return {};
    const QString suffix = QFileInfo(*file).suffix();
    // Convert mode converts whatever the suffix is, a full mix only when it is not WAV. In full
    // mix mode "song.mp3" gives a note naming MP3, while "song.WAV" gives none because the suffix
    // is compared in lower case.
    const bool converts = mode == ImportMode::convert ||
                          (mode == ImportMode::fullMix && suffix.toLower() != QLatin1String("wav"));
    if (!converts) return {};
    return QStringLiteral("Will convert ") + suffix.toUpper() + QStringLiteral(" → WAV (44.1kHz, 16-bit stereo)");
}

std::vector<SymbolRow> instrumentChips(const std::vector<QString>& names) {
    std::vector<SymbolRow> chips;
    chips.reserve(names.size());
    for (const QString& name : names) {
        // The name only picks the symbol and colour; the chip shows the name itself, not the label
        // of the kind found.
        const StemLook look = stemLook(stemTypeFrom(name));
        chips.push_back({name, name.toUpper(), look.symbol, look.color});
    }
    return chips;
}

// A URL import with automatic separation, 4 stems and separation available gives download,
// convert, separate, package, songJson and available, as long as keepsMixWhole() is false.
std::vector<SymbolRow> importActions(const ImportFields& f) {
    const QColor green = ui::toColor(p::systemGreen);
    const bool fetches = f.mode == ImportMode::youtube;
    const bool convertsOrFetches = f.mode == ImportMode::convert || fetches;
    // A full mix with no file chosen yet counts as one to convert, whereas conversionNote() stays
    // empty until there is a file.
    const bool converts = convertsOrFetches ||
                          (f.mode == ImportMode::fullMix &&
                           (!f.fullMixFile || QFileInfo(*f.fullMixFile).suffix().toLower() != QLatin1String("wav")));
    // A full mix asks for separation by its mode alone; autoSeparateAfterConvert counts only for
    // the convert and URL modes.
    const bool separates = f.mode == ImportMode::fullMix || (convertsOrFetches && f.autoSeparateAfterConvert);

    std::vector<SymbolRow> rows;
    // Rows added through here are green. The row saying that separation is not possible is built
    // by hand below because it needs orange.
    auto add = [&](const char* key, const char* symbol, QString text) {
        rows.push_back({QString::fromLatin1(key), std::move(text), QString::fromLatin1(symbol), green});
    };
    if (fetches) add("download", "arrow.down.circle", QStringLiteral("Download audio from URL"));
    if (converts)
        add("convert", "arrow.triangle.2.circlepath", QStringLiteral("Convert to WAV (44.1kHz, 16-bit stereo)"));
    // At most one of these three rows appears, and keeping the mix whole is tested first, so it
    // wins even where separation is asked for but not available.
    if (f.keepsMixWhole())
        add("keepWhole", "waveform.path", QStringLiteral("Keep the whole mix as one stem (no stem separation here)"));
    else if (separates && !f.separationAvailable)
        rows.push_back({QStringLiteral("separate"),
                        QStringLiteral("Separate into ") + QString::number(f.stemCount) +
                            QStringLiteral(" stems: not possible until stem separation is set up"),
                        QStringLiteral("exclamationmark.triangle.fill"), ui::toColor(p::systemOrange)});
    else if (separates)
        add("separate", "waveform.path.ecg",
            QStringLiteral("Separate into ") + QString::number(f.stemCount) +
                QStringLiteral(" stems using Demucs (~1-2 min)"));
    // These three rows close the list in every mode.
    add("package", "folder.badge.plus", QStringLiteral("Create .vellor package in song library"));
    add("songJson", "doc.text", QStringLiteral("Generate song.json with metadata"));
    add("available", "checkmark.circle", QStringLiteral("Song will be available immediately"));
    return rows;
}

QStringList detailsLine(const ImportFields& f) {
    // Each part after the first carries its own leading dot, so leaving out the key leaves no
    // stray separator behind.
    QStringList parts{ui::bpmText(f.bpm)};
    if (!f.key.isEmpty()) parts << QStringLiteral("· ") + f.key;
    parts << QStringLiteral("· %1/%2").arg(f.timeBeats).arg(f.timeNoteValue);
    parts << QStringLiteral("· ") + ui::formatTime(f.duration);
    return parts;
}

} // namespace vellor::importviews
