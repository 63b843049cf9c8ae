// AppState: start-up, the published values, the library and the current
// item, live mode. The transport, the click, the effects and mix, and the
// companion bridge are in the AppState*.cpp files beside this one.
#include "app/state/AppState.h"

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Numeric.h"

#include <QDir>
#include <algorithm>
#include <QSettings>

namespace vellor {

namespace {
constexpr const char* kTag = "AppState";

} // namespace

AppState::AppState(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)),
      scheduler_(options_.scheduler ? *options_.scheduler : realScheduler()) {
    // The saved companion choice; everything else starts at its member default.
    settings_ = options_.settingsFile.isEmpty()
                    ? std::make_unique<QSettings>()
                    : std::make_unique<QSettings>(options_.settingsFile, QSettings::IniFormat);
    companionAutoStart_ = settings_->value(QLatin1String(kAutoStartKey), false).toBool();
    relay_ = options_.relay ? options_.relay : &HostedCompanionManager::shared();

    // The engine, on the control port, sharing our timers.
    auto audio = options_.audio;
    audio.scheduler = &scheduler_;
    engine_ = std::make_unique<VellorEngine>(options_.songsDirectory, options_.controlPort, audio);

    // The published transport and click values follow the engine.
    followEngine();

    // Start the engine; the library is there even when something else failed.
    if (const auto started = engine_->start(); started) {
        setSongs(engine_->songManager().songs());
        log(kTag, QStringLiteral("✅ Engine started, %1 songs loaded").arg(songs_.size()));
    } else {
        setEngineError(started.error());
        log(kTag, QStringLiteral("❌ Failed to start engine: ") + started.error());
    }

    // The local companion server, when it was left running.
    if (companionAutoStart_) startCompanionServer();
}

AppState::~AppState() {
    if (engine_) disconnect(engine_.get(), nullptr, this, nullptr);
    for (const auto& [channel, id] : effectsDebounceTimers_) scheduler_.cancel(id);
    cancelPanelTasks();
    if (goTask_) scheduler_.cancel(*goTask_);
    if (resumeSeekTask_) scheduler_.cancel(*resumeSeekTask_);
}

std::optional<QString> AppState::songFolder(const Song& song) const {
    return engine_->songManager().songDirectory(song);
}


// ---------------------------------------------------------------- library and current item

void AppState::refreshLibrary() {
    auto& manager = engine_->songManager();
    if (const auto loaded = manager.loadLibrary(); !loaded) {
        log(kTag, QStringLiteral("Failed to refresh library: ") + loaded.error());
        return;
    }
    setSongs(manager.songs());
    log(kTag, QStringLiteral("Refreshed library: %1 songs").arg(songs_.size()));
}

void AppState::selectSong(const QString& songId) {
    const std::string id = songId.toStdString();
    for (const Song& s : songs_)
        if (s.id == id) {
            selectSong(s);
            return;
        }
    log(kTag, QStringLiteral("⚠️ No song with id ") + oneLine(songId));
}

void AppState::selectSong(const Song& song) {
    if (isPlaying_) stop();
    // Edits still waiting for their debounce belong to the song on screen.
    flushPendingEffects(true);
    cancelPanelTasks();

    const bool wasDummy = isDummyMode();
    setSelectedSong(song);
    setActiveDummyEntry(std::nullopt);
    notifyDummyMode(wasDummy);
    for (const auto& [name, config] : song.instruments) engine_->setMuted(name, false);
    effectsChains_.clear();
    setSelectedEffectsChannel(std::nullopt);

    if (const auto loaded = engine_->loadSong(song); !loaded) {
        setEngineError(loaded.error());
        log(kTag, QStringLiteral("❌ Failed to load song: ") + loaded.error());
        return;
    }
    log(kTag, QStringLiteral("✅ Loaded: ") + oneLine(QString::fromStdString(song.title)));
    adoptLoadedSong(song);
}

void AppState::adoptLoadedSong(const Song& song) {
    lastLoadedInstrumentNames_.clear();
    for (const auto& [name, config] : song.instruments) lastLoadedInstrumentNames_.push_back(name);

    loadSavedMix(song);
    broadcastSongChangeToCompanions();

    const auto folder = songFolder(song);
    setActiveTrimSettings(folder ? TrimSettings::load(*folder) : std::nullopt);
    if (activeTrimSettings_)
        log(kTag, "✂️ Trim loaded: " + fmt::decimal(activeTrimSettings_->startTime) + "s → " +
                      fmt::decimal(activeTrimSettings_->endTime) + "s");

    loadBeatSync(song);
    if (activeBeatOffset_ != 0.0 || activeClickBpm_)
        log(kTag, "🎯 Beat sync loaded: offset " + fmt::signedFixed(activeBeatOffset_ * 1000.0, 1) + "ms, BPM " +
                      (activeClickBpm_ ? fmt::fixed(*activeClickBpm_, 1) : std::string("default")));

    // Settle: the chains once more, after the new graph has settled.
    scheduler_.after(
        kSettleDelay,
        [this] {
            if (!selectedSong_) return;
            applyStoredChains();
            log(kTag, QStringLiteral("🎛️ Re-applied effects chains after settle: ") +
                          oneLine(QString::fromStdString(selectedSong_->title)));
        },
        this);
}

