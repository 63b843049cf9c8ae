#include "engine/Songs/SongStateFile.h"

#include "platform/core/AtomicFile.h"
#include "platform/core/SafeFile.h"

#include <QDir>
#include <QFile>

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

} // namespace vellor::songfiles
