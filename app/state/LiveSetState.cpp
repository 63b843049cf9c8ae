/*
 * Holds the running order of a live set as four separate values: the setlist copy, its id, the
 * entry index and the live flag, each with its own signal. Entering fills in the first three
 * before the flag goes up, and leaving lowers the flag before it clears them, so a listener to
 * isLiveModeChanged finds the set in place in both cases. Changes to the setlist are made on a
 * copy that is then published whole. A mix goes into that live copy first and then, through the
 * setlist manager, into the file.
 */
#include "app/state/LiveSetState.h"

#include "app/state/CompanionBridgeMessages.h"
#include "app/state/RecordValues.h"
#include "app/state/SetlistManager.h"

namespace vellor {

void LiveSetState::enter(const PerformanceSetlist& setlist) {
    setActiveSetlist(setlist);
    setActiveSetlistId(QString::fromStdString(setlist.id));
    // Set even for an empty setlist; currentEntry() then gives null.
    setActiveSetlistEntryIndex(0);
    setIsLiveMode(true);
}

void LiveSetState::exit() {
    setIsLiveMode(false);
    setActiveSetlist(std::nullopt);
    setActiveSetlistId(std::nullopt);
    setActiveSetlistEntryIndex(std::nullopt);
}

// Signals on each call without comparing, while the id, index and flag setters stay silent when
// nothing changes.
void LiveSetState::setActiveSetlist(std::optional<PerformanceSetlist> setlist) {
    activeSetlist_ = std::move(setlist);
    emit activeSetlistChanged();
}

void LiveSetState::setActiveSetlistId(std::optional<QString> id) {
    if (id == activeSetlistId_) return;
    activeSetlistId_ = std::move(id);
    emit activeSetlistIdChanged();
}

void LiveSetState::setActiveSetlistEntryIndex(std::optional<int> index) {
    if (index == activeSetlistEntryIndex_) return;
    activeSetlistEntryIndex_ = index;
    emit activeSetlistEntryIndexChanged();
}

void LiveSetState::setIsLiveMode(bool on) {
    if (on == isLiveMode_) return;
    isLiveMode_ = on;
    emit isLiveModeChanged();
}

const SetlistEntry* LiveSetState::nextEntry() const {
    return bridge::nextEntry(activeSetlist_ ? &*activeSetlist_ : nullptr, activeSetlistEntryIndex_);
}

const SetlistEntry* LiveSetState::currentEntry() const {
    if (!activeSetlist_ || !activeSetlistEntryIndex_) return nullptr;
    const int i = *activeSetlistEntryIndex_;
    // The index setter takes any number, so the range is checked here: with 3 entries, 0 to 2 give
    // an entry, while -1 and 3 give null.
    if (i < 0 || std::size_t(i) >= activeSetlist_->entries.size()) return nullptr;
    return &activeSetlist_->entries[std::size_t(i)];
}

void LiveSetState::storeEntryMix(const MixerSnapshot& mix, SetlistManager& store, std::function<void(Status)> done) {
    const auto index = activeSetlistEntryIndex_;
    if (!index) return done({});
    // The entry is known by its id: the file may hold its entries in
    // another order by now.
    const SetlistEntry* entry = currentEntry();
    // Copied now because the entry pointer leads into the live setlist, which is replaced a few
    // lines below.
    const std::string entryId = entry ? entry->id : std::string();
    if (entry) {
        PerformanceSetlist live = *activeSetlist_;
        live.entries[std::size_t(*index)].mixerSnapshot = mix;
        setActiveSetlist(std::move(live));
    }
    // A setlist performed without an id has no file to write to, so the mix stays in the live copy
    // and that counts as success.
    if (!activeSetlistId_) return done({});
    // The message counts from one: index 4 with no entry there is reported as entry 5.
    if (entryId.empty()) return done(fail(QStringLiteral("the setlist has no entry %1").arg(*index + 1)));
    // The callback keeps its own copy of done and nothing of this object, so it does not depend on
    // this object still existing when the write ends.
    store.saveEntryMix(activeSetlistId_->toStdString(), entryId, mix, [done](const SetlistWrite& written) {
        done(written.ok() ? Status() : Status(fail(written.failure)));
    });
}

bool LiveSetState::takeSongFacts(const Song& song) {
    if (!activeSetlist_) return false;
    PerformanceSetlist live = *activeSetlist_;
    // Tried on a copy, so when no entry changes, nothing is published and no signal goes out.
    if (!live.takeSongFacts(song)) return false;
    setActiveSetlist(std::move(live));
    return true;
}

QVariant LiveSetState::activeSetlistValue() const { return optionalValue<SetlistValue>(activeSetlist_); }

} // namespace vellor
