#include "app/state/SongStateFiles.h"

#include "platform/core/AtomicFile.h"
#include "platform/core/Json.h"
#include "platform/core/Numeric.h"

#include <QDir>
#include <QFile>

namespace vellor::songfiles {

namespace {
// Far above anything the application writes; a larger file is not one of ours.
constexpr qint64 kMaxStateFileBytes = 4 * 1024 * 1024;
constexpr qint64 kMaxLyricsBytes = 4 * 1024 * 1024;

QString pathIn(const QString& folder, const QString& name) { return QDir(folder).filePath(name); }

std::optional<json::Json> readJson(const QString& folder, const QString& name) {
    const QString path = pathIn(folder, name);
    if (!QFile::exists(path)) return std::nullopt;
    const auto bytes = readWholeFile(path, kMaxStateFileBytes);
    if (!bytes) return std::nullopt;
    return json::tryParse(std::string_view(bytes->constData(), static_cast<size_t>(bytes->size())));
}

template <class Encode>
Status writeJson(const QString& folder, const QString& name, Encode&& encode) {
    std::string text;
    try {
        text = json::compact(encode());
    } catch (const json::EncodeError& e) {
        return fail(QStringLiteral("Could not encode %1: %2").arg(name, QString::fromUtf8(e.what())));
    }
    return writeFileAtomic(pathIn(folder, name), json::toBytes(text));
}
} // namespace

std::optional<EffectsChainMap> loadEffects(const QString& songFolder) {
    const auto j = readJson(songFolder, kEffectsFile);
    if (!j) return std::nullopt;
    try {
        EffectsChainMap chains;
        for (auto& [channel, chain] : json::mapOf(*j, "effects", [](const json::Json& v) { return EffectsChain::fromJson(v); }))
            chains.emplace(QString::fromStdString(channel), std::move(chain));
        return chains;
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

Status saveEffects(const QString& songFolder, const EffectsChainMap& chains) {
    return writeJson(songFolder, kEffectsFile, [&] {
        json::Json j = json::Json::object();
        for (const auto& [channel, chain] : chains) j[channel.toStdString()] = chain.toJson();
        return j;
    });
}

std::optional<MixerSnapshot> loadMix(const QString& songFolder) {
    const auto j = readJson(songFolder, kMixFile);
    if (!j) return std::nullopt;
    try {
        return MixerSnapshot::fromJson(*j);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

Status saveMix(const QString& songFolder, const MixerSnapshot& snapshot) {
    return writeJson(songFolder, kMixFile, [&] { return snapshot.toJson(); });
}

Status BeatSync::save(const QString& songFolder) const {
    return writeJson(songFolder, kBeatSyncFile, [&] {
        json::Json j = json::Json::object();
        j["beatOffset"] = json::finite(beatOffset, "beatOffset");
        if (clickBpm) j["clickBpm"] = json::finite(*clickBpm, "clickBpm");
        return j;
    });
}

std::optional<BeatSync> BeatSync::load(const QString& songFolder) {
    const auto j = readJson(songFolder, kBeatSyncFile);
    if (!j || !j->is_object()) return std::nullopt;
    BeatSync sync;
    for (auto it = j->begin(); it != j->end(); ++it)
        if (!it.value().is_number()) return std::nullopt;
    // JSON numbers too large for a double read as infinity.
    if (const auto it = j->find("beatOffset"); it != j->end()) {
        const double v = it->get<double>();
        if (!std::isfinite(v)) return std::nullopt;
        sync.beatOffset = v;
    }
    if (const auto it = j->find("clickBpm"); it != j->end()) {
        const double v = it->get<double>();
        if (!std::isfinite(v)) return std::nullopt;
        if (isPositiveFinite(v)) sync.clickBpm = v;
    }
    return sync;
}

std::optional<QStringList> loadStemOrder(const QString& songFolder) {
    const auto j = readJson(songFolder, kStemOrderFile);
    if (!j || !j->is_array()) return std::nullopt;
    QStringList order;
    for (const auto& v : *j) {
        if (!v.is_string()) return std::nullopt;
        order << QString::fromStdString(v.get<std::string>());
    }
    return order;
}

Status saveStemOrder(const QString& songFolder, const QStringList& order) {
    return writeJson(songFolder, kStemOrderFile, [&] {
        json::Json j = json::Json::array();
        for (const QString& name : order) j.push_back(name.toStdString());
        return j;
    });
}

QString loadLyrics(const QString& songFolder) {
    const auto bytes = readWholeFile(pathIn(songFolder, kLyricsFile), kMaxLyricsBytes);
    return bytes ? QString::fromUtf8(*bytes) : QString();
}

Status saveLyrics(const QString& songFolder, const QString& text) {
    return writeFileAtomic(pathIn(songFolder, kLyricsFile), text.toUtf8());
}

} // namespace vellor::songfiles