void AppState::deleteSong(const QString& songId) {
    const std::string id = songId.toStdString();
    for (const Song& s : songs_)
        if (s.id == id) {
            const Song copy = s;
            deleteSong(copy);
            return;
        }
    log(kTag, QStringLiteral("⚠️ No song with id ") + oneLine(songId));
}

void AppState::deleteSong(const Song& song) {
    if (isPlaying_) stop();
    auto& manager = engine_->songManager();
    if (const auto deleted = manager.deleteSong(song); !deleted) {
        log(kTag, QStringLiteral("Failed to delete: ") + deleted.error());
        return;
    }
    const bool wasSelected = selectedSong_ && selectedSong_->id == song.id;
    setSongs(manager.songs());
    if (wasSelected) {
        // Its pending edits have no folder left to go to.
        flushPendingEffects(false);
        if (!songs_.empty()) {
            const Song first = songs_.front();
            selectSong(first);
        } else {
            setSelectedSong(std::nullopt);
        }
    }
    log(kTag, QStringLiteral("🗑️ Deleted: ") + oneLine(QString::fromStdString(song.title)));
}

// ---------------------------------------------------------------- library writes

std::optional<QStringList> AppState::stemOrder(const Song& song) const {
    const auto folder = songFolder(song);
    return folder ? songfiles::loadStemOrder(*folder) : std::nullopt;
}

Status AppState::saveStemOrder(const Song& song, const QStringList& order) {
    Song changed = song;
    std::map<std::string, InstrumentConfig> instruments;
    for (const QString& name : order)
        if (const auto it = song.instruments.find(name.toStdString()); it != song.instruments.end())
            instruments[it->first] = it->second;
    changed.instruments = std::move(instruments);

    if (auto saved = engine_->songManager().saveSong(changed); !saved) return saved;
    const auto folder = songFolder(changed);
    if (!folder) return fail(QStringLiteral("the song has no package folder"));
    if (auto saved = songfiles::saveStemOrder(*folder, order); !saved) return saved;
    setSelectedSong(changed);
    return {};
}

void AppState::setSongTempo(double bpm) {
    if (!selectedSong_ || !isPositiveFinite(bpm)) return;
    Song song = *selectedSong_;
    song.bpm = bpm;
    updateSong(song);
    setActiveClickBpm(std::nullopt);
    engine_->configureClick(bpm, saturatingCast<int>(static_cast<double>(song.timeSignature.beats)), activeBeatOffset_);
    if (const auto saved = engine_->songManager().saveSong(song); !saved)
        log(kTag, QStringLiteral("❌ Failed to save tempo: ") + saved.error());
    saveBeatSync(song);
}

Status AppState::addStem(const Song& song, const QString& key, const QString& displayName, const QString& source) {
    return engine_->songManager().addStem(song, key.toStdString(), displayName.toStdString(), source);
}

Status AppState::deleteStem(const QString& key) {
    if (!selectedSong_) return fail(QStringLiteral("no song is selected"));
    const Song song = *selectedSong_;
    if (auto deleted = engine_->songManager().deleteStem(song, key.toStdString()); !deleted) return deleted;
    refreshLibrary();
    for (const Song& s : songs_)
        if (s.id == song.id) {
            const Song reloaded = s;
            selectSong(reloaded);
            break;
        }
    return {};
}

void AppState::loadDummyEntry(const QVariant& entry) {
    if (const auto e = recordOf<SetlistEntryValue>(entry)) loadDummyEntry(*e);
    else log(kTag, "❌ Not a setlist entry");
}

void AppState::loadDummyEntry(const SetlistEntry& entry) {
    if (isPlaying_) stop();
    flushPendingEffects(true);
    cancelPanelTasks();

    const bool wasDummy = isDummyMode();
    setSelectedSong(std::nullopt);
    setActiveDummyEntry(entry);
    notifyDummyMode(wasDummy);
    setActiveTrimSettings(std::nullopt);
    setActiveBeatOffset(0.0);
    setActiveClickBpm(std::nullopt);

    const TimeSignature ts = entry.timeSignature.value_or(TimeSignature::common);
    const double tempo = entry.effectiveBpm();
    // The engine plays the click alone; the song's instruments fall silent.
    engine_->loadClickOnly(tempo, saturatingCast<int>(static_cast<double>(ts.beats)));
    if (!entry.mixerSnapshot) engine_->setClickEnabled(entry.clickEnabled);
    if (entry.countInBars) setCountInBars(saturatingCast<int>(static_cast<double>(*entry.countInBars)));
    setPlaybackTime(0.0);
    setPlaybackProgress(0.0);
    setCurrentBar(0);
    setCurrentBeat(0);

    log(kTag, QStringLiteral("🥁 Loaded dummy (click-only): %1 @ %2 BPM, %3/%4")
                  .arg(oneLine(QString::fromStdString(entry.songTitle)))
                  .arg(saturatingCast<std::int64_t>(tempo))
                  .arg(ts.beats)
                  .arg(ts.noteValue));
    broadcastDummySongChangeToCompanions(entry);
}

