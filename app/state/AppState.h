#pragma once
// The one application object QML sees: it owns the engine facade for the life
// of the process and carries everything the screens show and drive. It is
// built from parts, each with its own file and tests, and publishes their
// values under its own property names:
//   LibraryState     the library and the current item (a song, or a click-only
//                    setlist entry), and every write of the library
//   LiveSetState     live mode: the setlist, its current entry
//   EffectsMixState  the current song's effects chains and saved mix
//   CompanionBridge  the companion phones (local server and hosted relay)
// Kept here is what ties them to the engine: choosing the current item, the
// transport as the screens see it (the engine's phase and position read from
// it and notified with its signals, and the beat pulse and master meter on
// every position tick of the engine), the screens' operations on the click's
// tempo and beat offset, the effects panel, and the mix as the engine holds it.
//
// The engine owns the transport and every performance control (levels,
// mutes, click, count-in, tap tempo, trim): the properties that show them
// read the engine and change with its signals, whoever changed them; the
// setters ask the engine. Nothing here keeps a copy of them.
//
// Main thread only. Every timer goes through the Scheduler given in Options,
// so tests drive time by hand. Operations never throw: failures are logged,
// and start and load failures are published in engineError.
//
// QML reads the properties below and calls the Q_INVOKABLE operations; records
// (songs, setlists, entries, trims, chains, snapshots) reach QML as the typed
// values of RecordValues.h and absent records and numbers as null; an absent
// text is the empty text and an absent entry index -1. Operations that take a
// record from QML take such a value back and refuse anything else (logged).
// C++ callers use the typed accessors and overloads.
#include "app/companion/CompanionServer.h"
#include "app/companion/HostedCompanionManager.h"
#include "app/state/ChartImport.h"
#include "app/state/CompanionBridge.h"
#include "app/state/EffectsMixState.h"
#include "app/state/LibraryState.h"
#include "app/state/LiveSetState.h"
#include "app/state/RecordValues.h"
#include "app/state/SetlistManager.h"
#include "app/state/SetlistRecords.h"
#include "app/state/SongStateFiles.h"
#include "engine/Models/TrimSettings.h"
#include "engine/Transport/VellorEngine.h"
#include "platform/core/Scheduler.h"
#include "platform/core/SerialWorker.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSettings;

