#pragma once
// The state files kept in a song's package folder beside song.json
// ("effects.json", "mix.json", "beat_sync.json" ...) are read and written
// alike: compact JSON by atomic replace; a read fails silently (a file that
// is missing, unreadable, too large or not JSON gives nothing) and the
// caller keeps its defaults. The effects chains of a song live here, since
// the engine reads them when it loads the song.
#include "engine/Models/EffectsChain.h"
#include "platform/core/Json.h"
#include "platform/core/Result.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace vellor {

// Effects chains keyed by channel name (an instrument name or "master").
using EffectsChainMap = std::map<QString, EffectsChain>;

namespace songfiles {

inline const QString kEffectsFile = QStringLiteral("effects.json");

// The file `name` in `folder` as JSON; none when it is missing, unreadable,
// larger than any we write or not JSON.
std::optional<json::Json> readStateJson(const QString& folder, const QString& name);
// Writes what `encode` gives, compact, by atomic replace; an encoding error
// fails with its text and leaves the old file.
Status writeStateJson(const QString& folder, const QString& name, const std::function<json::Json()>& encode);

std::optional<EffectsChainMap> loadEffects(const QString& songFolder);
Status saveEffects(const QString& songFolder, const EffectsChainMap& chains);

} // namespace songfiles
} // namespace vellor
