// AppState: start-up, the parts and their published values, what choosing
// the current item (a song or a click-only entry) does, live mode. The
// transport and the click, and the effects panel and the mix, are in the
// AppState*.cpp files beside this one; the parts in their own files.
#include "app/state/AppState.h"

#include "platform/core/Format.h"
#include "platform/core/Leftovers.h"
#include "platform/core/Log.h"
#include "platform/core/Numeric.h"
#include "platform/core/Paths.h"

#include <QSettings>
#include <QtConcurrent/QtConcurrentRun>

#include <initializer_list>

namespace vellor {

namespace {
constexpr const char* kTag = "AppState";

std::unique_ptr<QSettings> openSettings(const QString& file) {
    return file.isEmpty() ? std::make_unique<QSettings>() : std::make_unique<QSettings>(file, QSettings::IniFormat);
}

std::unique_ptr<VellorEngine> makeEngine(const AppStateOptions& options, Scheduler& scheduler) {
    auto audio = options.audio;
    audio.scheduler = &scheduler;
    auto engine = std::make_unique<VellorEngine>(options.songsDirectory, options.controlPort, audio);
    engine->songManager().setSoleUser(options.soleUser);
    return engine;
}
} // namespace

AppState::AppState(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)),
      scheduler_(options_.scheduler ? *options_.scheduler : realScheduler()),
      settings_(openSettings(options_.settingsFile)),
      // The engine, on the control port, sharing our timers.
      engine_(makeEngine(options_, scheduler_)),
      relay_(options_.relay ? options_.relay : &HostedCompanionManager::shared()),
      library_(std::make_unique<LibraryState>(engine_->songManager())),
      liveSet_(std::make_unique<LiveSetState>()), setlistStore_(std::make_unique<SetlistManager>()),
      effectsMix_(std::make_unique<EffectsMixState>(*engine_, *library_)),
      companions_(std::make_unique<CompanionBridge>(
          CompanionBridge::Options{relay_, settings_.get(), options_.companionPort, options_.companion,
                                   options_.companionPageDir,
                                   [this]() -> std::optional<double> {
                                       const auto& trim = engine_->trim();
                                       return trim ? std::optional<double>(trim->endTime) : std::nullopt;
                                   },
                                   [this] { return positionForPhones(); }},
          *library_, *liveSet_)),
      selectedSong_(library_->selectedSong()), activeDummyEntry_(library_->activeDummyEntry()),
      activeSetlist_(liveSet_->activeSetlist()), activeSetlistEntryIndex_(liveSet_->activeSetlistEntryIndex()) {
    publishParts();

    // The published transport and click values follow the engine.
    followEngine();
    followLiveSetlist();
    followSongRecords();

    // Start the engine; the library is there even when something else failed.
    if (const auto started = engine_->start(); started) {
        library_->showLoadedSongs();
        log(kTag, QStringLiteral("✅ Engine started, %1 songs loaded").arg(songs().size()));
    } else {
        setEngineError(started.error());
        log(kTag, QStringLiteral("❌ Failed to start engine: ") + started.error());
    }

    // The local companion server, when it was left running.
    if (companions_->autoStart()) startCompanionServer();

    sweepLeftovers();
    // The setlists, read off the main thread before any screen asks for them.
    setlistStore_->setLibrary(&engine_->songManager());
    setlistStore_->refresh();
}

void AppState::sweepLeftovers() {
    if (!engine_->songManager().soleUser()) {
        // Another copy's work under way looks just like a leftover.
        log(kTag, "🧹 Leftovers of earlier runs are left as they are: another copy may be using this library");
        return;
    }
    // Off the main thread: a killed export can leave hundreds of megabytes.
    const auto places =
        leftoverPlaces(paths::tempDir(), engine_->songManager().songsDirectory(), paths::setlistsDir());
    const QDateTime before = processStartTime();
    (void)QtConcurrent::run([places, before] {
        const SweptLeftovers swept = vellor::sweepLeftovers(places, before);
        if (swept.count == 0) return;
        log(kTag, QStringLiteral("🧹 Removed %1 leftover%2 of earlier runs (%3 MB)")
                      .arg(swept.count)
                      .arg(swept.count == 1 ? "" : "s")
                      .arg(fmt::qfixed(static_cast<double>(swept.bytes) / 1048576.0, 1)));
    });
}

void AppState::takeUpPorts() {
    engine_->controlServer().start();
    const CompanionServer* phones = companions_->server();
    if (companions_->autoStart() && !(phones && phones->isRunning())) companions_->start();
}