namespace vellor {

// How AppState is set up (defaults: the machine's devices, real timers,
// the application's settings and relay).
struct AppStateOptions {
    // Timers and the media clock; the real scheduler when null. Also
    // handed to the engine.
    Scheduler* scheduler = nullptr;
    // The library folder; the engine's default when none.
    std::optional<QString> songsDirectory;
    // VELLOR_CONTROL_PORT when set, else 8765.
    quint16 controlPort = ControlServer::portFromEnvironment(ControlServer::defaultPort);
    // Output devices and rate of the audio graph (the scheduler above wins).
    VellorAudioEngine::Options audio;
    // Where "companionAutoStart" is kept; the application's settings when empty.
    QString settingsFile;
    // The hosted relay client; HostedCompanionManager::shared() when null.
    HostedCompanionManager* relay = nullptr;
    // The local companion server's HTTP port (the WebSocket is the next one).
    quint16 companionPort = CompanionServer::configuredPort();
    CompanionServer::Options companion;
    // Where the companion page is looked up.
    QString companionPageDir = QStringLiteral(":/companion");
    // Whether this copy is the data folder's only user, so that what earlier
    // runs left behind may be cleared: the temporary work at start, and the
    // temporaries of saves cut short in the packages whenever the library
    // loads (the program asks its single-instance lock,
    // SingleInstance::soleUser). The library keeps it (SongManager::soleUser).
    bool soleUser = true;
};

// What making a setlist entry current came to.
enum class EntryLoad {
    outOfRange, // no setlist, or no entry at the index: nothing changed
    clickOnly,
    song,
    missing,    // the entry's song is not in the library
    failed,     // the engine could not load it
};

class AppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant selectedSong READ selectedSongValue NOTIFY selectedSongChanged)
    Q_PROPERTY(bool showImport READ showImport WRITE setShowImport NOTIFY showImportChanged)
    Q_PROPERTY(AppView currentView READ currentView WRITE setCurrentView NOTIFY currentViewChanged)
    Q_PROPERTY(QVariantList songs READ songsValue NOTIFY songsChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY isPausedChanged)
    Q_PROPERTY(int currentBar READ currentBar NOTIFY currentBarChanged)
    Q_PROPERTY(int currentBeat READ currentBeat NOTIFY currentBeatChanged)
    Q_PROPERTY(QString engineError READ engineError NOTIFY engineErrorChanged)
    // Why the latest save the engine made by itself failed (effects chains,
    // a tapped tempo, the click's sync), or a screen's save; empty when none
    // is left to tell. Whether Retry writes it, and how many problems wait
    // behind it, in words. What the failed writes still held were to save
    // (quitting asks about them).
    Q_PROPERTY(QString saveProblem READ saveProblem NOTIFY saveProblemChanged)
    Q_PROPERTY(bool saveProblemRetryable READ saveProblemRetryable NOTIFY saveProblemChanged)
    Q_PROPERTY(QString saveProblemMore READ saveProblemMore NOTIFY saveProblemChanged)
    Q_PROPERTY(QStringList heldSaves READ heldSaves NOTIFY saveProblemChanged)
    Q_PROPERTY(int countInBars READ countInBars WRITE setCountInBars NOTIFY countInBarsChanged)
    Q_PROPERTY(bool countInAudioEnabled READ countInAudioEnabled WRITE setCountInAudioEnabled NOTIFY countInAudioEnabledChanged)
    Q_PROPERTY(bool mixerLocked READ mixerLocked WRITE setMixerLocked NOTIFY mixerLockedChanged)
    Q_PROPERTY(bool clickEnabled READ clickEnabled WRITE setClickEnabled NOTIFY clickEnabledChanged)
    Q_PROPERTY(double activeBeatOffset READ activeBeatOffset NOTIFY activeBeatOffsetChanged)
    Q_PROPERTY(QVariant activeClickBpm READ activeClickBpmValue WRITE setActiveClickBpmValue NOTIFY activeClickBpmChanged)
    Q_PROPERTY(double playbackTime READ playbackTime NOTIFY playbackTimeChanged)
    Q_PROPERTY(double playbackProgress READ playbackProgress NOTIFY playbackProgressChanged)
    Q_PROPERTY(bool beatPulse READ beatPulse NOTIFY beatPulseChanged)
    Q_PROPERTY(QVariant activeTrimSettings READ activeTrimSettingsValue WRITE setActiveTrimSettingsValue NOTIFY activeTrimSettingsChanged)
    Q_PROPERTY(QString selectedEffectsChannel READ selectedEffectsChannelValue WRITE setSelectedEffectsChannelValue NOTIFY selectedEffectsChannelChanged)
    Q_PROPERTY(QString activeSetlistId READ activeSetlistIdValue WRITE setActiveSetlistIdValue NOTIFY activeSetlistIdChanged)
    Q_PROPERTY(int activeSetlistEntryIndex READ activeSetlistEntryIndexValue WRITE setActiveSetlistEntryIndexValue NOTIFY activeSetlistEntryIndexChanged)
    Q_PROPERTY(QVariant activeSetlist READ activeSetlistValue NOTIFY activeSetlistChanged)
    // Whether a setlist is live, without the copy of it that activeSetlist
    // hands out (its notes may be megabytes).
    Q_PROPERTY(bool hasActiveSetlist READ hasActiveSetlist NOTIFY activeSetlistChanged)
    Q_PROPERTY(bool isLiveMode READ isLiveMode NOTIFY isLiveModeChanged)
    Q_PROPERTY(QVariant activeDummyEntry READ activeDummyEntryValue NOTIFY activeDummyEntryChanged)
    // A song chosen while a live set runs (chooseSong), shown for browsing
    // and loaded when live mode is left; null when none waits.
    Q_PROPERTY(QVariant waitingSong READ waitingSongValue NOTIFY waitingSongChanged)
    Q_PROPERTY(bool isDummyMode READ isDummyMode NOTIFY isDummyModeChanged)
    Q_PROPERTY(int companionConnectedCount READ companionConnectedCount NOTIFY companionConnectedCountChanged)
    Q_PROPERTY(bool companionAutoStart READ companionAutoStart NOTIFY companionAutoStartChanged)
    Q_PROPERTY(bool isScrubbing READ isScrubbing WRITE setScrubbing NOTIFY isScrubbingChanged)
    Q_PROPERTY(QObject* companionServer READ companionServerObject NOTIFY companionServerChanged)
    // Why the local companion server's last start could not listen; empty
    // while it listens or is stopped.
    Q_PROPERTY(QString companionServerError READ companionServerError NOTIFY companionServerErrorChanged)
    Q_PROPERTY(float outputLevel READ outputLevel NOTIFY outputLevelChanged)

