// AppState: the live setlist as it is performed. Making an entry current
// (whoever asks: the stage, the window's arrow keys, a remote controller),
// stepping to the previous or next entry, the end of a song by the
// setlist's transition mode, and the auto-advance gap, during which play
// starts the next entry at once.
#include "app/state/AppState.h"

#include "platform/core/Log.h"
#include "platform/core/Numeric.h"

#include <algorithm>
#include <cmath>

namespace vellor {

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

} // namespace

void AppState::followLiveSetlist() {
    LiveSetlistControl control;
    // A controller's step is the stage's; an entry that then plays nothing
    // (its song missing or failing to load) is answered as an error.
    control.step = [this](int step) -> Status {
        const auto entered = stepToEntry(step);
        if (!entered) return fail(entered.error());
        if (*entered == EntryLoad::missing || *entered == EntryLoad::failed) return fail(engineError());
        return {};
    };
    control.playWaiting = [this] {
        if (!isInGap()) return false;
        advanceFromGap();
        return true;
    };
    control.playRefusal = [this] { return refusePlay(); };
    engine_->setLiveSetlistControl(std::move(control));
    // Whatever stops the transport (the stage, a key, a controller) ends a gap.
    connect(engine_.get(), &VellorEngine::stopRequested, this, [this] {
        if (!advancing_) cancelGap();
    });
    // An entry made current elsewhere ends a gap.
    connect(liveSet_.get(), &LiveSetState::activeSetlistEntryIndexChanged, this, [this] {
        if (!advancing_) cancelGap();
    });
    connect(this, &AppState::currentViewChanged, this, [this] {
        if (currentView_ != AppView::live) cancelGap();
    });
    connect(this, &AppState::playbackEnded, this, [this] {
        if (isLiveMode() && currentView_ == AppView::live && !isInGap_ && !isDummyMode()) songEnded();
    });
    // The output keeps a buffer that ran dry during the set until it ends.
    connect(liveSet_.get(), &LiveSetState::isLiveModeChanged, this, [this] { engine_->setLiveSet(isLiveMode()); });
}

// ---------------------------------------------------------------- entries

EntryLoad AppState::makeEntryCurrent(int index) {
    if (!activeSetlist_) return EntryLoad::outOfRange;
    const auto& entries = activeSetlist_->entries;
    if (index < 0 || index >= static_cast<int>(entries.size())) return EntryLoad::outOfRange;
    // Loading may replace the list the entry came from: it loads a copy. A
    // song entry's notes (of any length) stay out of it: loading a song
    // needs none of them, and the phones told of a song entry that cannot
    // load read them in the setlist.
    const SetlistEntry& listed = entries[static_cast<std::size_t>(index)];
    SetlistEntry entry = listed.withoutNotes();
    if (listed.isDummy) entry.notes = listed.notes;
    const QString setlistId = qs(activeSetlist_->id);

    makingEntryCurrent_ = true;
    const EntryLoad loaded = loadEntry(entry, index, setlistId);
    makingEntryCurrent_ = false;
    hasLiveEntry_ = true;
    emit liveEntryChanged();
    return loaded;
}

EntryLoad AppState::loadEntry(const SetlistEntry& entry, int index, const QString& setlistId) {
    // Nothing stays loaded (the previous song cannot play on under this
    // title), and the phones learn of the entry as the stage shows it.
    auto fail = [this, &entry](EntryLoad why, const QString& reason) {
        unloadSong(reason);
        // The entry as the setlist holds it (with its notes) while it is still there.
        const SetlistEntry* listed = liveSet_->currentEntry();
        companions_->broadcastEntryProblem(listed && listed->id == entry.id ? *listed : entry);
        return why;
    };

    setActiveSetlistEntryIndex(index);
    // The entry's click and count-in, as the setlist shows them (its own
    // switch; its override, else the default bars), and its own mix where it
    // has one: they win over the song's saved mix, and the count-in
    // override wins over the entry's mix. Whatever the stage changed for the
    // entry before goes here and not earlier.
    const auto bars = usableBars(entry.countInBars);
    const auto applyEntrySettings = [&] {
        engine_->setClickEnabled(entry.clickEnabled);
        engine_->setCountInBars(SetlistEntry::kDefaultCountInBars);
        if (entry.mixerSnapshot) applyMixerSnapshot(*entry.mixerSnapshot);
        if (bars) engine_->setCountInBars(*bars);
    };
    applyEntrySettings();

    if (entry.isDummy) {
        loadDummyEntry(entry);
        return EntryLoad::clickOnly;
    }

    const Song* found = library_->find(entry.songId);
    if (!found) return fail(EntryLoad::missing, QStringLiteral("Song not in library: ") + qs(entry.songTitle));
    const Song song = *found; // loading may replace the list it came from

    const auto bpm = usableBpm(entry.bpmOverride);
    if (selectedSong_ && selectedSong_->id == song.id && !isDummyMode()) {
        // Already loaded: the engine, its chains and the trim stay as they are.
        setActiveDummyEntry(std::nullopt);
        setActiveSetlistId(setlistId);
        loadBeatSync(song);
        setEntryClickBpm(bpm);
        broadcastSongChangeToCompanions();
        return EntryLoad::song;
    }
    // The song as every load brings it (its stems, effects chains, saved
    // mix, trim and beat sync; the phones told), then the entry's own.
    if (!selectSong(song)) return fail(EntryLoad::failed, engineError());
    setEntryClickBpm(bpm);
    applyEntrySettings();
    return EntryLoad::song;
}