// ---------------------------------------------------------------- live mode

void AppState::enterLiveMode(const QVariant& setlist) {
    if (const auto s = recordOf<SetlistValue>(setlist)) enterLiveMode(*s);
    else log(kTag, "❌ Not a setlist");
}

void AppState::enterLiveMode(const PerformanceSetlist& setlist) {
    setActiveSetlist(setlist);
    setActiveSetlistId(QString::fromStdString(setlist.id));
    setActiveSetlistEntryIndex(0);
    setIsLiveMode(true);
    setCurrentView(AppView::live);
}

void AppState::exitLiveMode() {
    setIsLiveMode(false);
    setActiveSetlist(std::nullopt);
    setActiveSetlistId(std::nullopt);
    setActiveSetlistEntryIndex(std::nullopt);
    const bool wasDummy = isDummyMode();
    setActiveDummyEntry(std::nullopt);
    notifyDummyMode(wasDummy);
    setCurrentView(AppView::setlist);
}

// ---------------------------------------------------------------- published values

void AppState::notifyDummyMode(bool before) {
    if (before != isDummyMode()) emit isDummyModeChanged();
}

void AppState::setSelectedSong(std::optional<Song> song) {
    if (song == selectedSong_) return;
    const bool wasDummy = isDummyMode();
    selectedSong_ = std::move(song);
    emit selectedSongChanged();
    notifyDummyMode(wasDummy);
}

void AppState::updateSong(const Song& song) {
    const auto entry = std::find_if(songs_.begin(), songs_.end(), [&](const Song& s) { return s.id == song.id; });
    if (entry != songs_.end() && *entry != song) {
        *entry = song;
        emit songsChanged();
    }
    if (selectedSong_ && selectedSong_->id == song.id) setSelectedSong(song);
    // The transport counts bars at the edited tempo and metre.
    auto& manager = engine_->songManager();
    if (manager.currentSong() && manager.currentSong()->id == song.id) manager.setCurrentSong(song);
}

void AppState::setActiveDummyEntry(std::optional<SetlistEntry> entry) {
    const bool wasDummy = isDummyMode();
    activeDummyEntry_ = std::move(entry);
    emit activeDummyEntryChanged();
    notifyDummyMode(wasDummy);
}

void AppState::setActiveSetlist(std::optional<PerformanceSetlist> setlist) {
    activeSetlist_ = std::move(setlist);
    emit activeSetlistChanged();
}

void AppState::setActiveSetlistId(std::optional<QString> id) {
    if (id == activeSetlistId_) return;
    activeSetlistId_ = std::move(id);
    emit activeSetlistIdChanged();
}

void AppState::setActiveSetlistEntryIndex(std::optional<int> index) {
    if (index == activeSetlistEntryIndex_) return;
    activeSetlistEntryIndex_ = index;
    emit activeSetlistEntryIndexChanged();
}

void AppState::setSongs(std::vector<Song> songs) {
    songs_ = std::move(songs);
    emit songsChanged();
}

#define VELLOR_SETTER(Name, member, signal) \
    void AppState::Name(decltype(member) v) { \
        if (member == v) return; \
        member = v; \
        emit signal(); \
    }

VELLOR_SETTER(setShowImport, showImport_, showImportChanged)
VELLOR_SETTER(setCurrentView, currentView_, currentViewChanged)
VELLOR_SETTER(setIsPlaying, isPlaying_, isPlayingChanged)
VELLOR_SETTER(setIsPaused, isPaused_, isPausedChanged)
VELLOR_SETTER(setCountInAudioEnabled, countInAudioEnabled_, countInAudioEnabledChanged)
VELLOR_SETTER(setShowCountIn, showCountIn_, showCountInChanged)
VELLOR_SETTER(setCountInBeatDisplay, countInBeatDisplay_, countInBeatDisplayChanged)
VELLOR_SETTER(setMixerLocked, mixerLocked_, mixerLockedChanged)
VELLOR_SETTER(setActiveBeatOffset, activeBeatOffset_, activeBeatOffsetChanged)
VELLOR_SETTER(setPlaybackTime, playbackTime_, playbackTimeChanged)
VELLOR_SETTER(setPlaybackProgress, playbackProgress_, playbackProgressChanged)
VELLOR_SETTER(setBeatPulse, beatPulse_, beatPulseChanged)
VELLOR_SETTER(setIsLiveMode, isLiveMode_, isLiveModeChanged)
VELLOR_SETTER(setCompanionConnectedCount, companionConnectedCount_, companionConnectedCountChanged)
VELLOR_SETTER(setCompanionAutoStart, companionAutoStart_, companionAutoStartChanged)
VELLOR_SETTER(setCompanionServerError, companionServerError_, companionServerErrorChanged)
VELLOR_SETTER(setScrubbing, isScrubbing_, isScrubbingChanged)
#undef VELLOR_SETTER