public:
    enum class AppView { library, mixer, setlist, live, settings };
    Q_ENUM(AppView)

    using Options = AppStateOptions;

    static constexpr double kDefaultTempo = VellorEngine::kDefaultTempo;
    static constexpr double kMinClickBpm = VellorEngine::kMinClickBpm;
    static constexpr double kMaxClickBpm = VellorEngine::kMaxClickBpm;
    static constexpr const char* kAutoStartKey = CompanionBridge::kAutoStartKey;

    // Start-up: defaults, the engine on the control port, its start, the
    // library, then the companion server when it was left running.
    explicit AppState(Options options = {}, QObject* parent = nullptr);
    ~AppState() override;
    // Another copy that held the ports when this one started has quit: the
    // control server listens where it could not, and so does the local
    // companion server when it is on. What listens already stays as it is.
    void takeUpPorts();

    VellorEngine& engine() { return *engine_; }
    const VellorEngine& engine() const { return *engine_; }
    Scheduler& scheduler() { return scheduler_; }
    CompanionServer* companionServer() const { return companions_->server(); }
    HostedCompanionManager& relay() { return *relay_; }

    // The parts.
    LibraryState& library() { return *library_; }
    LiveSetState& liveSet() { return *liveSet_; }
    // The setlists on disk with the library's facts of their songs: read on
    // a worker at start-up, then kept current by the saves made through it;
    // the setlist screen, its editor and the stage's mix saves share it.
    SetlistManager& setlistStore() { return *setlistStore_; }
    EffectsMixState& effectsMix() { return *effectsMix_; }
    CompanionBridge& companions() { return *companions_; }
    // The chart import of the stage's notes panel: one at a time for the app.
    ChartImport& chartImport() { return chartImport_; }
    const ChartImport& chartImport() const { return chartImport_; }

    // ---- current item and library ----
    const std::optional<Song>& selectedSong() const { return library_->selectedSong(); }
    // Publishes a changed copy of the song record (or makes a song current
    // without loading it); selectSong() loads.
    void setSelectedSong(std::optional<Song> song);
    // An edited song record that was saved: replaces the library list's entry
    // with the same id and, when it is the selected song, the selection, so a
    // later selectSong() loads the edit rather than the record read at start.
    void updateSong(const Song& song);
    const std::vector<Song>& songs() const { return library_->songs(); }
    const std::optional<SetlistEntry>& activeDummyEntry() const { return library_->activeDummyEntry(); }
    void setActiveDummyEntry(std::optional<SetlistEntry> entry);
    bool isDummyMode() const { return library_->isDummyMode(); }
    // The library folder of a song's package ("<songs>/<id>.vellor"); none
    // for an id that cannot name a folder.
    std::optional<QString> songFolder(const Song& song) const;
    // The same when files may be written into it now, else why not
    // (LibraryState::songFolderForWriting).
    Result<OpenedFolder> songFolderForWriting(const Song& song) const;

    // Loads the song and restores what it keeps beside it (adoptLoadedSong);
    // false when the engine cannot load it (engineError says why; the song
    // stays selected).
    bool selectSong(const Song& song);
    Q_INVOKABLE void selectSong(const QString& songId);
    // A song chosen on a screen (a song row of the library, a finished
    // import). Loaded at once (selectSong), except while a live set runs:
    // the stage, the engine and the phones stay on the set's entry, and the
    // song waits (waitingSong), to be loaded when live mode is left. The
    // song the set has loaded waits for nothing.
    Q_INVOKABLE void chooseSong(const QString& songId);
    const Song* waitingSong() const { return library_->waitingSong(); }
    // Leaves nothing loaded: stops, empties the engine (no song, no
    // click-only item, no trim, beat offset or click tempo) and clears the
    // selection and click-only entry. A reason, when given, is published in
    // engineError.
    void unloadSong(const QString& reason = {});
    // "Delete Song": the package goes to the desktop's trash. Where no trash
    // takes it, nothing changes and the answer is needsConfirmation: the
    // caller asks the user, then deletes again with SongRemoval::forGood.
    enum class SongDeletion { deleted, needsConfirmation, failed };
    SongDeletion deleteSong(Song song, SongRemoval how = SongRemoval::toTrash);
    SongDeletion deleteSong(const QString& songId, SongRemoval how = SongRemoval::toTrash);
    Q_INVOKABLE void refreshLibrary();
    // ---- writes of the library and of a song's files (screens never write them) ----
    // The mixer's saved channel order of a song; none when it has none.
    std::optional<QStringList> stemOrder(const Song& song) const;
    // A new channel order: song.json (what the order drops of `song`'s
    // channels, as a change), then stem_order.json; the selection takes the
    // stored record when it is this song.
    Status saveStemOrder(const Song& song, const QStringList& order);
    // A tapped tempo for the loaded song (VellorEngine::setSongTempo).
    void setSongTempo(double bpm) { engine_->setSongTempo(bpm); }
    // Copies an audio file into the song's package as channel `key` and
    // records it in song.json; gives the record as saved.
    Result<Song> addStem(const Song& song, const QString& key, const QString& displayName, const QString& source);
    // Removes a channel and its audio from the selected song, then reloads the
    // library and the song.
    Status deleteStem(const QString& key);
    // Reads the library again; when the song of this id is the selected one,
    // selects its new record (which stops playback and loads it into the
    // engine). Another song's edit (one waiting for the end of a live set)
    // is only read: an edit never changes the selection.
    void reloadSong(const std::string& songId);
    // SAVE MIX: the current mix into the selected song's mix.json (on a
    // worker of its own, in the order pressed), into the setlist entry being
    // performed (the live copy at once; its file on the setlist store's
    // worker, in the entry of the same id as the file holds it then), and
    // the effects chains. False when there is nothing to store it for (no
    // song and no entry); else `done` follows once every part is written or
    // has failed, with one sentence for the user on the first part that
    // failed, in that order ("The mix of \"Song\" was not saved: The disk
    // is full."), each failed part logged with its detail. That sentence is
    // told in the save banner too (where the stage reads it), and in no
    // other bar.
    bool saveMix(std::function<void(Status)> done = {});
    // The record of a song as the screens show it: the selected song when it
    // has that id, else the library's song of that id; none when neither has it.
    std::optional<Song> songRecord(const QString& id) const;
    // The song editor's and the trim editor's writes (AppStateSongEdits.cpp).
    // An edited song record: what changed from `opened` (the record the edit
    // started from) to `edited`, made to what song.json holds now through
    // the song library (SongManager::saveSong), then the library is read
    // again. The selection stays the song it was: when that
    // is this song it becomes the reloaded copy; another song's save (the
    // next entry's, one waiting for the end of the set) selects nothing. The
    // engine keeps playing the song it has loaded; when that is this song,
    // its saved tempo and metre hold at once (VellorEngine::adoptSongRecord). Its setlist
    // entries follow, as with every change of a song's record (see
    // followSongRecords). A failed write changes nothing.
    Status saveEditedSong(const Song& opened, const Song& edited);
    // A song's trim into its "trim.json" (atomic replace); when the song is
    // the selected one, its active trim becomes `trim`. A failed write
    // changes nothing.
    Status saveTrim(const Song& song, const TrimSettings& trim);
    // Removes the song's "trim.json" (a missing file is no error); when the
    // song is the selected one, it has no active trim any more. A failed
    // removal changes nothing.
    Status removeTrim(const Song& song);

    void loadDummyEntry(const SetlistEntry& entry);
    Q_INVOKABLE void loadDummyEntry(const QVariant& entry);

    // ---- live mode ----
    void enterLiveMode(const PerformanceSetlist& setlist);
    Q_INVOKABLE void enterLiveMode(const QVariant& setlist);
    Q_INVOKABLE void exitLiveMode();
    const std::optional<PerformanceSetlist>& activeSetlist() const { return liveSet_->activeSetlist(); }
    bool hasActiveSetlist() const { return activeSetlist().has_value(); }
    // Publishes a changed setlist (a mix stored in an entry).
    void setActiveSetlist(std::optional<PerformanceSetlist> setlist);
    const std::optional<QString>& activeSetlistId() const { return liveSet_->activeSetlistId(); }
    void setActiveSetlistId(std::optional<QString> id);
    const std::optional<int>& activeSetlistEntryIndex() const { return liveSet_->activeSetlistEntryIndex(); }
    void setActiveSetlistEntryIndex(std::optional<int> index);
    bool isLiveMode() const { return liveSet_->isLiveMode(); }

    // ---- the live setlist performed (AppStateLive.cpp) ----
    // Makes the entry at `index` current, as the stage, the window's arrow
    // keys and remote controllers all do: the engine's click as the entry's
    // switch and its count-in override, else SetlistEntry::kDefaultCountInBars
    // (its mix, where it has one, sets both, and a count-in override wins
    // over the mix); a change made on the stage lasts until the next entry
    // is made current. A click-only entry loaded as such; a song loaded with
    // its effects chains, trim and beat sync (or, when it is loaded already,
    // left as it is), then the entry's tempo override and its mix; the
    // phones told. A song that is
    // missing from the library or fails to load leaves nothing loaded, with
    // the reason in engineError. Ends with liveEntryChanged().
    EntryLoad makeEntryCurrent(int index);
    // Stops (ending a gap) and makes the entry at `index`, or `step` away
    // from the current one, current; an error, and nothing changed, when no
    // setlist is live or it has no entry there.
    Status goToEntry(int index);
    Status stepEntry(int step);
    // stepEntry() with what came of the entry.
    Result<EntryLoad> stepToEntry(int step);
    // An entry has been made current since live mode began.
    bool hasLiveEntry() const { return hasLiveEntry_; }
    // Within makeEntryCurrent(): what changes meanwhile is one step of it.
    bool isMakingEntryCurrent() const { return makingEntryCurrent_; }
    // The auto-advance gap between a song's end and the next entry: it
    // counts down in 100 ms steps, then the next entry plays. Play during
    // the gap starts the next entry at once; a stop, another entry, another
    // screen or the end of live mode cancel it.
    static constexpr auto kGapStep = std::chrono::milliseconds(100);
    bool isInGap() const { return isInGap_; }
    double gapCountdown() const { return gapCountdown_; }
    void cancelGap();

    // ---- transport ----
    // Nothing loaded while the live setlist's current entry is a song: why
    // that entry cannot play ("Cannot play: " and the reason its load came
    // to nothing); none otherwise.
    std::optional<QString> playRefusal() const;
    // Plays what is loaded (from the cue, or on from a pause); in the gap,
    // the next entry. On the live view before its entry has been made
    // current (the live screen still being built after Go Live), that entry
    // is made current first and plays.
    Q_INVOKABLE void play();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void resume();
    // The screens' rule: pause while playing, resume while paused, else play
    // when there is something to play.
    Q_INVOKABLE void togglePlayback();
    // Moves to a fraction of the selected song's duration.
    Q_INVOKABLE void seekTo(double fraction);
    Q_INVOKABLE void stop();

    // ---- click tempo and beat offset ----
    Q_INVOKABLE void toggleClick();
    Q_INVOKABLE void nudgeBeatOffset(double delta);
    Q_INVOKABLE void setBeatOffset(double seconds);
    Q_INVOKABLE void nudgeClickBpm(double delta);
    Q_INVOKABLE void resetClickBpm();
    // For the loaded song (nothing without one).
    Q_INVOKABLE void saveBeatSync() { engine_->saveBeatSync(); }
    // The loaded song's beat sync again (`song` is the loaded one).
    void loadBeatSync(const Song& song);
    // A setlist entry's tempo for the click while the entry is current
    // (VellorEngine::setEntryClickBpm). Cleared by selectSong,
    // loadDummyEntry and exitLiveMode.
    void setEntryClickBpm(std::optional<double> bpm) { engine_->setEntryClickBpm(bpm); }
    const std::optional<double>& entryClickBpm() const { return engine_->entryClickBpm(); }

    // ---- effects and mix ----
    EffectsChain effectsChain(const QString& channel) const;
    Q_INVOKABLE QVariant effectsChainValue(const QString& channel) const;
    void setEffectsChain(const EffectsChain& chain, const QString& channel);
    Q_INVOKABLE void setEffectsChainValue(const QVariant& chain, const QString& channel);
    const EffectsChainMap& effectsChains() const { return effectsMix_->effectsChains(); }
    Q_INVOKABLE void saveEffectsChains();
    // The newest problem with a save not yet dismissed (EffectsMixState), and
    // how many wait behind it ("2 more problems").
    const QString& saveProblem() const { return effectsMix_->saveProblem(); }
    QString saveProblemMore() const { return effectsMix_->saveProblemMore(); }
    // Writes again every write that failed and is still held, each for its
    // own song; whether all of them are on disk now.
    Q_INVOKABLE bool retryFailedSaves() { return effectsMix_->retryFailedSaves(); }
    QStringList heldSaves() const { return effectsMix_->heldSaves(); }
    // Quitting without them: the held writes are dropped.
    Q_INVOKABLE void letHeldSavesGo() { effectsMix_->letHeldSavesGo(); }
    // Puts the problem shown away; the one before it shows.
    Q_INVOKABLE void dismissSaveProblem() { effectsMix_->dismissSaveProblem(); }
    bool saveProblemRetryable() const { return effectsMix_->saveProblemRetryable(); }
    // A screen's save failed: `what` was not saved, `error` says why.
    void reportSaveFailure(const QString& what, const QString& error);
    Q_INVOKABLE void openEffectsPanel(const QString& channel);
    // The song's "mix.json", when it has one, applied to the engine.
    void loadSavedMix(const Song& song);
    MixerSnapshot captureMixerSnapshot() const;
    Q_INVOKABLE QVariant captureMixerSnapshotValue() const;
    void applyMixerSnapshot(const MixerSnapshot& snapshot);
    Q_INVOKABLE void applyMixerSnapshotValue(const QVariant& snapshot);

    // ---- companions ----
    Q_INVOKABLE void startCompanionServer();
    Q_INVOKABLE void stopCompanionServer();
    void broadcastToCompanions();
    Q_INVOKABLE void broadcastSongChangeToCompanions();
    void broadcastDummySongChangeToCompanions(const SetlistEntry& entry);
    Q_INVOKABLE void broadcastSetlistToCompanions();
    void sendInitialStateToCompanion(CompanionServer::ClientId client);
    // A song's "lyrics.txt" was written or removed (the stage's notes
    // panel): when the song is the one loaded, the phones get it at once.
    void lyricsChanged(const std::string& songId);

    // ---- plain published values ----
    bool showImport() const { return showImport_; }
    void setShowImport(bool v);
    AppView currentView() const { return currentView_; }
    void setCurrentView(AppView v);
    // The engine's transport, whoever drove it: running or paused, and
    // paused; its position's bar and beat (from 0). Read from the engine,
    // changed with its stateChanged and positionChanged.
    bool isPlaying() const { return engine_->phase() != TransportPhase::stopped; }
    bool isPaused() const { return engine_->phase() == TransportPhase::paused; }
    int currentBar() const;
    int currentBeat() const;
    QString engineError() const { return engineError_.value_or(QString()); }
    const std::optional<QString>& engineErrorValue() const { return engineError_; }
    // The engine's count-in bars.
    int countInBars() const;
    void setCountInBars(int bars);
    bool countInAudioEnabled() const { return engine_->countInAudible(); }
    void setCountInAudioEnabled(bool on) { engine_->setCountInAudible(on); }
    bool mixerLocked() const { return mixerLocked_; }
    void setMixerLocked(bool v);
    // The engine's click switch; switched on while playing, the click starts at once.
    bool clickEnabled() const;
    void setClickEnabled(bool on);
    // The engine's click beat offset and tempo override.
    double activeBeatOffset() const { return engine_->clickBeatOffset(); }
    const std::optional<double>& activeClickBpm() const { return engine_->clickTempoOverride(); }
    // The override by hand (saved); a value that is not a positive finite
    // number counts as none.
    void setActiveClickBpm(std::optional<double> bpm) { engine_->setClickTempoOverride(bpm); }
    // The engine's position in seconds, and as a fraction of the selected
    // song's duration (within 0 and 1; 0 without a song, for a click-only
    // item or a song without a usable duration). Stopped, it is where the
    // next start begins: the trim start, the top, or where a seek put it.
    double playbackTime() const { return engine_->position().seconds; }
    double playbackProgress() const;
    // `seconds` as a fraction of the selected song's duration, as above.
    double progressAt(double seconds) const;
    bool beatPulse() const { return beatPulse_; }
    // The engine's trim of the loaded song.
    const std::optional<TrimSettings>& activeTrimSettings() const { return engine_->trim(); }
    void setActiveTrimSettings(std::optional<TrimSettings> trim) { engine_->setTrim(std::move(trim)); }
    const std::optional<QString>& selectedEffectsChannel() const { return effectsMix_->selectedEffectsChannel(); }
    void setSelectedEffectsChannel(std::optional<QString> channel);
    int companionConnectedCount() const { return companions_->connectedCount(); }
    bool companionAutoStart() const { return companions_->autoStart(); }
    const QString& companionServerError() const { return companions_->serverError(); }
    // A scrub bar is being dragged: the bar shows the drag (ScrubDrag) and
    // the song moves once, on release; the transport's values go on
    // following the engine meanwhile.
    bool isScrubbing() const { return isScrubbing_; }
    void setScrubbing(bool v);
    float outputLevel() const;
    const std::vector<std::string>& lastLoadedInstrumentNames() const { return lastLoadedInstrumentNames_; }