void AppState::publishParts() {
    connect(library_.get(), &LibraryState::songsChanged, this, &AppState::songsChanged);
    connect(library_.get(), &LibraryState::selectedSongChanged, this, &AppState::selectedSongChanged);
    connect(library_.get(), &LibraryState::activeDummyEntryChanged, this, &AppState::activeDummyEntryChanged);
    connect(library_.get(), &LibraryState::isDummyModeChanged, this, &AppState::isDummyModeChanged);
    connect(library_.get(), &LibraryState::waitingSongChanged, this, &AppState::waitingSongChanged);
    connect(liveSet_.get(), &LiveSetState::activeSetlistChanged, this, &AppState::activeSetlistChanged);
    connect(liveSet_.get(), &LiveSetState::activeSetlistIdChanged, this, &AppState::activeSetlistIdChanged);
    connect(liveSet_.get(), &LiveSetState::activeSetlistEntryIndexChanged, this,
            &AppState::activeSetlistEntryIndexChanged);
    connect(liveSet_.get(), &LiveSetState::isLiveModeChanged, this, &AppState::isLiveModeChanged);
    connect(effectsMix_.get(), &EffectsMixState::selectedEffectsChannelChanged, this,
            &AppState::selectedEffectsChannelChanged);
    connect(effectsMix_.get(), &EffectsMixState::saveProblemChanged, this, &AppState::saveProblemChanged);
    connect(companions_.get(), &CompanionBridge::serverChanged, this, &AppState::companionServerChanged);
    connect(companions_.get(), &CompanionBridge::connectedCountChanged, this, &AppState::companionConnectedCountChanged);
    connect(companions_.get(), &CompanionBridge::autoStartChanged, this, &AppState::companionAutoStartChanged);
    connect(companions_.get(), &CompanionBridge::serverErrorChanged, this, &AppState::companionServerErrorChanged);
}

AppState::~AppState() {
    if (engine_) disconnect(engine_.get(), nullptr, this, nullptr);
    // An effects edit still waiting for its save is written, not lost.
    flushPendingEffects(true);
    // The parts go after this body; what they do on their way out is not published.
    for (QObject* part : std::initializer_list<QObject*>{library_.get(), liveSet_.get(), effectsMix_.get(), companions_.get()})
        part->disconnect(this);
    // Writes still held now (a quit signal asks nothing) are lost: each is logged.
    effectsMix_->letHeldSavesGo();
    if (gapTimer_) scheduler_.cancel(*gapTimer_);
    if (engine_) engine_->setLiveSetlistControl({});
}

std::optional<QString> AppState::songFolder(const Song& song) const { return library_->songFolder(song); }

Result<OpenedFolder> AppState::songFolderForWriting(const Song& song) const { return library_->songFolderForWriting(song); }


// ---------------------------------------------------------------- library and current item

void AppState::refreshLibrary() {
    if (const auto loaded = library_->refresh(); !loaded) {
        log(kTag, QStringLiteral("Failed to refresh library: ") + loaded.error());
        return;
    }
    log(kTag, QStringLiteral("Refreshed library: %1 songs").arg(songs().size()));
}

void AppState::selectSong(const QString& songId) {
    if (const Song* song = library_->find(songId.toStdString())) {
        const Song chosen = *song;
        selectSong(chosen);
        return;
    }
    log(kTag, QStringLiteral("⚠️ No song with id ") + oneLine(songId));
}

void AppState::chooseSong(const QString& songId) {
    const Song* song = library_->find(songId.toStdString());
    if (!song) {
        log(kTag, QStringLiteral("⚠️ No song with id ") + oneLine(songId));
        return;
    }
    if (isLiveMode()) {
        // The stage plays the set's entry; the choice waits for the set's end.
        if (selectedSong_ && selectedSong_->id == song->id) {
            library_->setWaitingSong(std::nullopt);
            return;
        }
        library_->setWaitingSong(song->id);
        log(kTag, QStringLiteral("⏳ Loads when live mode is left: ") + oneLine(QString::fromStdString(song->title)));
        return;
    }
    library_->setWaitingSong(std::nullopt);
    const Song chosen = *song;
    selectSong(chosen);
}

bool AppState::selectSong(const Song& song) {
    if (isPlaying()) stop();
    // An effects edit still waiting for its save belongs to the song on screen.
    flushPendingEffects(true);

    setSelectedSong(song);
    setActiveDummyEntry(std::nullopt);
    setSelectedEffectsChannel(std::nullopt);

    if (const auto loaded = engine_->loadSong(song); !loaded) {
        setEngineError(loaded.error());
        log(kTag, QStringLiteral("❌ Failed to load song: ") + loaded.error());
        return false;
    }
    log(kTag, QStringLiteral("✅ Loaded: ") + oneLine(QString::fromStdString(song.title)));
    adoptLoadedSong(song);
    return true;
}

