/*
 * Loads and saves a song folder's mix, stem order and lyrics. The two JSON files go through
 * readStateJson and writeStateJson, while the lyrics are raw bytes read and written under one size
 * limit. Loaders turn a failure into an empty result; savers hand back a Status. For mix and stem
 * order, the path overload opens the folder and passes it to the OpenedFolder overload, which does
 * the writing.
 */
#include "app/state/SongStateFiles.h"

#include "platform/core/AtomicFile.h"
#include "platform/core/Json.h"
#include "platform/core/Numeric.h"
#include "platform/core/SafeFile.h"

#include <QDir>
#include <QFile>

namespace vellor::songfiles {

namespace {
QString pathIn(const QString& folder, const QString& name) { return QDir(folder).filePath(name); }
} // namespace

std::optional<MixerSnapshot> loadMix(const QString& songFolder) {
    const auto j = readStateJson(songFolder, kMixFile);
    if (!j) return std::nullopt;
    try {
        MixerSnapshot mix = MixerSnapshot::fromJson(*j);
        RangeCheck check(QDir(songFolder).dirName() + QLatin1Char('/') + kMixFile, "AppState");
        // Runs after decoding, as fromJson only throws on a record it cannot decode. For the
        // folder "/songs/Intro" the check carries the label "Intro/mix.json".
        holdToRanges(mix, check);
        return mix;
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

Status saveMix(const QString& songFolder, const MixerSnapshot& snapshot) {
    const auto folder = OpenedFolder::open(songFolder);
    // Dereferencing selects the OpenedFolder overload, so this does not call itself.
    return folder ? saveMix(*folder, snapshot) : Status(fail(folder.error()));
}

Status saveMix(const OpenedFolder& songFolder, const MixerSnapshot& snapshot) {
    return writeStateJson(songFolder, kMixFile, [&] { return snapshot.toJson(); });
}

std::optional<QStringList> loadStemOrder(const QString& songFolder) {
    const auto j = readStateJson(songFolder, kStemOrderFile);
    if (!j || !j->is_array()) return std::nullopt;
    QStringList order;
    for (const auto& v : *j) {
        // One wrong entry discards the whole list: ["drums", 3] gives nullopt, not a partial
        // order. An empty array is valid and gives an empty list.
        if (!v.is_string()) return std::nullopt;
        order << QString::fromStdString(v.get<std::string>());
    }
    return order;
}

Status saveStemOrder(const QString& songFolder, const QStringList& order) {
    const auto folder = OpenedFolder::open(songFolder);
    return folder ? saveStemOrder(*folder, order) : Status(fail(folder.error()));
}

Status saveStemOrder(const OpenedFolder& songFolder, const QStringList& order) {
    return writeStateJson(songFolder, kStemOrderFile, [&] {
        // Starts as an array so that an empty order is written as [], which loadStemOrder accepts;
        // a null would be rejected there.
        json::Json j = json::Json::array();
        for (const QString& name : order) j.push_back(name.toStdString());
        return j;
    });
}

QString loadLyrics(const QString& songFolder) {
    const auto bytes = readPackageFile(songFolder, kLyricsFile, kMaxLyricsBytes);
    return bytes ? QString::fromUtf8(*bytes) : QString();
}

Status saveLyrics(const QString& songFolder, const QString& text) {
    // The limit applies to the encoded bytes, not to characters: "é" counts as two.
    return writeFileAtomic(pathIn(songFolder, kLyricsFile), text.toUtf8(), kMaxLyricsBytes);
}

Status saveLyrics(const OpenedFolder& songFolder, const QString& text) {
    return writeFileAtomic(songFolder, kLyricsFile, text.toUtf8(), kMaxLyricsBytes);
}

} // namespace vellor::songfiles