signals:
    void selectedSongChanged();
    void showImportChanged();
    void currentViewChanged();
    void songsChanged();
    void isPlayingChanged();
    void isPausedChanged();
    void currentBarChanged();
    void currentBeatChanged();
    void engineErrorChanged();
    void saveProblemChanged();
    void countInBarsChanged();
    void countInAudioEnabledChanged();
    void mixerLockedChanged();
    void clickEnabledChanged();
    void activeBeatOffsetChanged();
    void activeClickBpmChanged();
    void playbackTimeChanged();
    void playbackProgressChanged();
    void beatPulseChanged();
    void activeTrimSettingsChanged();
    void selectedEffectsChannelChanged();
    void activeSetlistIdChanged();
    void activeSetlistEntryIndexChanged();
    void activeSetlistChanged();
    void isLiveModeChanged();
    void activeDummyEntryChanged();
    void waitingSongChanged();
    void isDummyModeChanged();
    void companionConnectedCountChanged();
    void companionAutoStartChanged();
    void isScrubbingChanged();
    void companionServerChanged();
    void companionServerErrorChanged();
    void outputLevelChanged();
    // The position loop stopped the song at its end (trim end, or just
    // before the song's end); never for a stop() from outside.
    void playbackEnded();
    // makeEntryCurrent() has made an entry current (whatever came of it).
    void liveEntryChanged();
    // A play request (a screen, a key, a controller) found an entry that
    // cannot play: nothing plays; `reason` says why.
    void playRefused(const QString& reason);
    void gapChanged();

