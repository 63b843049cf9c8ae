#include "app/live/EntryLoading.h"

#include "app/state/AppState.h"
#include "platform/core/Numeric.h"

namespace vellor::live {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A tempo override the click can use: a finite number above 0.
std::optional<double> usableBpm(const std::optional<double>& bpm) {
    if (bpm && isPositiveFinite(*bpm)) return bpm;
    return std::nullopt;
}

// A count-in override: whole bars, not negative.
std::optional<int> usableBars(const std::optional<std::int64_t>& bars) {
    if (bars && *bars >= 0) return saturatingCast<int>(static_cast<double>(*bars));
    return std::nullopt;
}

// Nothing stays loaded (the previous song cannot play on under this
// title), and the phones learn the new position.
EntryLoad fail(AppState& a, EntryLoad why, const QString& reason) {
    a.unloadSong(reason);
    a.broadcastSetlistToCompanions();
    return why;
}

} // namespace

EntryLoad makeEntryCurrent(AppState& a, int index) {
    if (!a.activeSetlist()) return EntryLoad::outOfRange;
    const auto& entries = a.activeSetlist()->entries;
    if (index < 0 || index >= static_cast<int>(entries.size())) return EntryLoad::outOfRange;
    const SetlistEntry entry = entries[static_cast<std::size_t>(index)];
    const QString setlistId = qs(a.activeSetlist()->id);

    a.setActiveSetlistEntryIndex(index);
    a.setClickEnabled(false);
    a.setCountInBars(0);
    if (entry.mixerSnapshot) a.applyMixerSnapshot(*entry.mixerSnapshot);

    if (entry.isDummy) {
        a.loadDummyEntry(entry);
        return EntryLoad::clickOnly;
    }

    const Song* found = nullptr;
    for (const Song& s : a.songs())
        if (s.id == entry.songId) {
            found = &s;
            break;
        }
    if (!found) return fail(a, EntryLoad::missing, QStringLiteral("Song not in library: ") + qs(entry.songTitle));
    const Song song = *found; // loading may replace the list it came from

    const auto bpm = usableBpm(entry.bpmOverride);
    const auto bars = usableBars(entry.countInBars);
    if (a.selectedSong() && a.selectedSong()->id == song.id) {
        // Already loaded (back from the mixer or the setlist screen): the
        // engine, its chains and the trim stay as they are.
        a.setActiveDummyEntry(std::nullopt);
        a.setActiveSetlistId(setlistId);
        a.loadBeatSync(song);
        a.setEntryClickBpm(bpm);
        if (bars) a.setCountInBars(*bars);
        a.broadcastSongChangeToCompanions();
        return EntryLoad::song;
    }
    // The stems, the effects chains (not "mix.json": the entry's own mix
    // applies), the trim and the beat sync; the phones are told.
    if (!a.selectSong(song, false)) return fail(a, EntryLoad::failed, a.engineError());
    a.setEntryClickBpm(bpm);
    // The engine load reset the channels; the entry's count-in wins over its mix.
    if (entry.mixerSnapshot) a.applyMixerSnapshot(*entry.mixerSnapshot);
    if (bars) a.setCountInBars(*bars);
    return EntryLoad::song;
}

} // namespace vellor::live
