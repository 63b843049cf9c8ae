#pragma once
// The state files kept in a song's package folder beside song.json
// ("effects.json", "mix.json", "beat_sync.json" ...) are read and written
// alike: compact JSON by atomic replace; a read fails silently (a file that
// is missing, unreadable, too large or not JSON gives nothing) and the
// caller keeps its defaults. The effects chains and the beat sync of a song
// live here, since the engine reads them when it loads the song.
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
inline const QString kBeatSyncFile = QStringLiteral("beat_sync.json");

// The file `name` in `folder` as JSON; none when it is missing, unreadable,
// larger than any we write or not JSON.
std::optional<json::Json> readStateJson(const QString& folder, const QString& name);
// Writes what `encode` gives, compact, by atomic replace; an encoding error
// fails with its text and leaves the old file.
Status writeStateJson(const QString& folder, const QString& name, const std::function<json::Json()>& encode);

std::optional<EffectsChainMap> loadEffects(const QString& songFolder);
Status saveEffects(const QString& songFolder, const EffectsChainMap& chains);

// The click's alignment with a song ("beat_sync.json"): the playback time of
// the first beat (positive: the click fires later) and a tempo that replaces
// the song's.
struct BeatSync {
    double beatOffset = 0.0;             // seconds
    std::optional<double> clickBpm;      // none: the song's own tempo

    // "beatOffset" always, "clickBpm" only when set. Fails on a write error
    // or a value that is not a finite number.
    Status save(const QString& songFolder) const;
    // Reads the object as a map of numbers: other keys are ignored, a value
    // that is not a number fails the file. Values are held to the offset and
    // tempo ranges (ranges::kBeatOffset, kTempo) with a log line; a
    // "clickBpm" that is not a tempo (not above 0) counts as no override.
    static std::optional<BeatSync> load(const QString& songFolder);
    bool operator==(const BeatSync&) const = default;
};

} // namespace songfiles
} // namespace vellor