private:
    // QML forms.
    QVariant selectedSongValue() const { return library_->selectedSongValue(); }
    QVariantList songsValue() const { return library_->songsValue(); }
    QVariant activeClickBpmValue() const;
    void setActiveClickBpmValue(const QVariant& v);
    QVariant activeTrimSettingsValue() const;
    void setActiveTrimSettingsValue(const QVariant& v);
    QString selectedEffectsChannelValue() const { return selectedEffectsChannel().value_or(QString()); }
    void setSelectedEffectsChannelValue(const QString& v);
    QString activeSetlistIdValue() const { return activeSetlistId().value_or(QString()); }
    void setActiveSetlistIdValue(const QString& v);
    int activeSetlistEntryIndexValue() const { return activeSetlistEntryIndex().value_or(-1); }
    void setActiveSetlistEntryIndexValue(int v);
    QVariant activeSetlistValue() const { return liveSet_->activeSetlistValue(); }
    QVariant activeDummyEntryValue() const { return library_->activeDummyEntryValue(); }
    QVariant waitingSongValue() const { return library_->waitingSongValue(); }
    QObject* companionServerObject() const { return companions_->server(); }

    // Setters of read-only published values.
    void setEngineError(const QString& e);
    void setBeatPulse(bool v);
    void setOutputLevel(float v);

    // Transport projection (AppStateTransport.cpp).
    void followEngine();
    // The engine's phase changed: isPlaying and isPaused notify; the
    // presentation (pulse, meter) and the phones follow it.
    void projectState();
    // The engine published its position (a tick, a start, stop, pause, move,
    // load or trim change): time, bar, beat and progress notify; while it
    // plays a song, the beat pulse and the master meter follow.
    void updatePlaybackPosition();
    // The phones: a beat as the output plays it, and each pause, stop and
    // resume at once.
    void tellPhonesBeat(qint64 bar, qint64 beat, double seconds);
    void tellPhonesTransport(TransportPhase phase);
    // Where the transport stands as the phones are told it (a count-in is
    // not yet playing: it tells its own beats).
    CompanionBridge::Position positionForPhones() const;
    // Asks the engine to move there, whatever its phase: running, it plays
    // on from there; paused, the resume starts there; stopped, the next
    // start does (until a stop puts it back at the trim start).
    void seekToTime(double seconds);
    // The engine made another song current (a remote controller): the window
    // follows it as if it had been chosen on screen.
    void followEngineSong();
    // What follows every load of a song into the engine, whoever asked for
    // it (the library, a live entry, a controller): the song's instruments
    // unmuted, then its saved mix ("mix.json"; the engine's load brought
    // its effects chains, trim and beat sync), and the companions told.
    void adoptLoadedSong(const Song& song);
    double currentTempo() const;          // the current item's tempo (unusable allowed)
    std::int64_t currentBeatsPerBar() const;
    double nowSeconds() const { return scheduler_.nowSeconds(); }

    // A song's title, artist, tempo and length as its setlist entries copy
    // them (AppStateSongEdits.cpp), whoever changed the record (the song
    // editor, a tapped tempo): the live setlist takes the library's record
    // at once (the stage, and the phones: for the loaded song with its
    // edit, for another song the set they show). No setlist file is written
    // for it: a setlist takes the library's record whenever it is read with
    // the library and writes it with its own next save (SetlistManager).
    void followSongRecords();

    // The live setlist (AppStateLive.cpp).
    void followLiveSetlist();
    EntryLoad loadEntry(const SetlistEntry& entry, int index, const QString& setlistId);
    void songEnded();
    // playRefusal(), logged and told to the screens (playRefused) when there is one.
    std::optional<QString> refusePlay();
    void startGap(double seconds);
    void gapStep();
    void advanceFromGap();

    // Click tempo internals.
    void applyClickBpm(double bpm);

    // Effects internals.
    void flushPendingEffects(bool save) { effectsMix_->flushPending(save); }
    // Every part's signals become the published ones of the same names.
    void publishParts();
    // Removes, on a worker, the temporary work that earlier runs left
    // behind, and logs how much went.
    void sweepLeftovers();

    int entryIndexForMessages() const { return liveSet_->entryIndexForMessages(); }

    Options options_;
    Scheduler& scheduler_;
    std::unique_ptr<QSettings> settings_;
    std::unique_ptr<VellorEngine> engine_;
    HostedCompanionManager* relay_;
    std::unique_ptr<LibraryState> library_;
    std::unique_ptr<LiveSetState> liveSet_;
    std::unique_ptr<SetlistManager> setlistStore_;
    std::unique_ptr<EffectsMixState> effectsMix_;
    std::unique_ptr<CompanionBridge> companions_;
    ChartImport chartImport_;

    // Read-only views of the parts' records, for the transport and click code.
    const std::optional<Song>& selectedSong_;
    const std::optional<SetlistEntry>& activeDummyEntry_;
    const std::optional<PerformanceSetlist>& activeSetlist_;
    const std::optional<int>& activeSetlistEntryIndex_;

    // Published.
    bool showImport_ = false;
    AppView currentView_ = AppView::library;
    std::optional<QString> engineError_;
    bool mixerLocked_ = false;
    bool beatPulse_ = false;

    // Plain.
    bool isScrubbing_ = false;
    std::vector<std::string> lastLoadedInstrumentNames_;
    std::int64_t lastBeatCount_ = 0;
    float outputLevel_ = 0.0f;

    // The live setlist.
    bool hasLiveEntry_ = false;
    bool makingEntryCurrent_ = false;
    bool isInGap_ = false;
    double gapCountdown_ = 0;
    bool advancing_ = false; // the gap's end is moving to the next entry
    std::optional<Scheduler::TaskId> gapTimer_;

    TransportPhase toldPhase_ = TransportPhase::stopped; // the phones' last news of the transport

    // SAVE MIX's mix.json writes, in the order pressed. Last: waited for first.
    SerialWorker mixWriter_{this};
};

} // namespace vellor
