#pragma once
// The state files kept in a song's package folder beside song.json
// ("effects.json", "mix.json", "beat_sync.json" ...) are read and written
// alike: compact JSON by atomic replace; a read fails silently (a file that
// is missing, unreadable, too large or not JSON gives nothing) and the
// caller keeps its defaults. The effects chains and the beat sync of a song
// live here, since the engine reads them when it loads the song; these two
// are read value by value (one that cannot be read costs only itself, with
// a log line), and a save never overwrites one that could not be read.
#include "engine/Models/EffectsChain.h"
#include "platform/core/AtomicFile.h"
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
// Writes what `encode` gives, compact, by atomic replace; an encoding error,
// or a text larger than readStateJson reads, fails with its reason and
// leaves the old file.
// Every step relative to the opened folder; the path form opens it first.
Status writeStateJson(const OpenedFolder& folder, const QString& name, const std::function<json::Json()>& encode);
Status writeStateJson(const QString& folder, const QString& name, const std::function<json::Json()>& encode);

// "effects.json": nothing when there is none; a failure saying why when it
// is there but cannot be read at all ("is not JSON"). A channel whose value
// is not an object is left out, and a value that cannot be read keeps its
// default (EffectsChain::fromJson); each goes to `report` by field ("drums",
// "bass.eq.lowGain"). Numbers JSON cannot hold (NaN, 1e999) cost only their
// field.
Result<std::optional<EffectsChainMap>> loadEffects(const QString& songFolder, const json::Members::Report& report = {});
// Writes `chains`, and every other channel the file holds now as it stands
// there, so what could not be read is never lost. A file that is there but
// cannot be read at all is first kept aside (keepUnreadable): the name it
// was given comes back; none when there was nothing to keep aside.
Result<std::optional<QString>> saveEffects(const QString& songFolder, const EffectsChainMap& chains);
Result<std::optional<QString>> saveEffects(const OpenedFolder& songFolder, const EffectsChainMap& chains);

// Before a save replaces the state file `name`: the object it holds (none
// when it is missing). A file there that cannot be read as an object is
// renamed beside itself, never overwritten, to "<name>.unreadable" (or
// "<name>.unreadable_2", "_3" ... when one was kept before) with a log line,
// and `keptAs` gets its new name; a failure when it cannot be renamed.
Result<std::optional<json::Json>> keepUnreadable(const OpenedFolder& folder, const QString& name,
                                                 std::optional<QString>* keptAs = nullptr);

// The click's alignment with a song ("beat_sync.json"): the playback time of
// the first beat (positive: the click fires later) and a tempo that replaces
// the song's.
struct BeatSync {
    double beatOffset = 0.0;             // seconds
    std::optional<double> clickBpm;      // none: the song's own tempo

    // "beatOffset" always, "clickBpm" only when set. Fails on a write error
    // or a value that is not a finite number. A file there that cannot be
    // read is kept aside first (keepUnreadable).
    Status save(const QString& songFolder) const;
    Status save(const OpenedFolder& songFolder) const;
    // Reads "beatOffset" and "clickBpm" from the object, each on its own:
    // one that is not a number (a string, NaN, 1e999) is logged and read as
    // no offset or no override; other keys are ignored. Values are held to
    // the offset and tempo ranges (ranges::kBeatOffset, kTempo) with a log
    // line; a "clickBpm" that is not a tempo (not above 0) counts as no
    // override. Nothing when the file is missing or not a JSON object.
    static std::optional<BeatSync> load(const QString& songFolder);
    bool operator==(const BeatSync&) const = default;
};

} // namespace songfiles
} // namespace vellor