void AppState::adoptLoadedSong(const Song& song) {
    lastLoadedInstrumentNames_.clear();
    for (const auto& [name, config] : song.instruments) lastLoadedInstrumentNames_.push_back(name);

    // Mutes a previous song (or a click-only entry) left on the same names
    // go; the song's saved mix sets its own.
    for (const QString& name : instrumentNames(song)) engine_->setMuted(name, false);
    // What failed to reach the song's files the engine's load took already.
    loadSavedMix(song);
    broadcastSongChangeToCompanions();

    // The engine's load read the song's trim and beat sync.
    if (const auto& trim = engine_->trim())
        log(kTag, "✂️ Trim loaded: " + fmt::decimal(trim->startTime) + "s → " + fmt::decimal(trim->endTime) + "s");
    if (activeBeatOffset() != 0.0 || activeClickBpm())
        log(kTag, "🎯 Beat sync loaded: offset " + fmt::signedFixed(activeBeatOffset() * 1000.0, 1) + "ms, BPM " +
                      (activeClickBpm() ? fmt::fixed(*activeClickBpm(), 1) : std::string("default")));
}

void AppState::unloadSong(const QString& reason) {
    // Stopped or not, the next start goes back to the top (a seek made while
    // stopped is dropped with the song).
    stop();
    flushPendingEffects(true);
    // The engine keeps nothing either: no controller can play what stayed
    // behind, and their status names no song.
    engine_->unloadSong();
    lastLoadedInstrumentNames_.clear();
    setSelectedSong(std::nullopt);
    setActiveDummyEntry(std::nullopt);
    if (!reason.isEmpty()) setEngineError(reason);
}

AppState::SongDeletion AppState::deleteSong(const QString& songId, SongRemoval how) {
    if (const Song* song = library_->find(songId.toStdString())) return deleteSong(*song, how);
    log(kTag, QStringLiteral("⚠️ No song with id ") + oneLine(songId));
    return SongDeletion::failed;
}

AppState::SongDeletion AppState::deleteSong(Song song, SongRemoval how) {
    // Taken by value: the library's own record goes with the removal.
    if (isPlaying()) stop();
    const auto deleted = library_->removeSong(song, how);
    if (!deleted) {
        log(kTag, QStringLiteral("Failed to delete: ") + deleted.error().message);
        return deleted.error().noTrash ? SongDeletion::needsConfirmation : SongDeletion::failed;
    }
    // What is held of it has no folder left to go to.
    effectsMix_->letSongsWritesGo(song.id);
    if (selectedSong_ && selectedSong_->id == song.id) {
        // Nor have its pending edits.
        flushPendingEffects(false);
        if (!songs().empty()) {
            const Song first = songs().front();
            selectSong(first);
        } else {
            setSelectedSong(std::nullopt);
        }
    }
    log(kTag, QStringLiteral("🗑️ Deleted: %1 (%2)").arg(oneLine(QString::fromStdString(song.title)), deletedWhere(*deleted)));
    return SongDeletion::deleted;
}

// ---------------------------------------------------------------- library writes

std::optional<QStringList> AppState::stemOrder(const Song& song) const { return library_->stemOrder(song); }

Status AppState::saveStemOrder(const Song& song, const QStringList& order) {
    return library_->saveStemOrder(song, order);
}

Result<Song> AppState::addStem(const Song& song, const QString& key, const QString& displayName, const QString& source) {
    return library_->addStem(song, key, displayName, source);
}

Status AppState::deleteStem(const QString& key) {
    if (!selectedSong_) return fail(QStringLiteral("no song is selected"));
    const Song song = *selectedSong_;
    if (auto deleted = library_->deleteStem(song, key); !deleted) return deleted;
    reloadSong(song.id);
    return {};
}

void AppState::reloadSong(const std::string& songId) {
    refreshLibrary();
    // Another song's edit (one waiting for the end of the set) is read, not
    // loaded onto the stage: an edit selects nothing.
    if (!(selectedSong_ && selectedSong_->id == songId)) return;
    if (const Song* reloaded = library_->find(songId)) {
        const Song chosen = *reloaded;
        selectSong(chosen);
    }
}

void AppState::loadDummyEntry(const QVariant& entry) {
    if (const auto e = recordOf<SetlistEntryValue>(entry)) loadDummyEntry(*e);
    else log(kTag, "❌ Not a setlist entry");
}

void AppState::loadDummyEntry(const SetlistEntry& entry) {
    if (isPlaying()) stop();
    flushPendingEffects(true);

    setSelectedSong(std::nullopt);
    setActiveDummyEntry(entry);

    const TimeSignature ts = entry.timeSignature.value_or(TimeSignature::common);
    const double tempo = entry.effectiveBpm();
    // The engine plays the click alone; the song's instruments fall silent.
    engine_->loadClickOnly(QString::fromStdString(entry.songTitle), tempo, saturatingCast<int>(static_cast<double>(ts.beats)));
    if (!entry.mixerSnapshot) engine_->setClickEnabled(entry.clickEnabled);
    if (entry.countInBars) setCountInBars(saturatingCast<int>(static_cast<double>(*entry.countInBars)));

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
    hasLiveEntry_ = false;
    liveSet_->enter(setlist);
    companions_->broadcastLiveSet();
    setCurrentView(AppView::live);
}