void AppState::setCurrentBar(std::int64_t v) {
    const int bar = saturatingCast<int>(static_cast<double>(v));
    if (bar == currentBar_) return;
    currentBar_ = bar;
    emit currentBarChanged();
}

void AppState::setCurrentBeat(std::int64_t v) {
    const int beat = saturatingCast<int>(static_cast<double>(v));
    if (beat == currentBeat_) return;
    currentBeat_ = beat;
    emit currentBeatChanged();
}

void AppState::setEngineError(const QString& e) {
    engineError_ = e;
    emit engineErrorChanged();
}

void AppState::setCountInDisplay(const QString& v) {
    if (v == countInDisplay_) return;
    countInDisplay_ = v;
    emit countInDisplayChanged();
}

int AppState::countInBars() const { return engine_->countInBars(); }

void AppState::setCountInBars(int bars) { engine_->setCountInBars(bars); }

bool AppState::clickEnabled() const { return engine_->isClickEnabled(); }

void AppState::setClickEnabled(bool on) { engine_->setClickEnabled(on); }

void AppState::setActiveClickBpm(std::optional<double> bpm) {
    if (bpm && !isPositiveFinite(*bpm)) bpm.reset();
    if (bpm == activeClickBpm_) return;
    activeClickBpm_ = bpm;
    emit activeClickBpmChanged();
}

void AppState::setActiveTrimSettings(std::optional<TrimSettings> trim) {
    if (trim == activeTrimSettings_) return;
    activeTrimSettings_ = trim;
    emit activeTrimSettingsChanged();
}

void AppState::setSelectedEffectsChannel(std::optional<QString> channel) {
    if (channel == selectedEffectsChannel_) return;
    selectedEffectsChannel_ = std::move(channel);
    emit selectedEffectsChannelChanged();
}

float AppState::outputLevel() const { return outputLevel_; }

void AppState::setOutputLevel(float v) {
    engine_->setOutputLevel(v);
    if (v == outputLevel_) return;
    outputLevel_ = v;
    emit outputLevelChanged();
}

// ---------------------------------------------------------------- QML forms

QVariant AppState::selectedSongValue() const { return optionalValue<SongValue>(selectedSong_); }

QVariantList AppState::songsValue() const {
    QVariantList list;
    list.reserve(qsizetype(songs_.size()));
    for (const Song& s : songs_) list << QVariant::fromValue(SongValue(s));
    return list;
}

QVariant AppState::activeClickBpmValue() const {
    return activeClickBpm_ ? QVariant(*activeClickBpm_) : QVariant::fromValue(nullptr);
}

void AppState::setActiveClickBpmValue(const QVariant& v) {
    bool ok = false;
    const double bpm = v.toDouble(&ok);
    setActiveClickBpm(v.isNull() || !ok ? std::nullopt : std::optional<double>(bpm));
}

QVariant AppState::activeTrimSettingsValue() const { return optionalValue<TrimValue>(activeTrimSettings_); }

void AppState::setActiveTrimSettingsValue(const QVariant& v) {
    if (v.isNull() || !v.isValid()) {
        setActiveTrimSettings(std::nullopt);
        return;
    }
    if (const auto trim = recordOf<TrimValue>(v)) setActiveTrimSettings(*trim);
    else log(kTag, "❌ Not a trim");
}

void AppState::setSelectedEffectsChannelValue(const QString& v) {
    setSelectedEffectsChannel(v.isEmpty() ? std::nullopt : std::optional<QString>(v));
}

void AppState::setActiveSetlistIdValue(const QString& v) {
    setActiveSetlistId(v.isEmpty() ? std::nullopt : std::optional<QString>(v));
}

void AppState::setActiveSetlistEntryIndexValue(int v) {
    setActiveSetlistEntryIndex(v < 0 ? std::nullopt : std::optional<int>(v));
}

QVariant AppState::activeSetlistValue() const { return optionalValue<SetlistValue>(activeSetlist_); }

QVariant AppState::activeDummyEntryValue() const { return optionalValue<SetlistEntryValue>(activeDummyEntry_); }

} // namespace vellor
