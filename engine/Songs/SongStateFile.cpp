#include "engine/Songs/SongStateFile.h"

#include "engine/Models/ValueRanges.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/Log.h"
#include "platform/core/Numeric.h"
#include "platform/core/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace vellor::songfiles {

namespace {
// Far above anything the application writes; a larger file is not one of
// ours, and none is written.
constexpr qint64 kMaxStateFileBytes = 4 * 1024 * 1024;

// How log lines name a song's file: "<package>/<name>".
QString shownName(const QString& folder, const QString& name) { return QDir(folder).dirName() + QLatin1Char('/') + name; }

// The file as JSON, read so that the numbers JSON cannot hold cost only
// themselves (json::tryParseTolerant): none when it is missing; a failure
// saying why when it is there but cannot be read or is not JSON.
Result<std::optional<json::Json>> readTolerant(const QString& folder, const QString& name) {
    const auto bytes = readPackageFile(folder, name, kMaxStateFileBytes); // a refusal is logged there
    if (!bytes) {
        if (!QFileInfo::exists(QDir(folder).filePath(name))) return std::optional<json::Json>();
        return fail(QStringLiteral("cannot be read"));
    }
    auto j = parsePackageJson(folder, name, *bytes, /*tolerant=*/true);
    if (!j) return fail(QStringLiteral("is not JSON"));
    return std::optional<json::Json>(std::move(*j));
}

// The same, read from the opened folder itself.
Result<std::optional<json::Json>> readTolerant(const OpenedFolder& folder, const QString& name) {
    const auto bytes = readRegularFileAt(folder.fd(), name, kMaxStateFileBytes);
    if (!bytes) {
        if (bytes.error().missing()) return std::optional<json::Json>();
        log("Files", QStringLiteral("⚠️ Left out %1: %2").arg(oneLine(shownName(folder.path(), name)), bytes.error().reason));
        return fail(QStringLiteral("cannot be read"));
    }
    auto j = parsePackageJson(folder.path(), name, *bytes, /*tolerant=*/true);
    if (!j) return fail(QStringLiteral("is not JSON"));
    return std::optional<json::Json>(std::move(*j));
}

Result<OpenedFolder> opened(const QString& folder) { return OpenedFolder::open(folder); }

} // namespace

Result<std::optional<json::Json>> keepUnreadable(const OpenedFolder& folder, const QString& name, std::optional<QString>* keptAs) {
    auto read = readTolerant(folder, name);
    if (read && (!*read || (*read)->is_object())) return read;
    const QString why = read ? QStringLiteral("is not an object") : read.error();
    const auto kept = renameAside(folder, name, QStringLiteral(".unreadable"));
    if (!kept) return fail(QStringLiteral("%1 could not be read and could not be kept aside: %2").arg(name, kept.error()));
    RangeCheck(shownName(folder.path(), name)).note(QStringLiteral("%1; kept as %2").arg(why, *kept));
    if (keptAs) *keptAs = *kept;
    return std::optional<json::Json>();
}

std::optional<json::Json> readStateJson(const QString& folder, const QString& name) {
    // Only a regular file inside the package, never waited on (a FIFO) and
    // never through a link out of it; a refusal is logged.
    const auto bytes = readPackageFile(folder, name, kMaxStateFileBytes);
    if (!bytes) return std::nullopt;
    return parsePackageJson(folder, name, *bytes);
}

Status writeStateJson(const OpenedFolder& folder, const QString& name, const std::function<json::Json()>& encode) {
    std::string text;
    try {
        text = json::compact(encode());
    } catch (const json::EncodeError& e) {
        return fail(QStringLiteral("Could not encode %1: %2").arg(name, QString::fromUtf8(e.what())));
    }
    return writeFileAtomic(folder, name, json::toBytes(text), kMaxStateFileBytes);
}

Status writeStateJson(const QString& folder, const QString& name, const std::function<json::Json()>& encode) {
    const auto dir = opened(folder);
    return dir ? writeStateJson(*dir, name, encode) : Status(fail(dir.error()));
}