Status AppState::goToEntry(int index) {
    if (!activeSetlist_) return fail(QStringLiteral("No setlist is live"));
    if (index < 0 || index >= static_cast<int>(activeSetlist_->entries.size()))
        return fail(QStringLiteral("The setlist has no entry %1").arg(index + 1));
    cancelGap();
    stop();
    (void)makeEntryCurrent(index);
    return {};
}

Result<EntryLoad> AppState::stepToEntry(int step) {
    if (!activeSetlist_) return fail(QStringLiteral("No setlist is live"));
    const int index = activeSetlistEntryIndex_.value_or(0) + step;
    if (index < 0) return fail(QStringLiteral("No previous entry in the setlist"));
    if (index >= static_cast<int>(activeSetlist_->entries.size()))
        return fail(QStringLiteral("No next entry in the setlist"));
    cancelGap();
    stop();
    return makeEntryCurrent(index);
}

Status AppState::stepEntry(int step) {
    if (const auto entered = stepToEntry(step); !entered) return fail(entered.error());
    return {};
}

std::optional<QString> AppState::playRefusal() const {
    if (selectedSong_ || isDummyMode() || !isLiveMode() || !activeSetlist_ || !activeSetlistEntryIndex_) return std::nullopt;
    const auto& entries = activeSetlist_->entries;
    const int index = *activeSetlistEntryIndex_;
    if (index < 0 || index >= static_cast<int>(entries.size())) return std::nullopt;
    const SetlistEntry& entry = entries[static_cast<std::size_t>(index)];
    if (entry.isDummy) return std::nullopt;
    const QString why = engineError_.value_or(QStringLiteral("Song not in library: ") + qs(entry.songTitle));
    return QStringLiteral("Cannot play: ") + why;
}

std::optional<QString> AppState::refusePlay() {
    auto why = playRefusal();
    if (why) {
        log("AppState", QStringLiteral("⚠️ ") + oneLine(*why));
        emit playRefused(*why);
    }
    return why;
}

// ---------------------------------------------------------------- end of a song

void AppState::songEnded() {
    stop();
    if (!liveSet_->nextEntry()) return;
    switch (activeSetlist_->transitionMode) {
    case TransitionMode::manual: return;
    case TransitionMode::autoAdvance: startGap(activeSetlist_->gapSeconds); return;
    case TransitionMode::immediate:
        (void)stepEntry(1);
        play();
        return;
    }
}

void AppState::startGap(double seconds) {
    cancelGap();
    isInGap_ = true;
    // Setlists reach here held to the gap's range; whatever else comes is held
    // too. A negative gap counts down from 0: it advances at once.
    gapCountdown_ = std::isfinite(seconds) ? std::max(0.0, ranges::clamp(seconds, ranges::kGapSeconds)) : 0.0;
    emit gapChanged();
    if (gapCountdown_ <= 0) {
        gapStep();
        return;
    }
    gapTimer_ = scheduler_.every(kGapStep, [this] { gapStep(); }, this);
}

void AppState::gapStep() {
    if (gapCountdown_ > 0) {
        gapCountdown_ -= 0.1;
        emit gapChanged();
        if (gapCountdown_ > 0) return;
    }
    advanceFromGap();
}

void AppState::advanceFromGap() {
    if (gapTimer_) scheduler_.cancel(*gapTimer_);
    gapTimer_.reset();
    isInGap_ = false;
    emit gapChanged();
    advancing_ = true;
    (void)stepEntry(1);
    play();
    advancing_ = false;
}

void AppState::cancelGap() {
    if (gapTimer_) scheduler_.cancel(*gapTimer_);
    gapTimer_.reset();
    if (!isInGap_) return;
    isInGap_ = false;
    emit gapChanged();
}

} // namespace vellor
