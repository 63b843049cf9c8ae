#include "engine/Songs/SongStateFile.h"

#include "engine/Models/ValueRanges.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/Numeric.h"
#include "platform/core/SafeFile.h"

#include <QDir>
#include <QFile>

#include <cmath>

namespace vellor::songfiles {

namespace {
// Far above anything the application writes; a larger file is not one of ours.
constexpr qint64 kMaxStateFileBytes = 4 * 1024 * 1024;
} // namespace

std::optional<json::Json> readStateJson(const QString& folder, const QString& name) {
    // Only a regular file inside the package, never waited on (a FIFO) and
    // never through a link out of it; a refusal is logged.
    const auto bytes = readPackageFile(folder, name, kMaxStateFileBytes);
    if (!bytes) return std::nullopt;
    return json::tryParse(std::string_view(bytes->constData(), static_cast<size_t>(bytes->size())));
}

Status writeStateJson(const QString& folder, const QString& name, const std::function<json::Json()>& encode) {
    std::string text;
    try {
        text = json::compact(encode());
    } catch (const json::EncodeError& e) {
        return fail(QStringLiteral("Could not encode %1: %2").arg(name, QString::fromUtf8(e.what())));
    }
    return writeFileAtomic(QDir(folder).filePath(name), json::toBytes(text));
}

std::optional<EffectsChainMap> loadEffects(const QString& songFolder) {
    const auto j = readStateJson(songFolder, kEffectsFile);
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
    return writeStateJson(songFolder, kEffectsFile, [&] {
        json::Json j = json::Json::object();
        for (const auto& [channel, chain] : chains) j[channel.toStdString()] = chain.toJson();
        return j;
    });
}

Status BeatSync::save(const QString& songFolder) const {
    return writeStateJson(songFolder, kBeatSyncFile, [&] {
        json::Json j = json::Json::object();
        j["beatOffset"] = json::finite(beatOffset, "beatOffset");
        if (clickBpm) j["clickBpm"] = json::finite(*clickBpm, "clickBpm");
        return j;
    });
}

std::optional<BeatSync> BeatSync::load(const QString& songFolder) {
    const auto j = readStateJson(songFolder, kBeatSyncFile);
    if (!j || !j->is_object()) return std::nullopt;
    BeatSync sync;
    for (auto it = j->begin(); it != j->end(); ++it)
        if (!it.value().is_number()) return std::nullopt;
    // Held to the ranges a nudge has (JSON numbers too large for a double
    // read as infinity, and are held like any other).
    RangeCheck check(QDir(songFolder).dirName() + QLatin1Char('/') + kBeatSyncFile);
    if (const auto it = j->find("beatOffset"); it != j->end())
        sync.beatOffset = check.clamp("beatOffset", it->get<double>(), ranges::kBeatOffset, 0.0);
    if (const auto it = j->find("clickBpm"); it != j->end()) {
        const double v = it->get<double>();
        if (v > 0.0)
            sync.clickBpm = check.tempo("clickBpm", v, ranges::kTempo.lo);
        else
            check.note(QStringLiteral("clickBpm %1 is not a tempo; the song's own plays").arg(v));
    }
    return sync;
}

} // namespace vellor::songfiles