void AppState::exitLiveMode() {
    hasLiveEntry_ = false;
    cancelGap();
    const Song* waiting = library_->waitingSong();
    const std::optional<Song> chosen = waiting ? std::optional<Song>(*waiting) : std::nullopt;
    library_->setWaitingSong(std::nullopt);
    // A click-only entry lives in its set: leaving the set silences it, and
    // nothing is left loaded that a key or a controller could start unseen.
    const bool clickOnly = isDummyMode();
    liveSet_->exit();
    companions_->broadcastLiveSet(); // the set is over
    if (clickOnly) unloadSong();
    setActiveDummyEntry(std::nullopt);
    if (entryClickBpm()) setEntryClickBpm(std::nullopt); // back to the song's own tempo
    if (chosen) {
        // The song chosen during the set, on its page.
        selectSong(*chosen);
        setCurrentView(AppView::library);
        return;
    }
    // A song that plays on is shown where it can be stopped: its page.
    setCurrentView(selectedSong_ && isPlaying() ? AppView::library : AppView::setlist);
}

// ---------------------------------------------------------------- published values

void AppState::setSelectedSong(std::optional<Song> song) { library_->setSelectedSong(std::move(song)); }

void AppState::updateSong(const Song& song) { library_->updateSong(song); }

void AppState::setActiveDummyEntry(std::optional<SetlistEntry> entry) { library_->setActiveDummyEntry(std::move(entry)); }

void AppState::setActiveSetlist(std::optional<PerformanceSetlist> setlist) {
    liveSet_->setActiveSetlist(std::move(setlist));
}

void AppState::setActiveSetlistId(std::optional<QString> id) { liveSet_->setActiveSetlistId(std::move(id)); }

void AppState::setActiveSetlistEntryIndex(std::optional<int> index) { liveSet_->setActiveSetlistEntryIndex(index); }

#define VELLOR_SETTER(Name, member, signal) \
    void AppState::Name(decltype(member) v) { \
        if (member == v) return; \
        member = v; \
        emit signal(); \
    }

VELLOR_SETTER(setShowImport, showImport_, showImportChanged)
VELLOR_SETTER(setCurrentView, currentView_, currentViewChanged)
VELLOR_SETTER(setMixerLocked, mixerLocked_, mixerLockedChanged)
VELLOR_SETTER(setBeatPulse, beatPulse_, beatPulseChanged)
VELLOR_SETTER(setScrubbing, isScrubbing_, isScrubbingChanged)
#undef VELLOR_SETTER

void AppState::setEngineError(const QString& e) {
    engineError_ = e;
    emit engineErrorChanged();
}

int AppState::countInBars() const { return engine_->countInBars(); }

void AppState::setCountInBars(int bars) { engine_->setCountInBars(bars); }

bool AppState::clickEnabled() const { return engine_->isClickEnabled(); }

void AppState::setClickEnabled(bool on) { engine_->setClickEnabled(on); }

void AppState::setSelectedEffectsChannel(std::optional<QString> channel) {
    effectsMix_->setSelectedEffectsChannel(std::move(channel));
}

float AppState::outputLevel() const { return outputLevel_; }

void AppState::setOutputLevel(float v) {
    engine_->setOutputLevel(v);
    if (v == outputLevel_) return;
    outputLevel_ = v;
    emit outputLevelChanged();
}

// ---------------------------------------------------------------- QML forms

QVariant AppState::activeClickBpmValue() const {
    return activeClickBpm() ? QVariant(*activeClickBpm()) : QVariant::fromValue(nullptr);
}

QVariant AppState::activeTrimSettingsValue() const { return optionalValue<TrimValue>(activeTrimSettings()); }

void AppState::setActiveTrimSettingsValue(const QVariant& v) {
    if (v.isNull() || !v.isValid()) {
        setActiveTrimSettings(std::nullopt);
        return;
    }
    if (const auto trim = recordOf<TrimValue>(v)) setActiveTrimSettings(*trim);
    else log(kTag, "❌ Not a trim");
}

void AppState::setActiveClickBpmValue(const QVariant& v) {
    bool ok = false;
    const double bpm = v.toDouble(&ok);
    setActiveClickBpm(v.isNull() || !ok ? std::nullopt : std::optional<double>(bpm));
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


} // namespace vellor