Result<std::optional<EffectsChainMap>> loadEffects(const QString& songFolder, const json::Members::Report& report) {
    const auto read = readTolerant(songFolder, kEffectsFile);
    if (!read) return fail(read.error());
    if (!*read) return std::optional<EffectsChainMap>();
    const json::Json& file = **read;
    if (!file.is_object()) return fail(QStringLiteral("is not an object"));
    EffectsChainMap chains;
    for (auto it = file.begin(); it != file.end(); ++it) {
        const std::string& channel = it.key();
        if (!it->is_object()) {
            if (report) report(channel, json::shown(*it) + " is not an effects chain; left out");
            continue;
        }
        json::Members::Report inChannel;
        if (report)
            inChannel = [&](const std::string& field, const std::string& problem) { report(channel + "." + field, problem); };
        chains.emplace(QString::fromStdString(channel), EffectsChain::fromJson(*it, inChannel));
    }
    return std::optional<EffectsChainMap>(std::move(chains));
}

Result<std::optional<QString>> saveEffects(const QString& songFolder, const EffectsChainMap& chains) {
    const auto dir = opened(songFolder);
    if (!dir) return fail(dir.error());
    return saveEffects(*dir, chains);
}

Result<std::optional<QString>> saveEffects(const OpenedFolder& songFolder, const EffectsChainMap& chains) {
    std::optional<QString> keptAs;
    auto before = keepUnreadable(songFolder, kEffectsFile, &keptAs);
    if (!before) return fail(before.error());
    // The channels this save has no chain for stay as the file holds them.
    json::Json all = *before ? std::move(**before) : json::Json::object();
    const Status written = writeStateJson(songFolder, kEffectsFile, [&] {
        for (const auto& [channel, chain] : chains) all[channel.toStdString()] = chain.toJson();
        return all;
    });
    if (!written) return fail(written.error());
    return keptAs;
}

Status BeatSync::save(const QString& songFolder) const {
    const auto dir = opened(songFolder);
    return dir ? save(*dir) : Status(fail(dir.error()));
}

Status BeatSync::save(const OpenedFolder& songFolder) const {
    if (const auto before = keepUnreadable(songFolder, kBeatSyncFile); !before) return fail(before.error());
    return writeStateJson(songFolder, kBeatSyncFile, [&] {
        json::Json j = json::Json::object();
        j["beatOffset"] = json::finite(beatOffset, "beatOffset");
        if (clickBpm) j["clickBpm"] = json::finite(*clickBpm, "clickBpm");
        return j;
    });
}

std::optional<BeatSync> BeatSync::load(const QString& songFolder) {
    const auto read = readTolerant(songFolder, kBeatSyncFile);
    if (!read || !*read || !(*read)->is_object()) return std::nullopt;
    const json::Json& j = **read;
    RangeCheck check(shownName(songFolder, kBeatSyncFile));
    // Each value on its own: one that is not a number costs only itself.
    const auto number = [&](const char* key, const char* instead) -> std::optional<double> {
        const auto it = j.find(key);
        if (it == j.end()) return std::nullopt;
        if (it->is_number()) return it->get<double>();
        check.note(oneLine(QString::fromStdString(std::string(key) + " " + json::notOfKind(*it, "a number") + "; " + instead)));
        return std::nullopt;
    };
    BeatSync sync;
    // Held to the ranges a nudge has.
    if (const auto v = number("beatOffset", "read as 0")) sync.beatOffset = check.clamp("beatOffset", *v, ranges::kBeatOffset, 0.0);
    if (const auto v = number("clickBpm", "the song's own plays")) {
        if (*v > 0.0)
            sync.clickBpm = check.tempo("clickBpm", *v, ranges::kTempo.lo);
        else
            check.note(QStringLiteral("clickBpm %1 is not a tempo; the song's own plays").arg(*v));
    }
    return sync;
}

} // namespace vellor::songfiles
