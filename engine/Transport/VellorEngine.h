#pragma once
// The engine facade: the one object through which the application drives
// everything that sounds. It owns the audio graph, the song library, the
// click and count-in generator, the beat tracker (ClickSync) that a remote
// controller's taps feed and the remote-control server, plus one MIDI
// sequencer and humanizer per instrument of the loaded song that has a MIDI
// part, and it runs the transport.
//
// Every instrument has two channels in the graph: "<name>_stem" (its stem
// player) and "<name>_midi" (its sampler). Volume and mute act on both; the
// playback mode (stem or midi) decides which one is audible.
//
// Timing: everything that starts together starts on one frame of the
// output's frame clock. A fresh start (or resume) is scheduled
// kStartLeadSeconds ahead; after a count-in the stems, MIDI parts and click
// start on the count-in's downbeat frame, so bar 1 lands on its grid. The
// click follows the playing stem-mode stems frame by frame, or the
// transport's own frame clock when the song has none playing. A MIDI part is
// handed to its sampler whole at every start and move, each note on its
// frame; the audio thread starts the notes, so no main-thread timer plays
// them and a stalled main thread neither drops nor delays one.
//
// The transport is one state machine: stopped, counting in, playing,
// paused. Whoever asks (a screen, a key, a remote controller) asks the
// engine; the render takes each start, stop and move on a frame of its own
// clock. While it runs, a position tick (kPositionInterval) publishes the
// position; the signals below tell every change.
//
// Performance controls (instrument volumes and mutes, the master volume,
// the click's on/off, volume, tempo and beat offset, the count-in's bars and
// sound, the tap-tempo series, the loaded song's trim) are held once: here
// and in the graph's nodes and click generator that the render reads. Every
// change, whoever makes it (a screen, a key, a remote controller, a mix
// snapshot), comes out of the matching signal. The click's beat offset and
// tempo override changed by hand are kept in the current song's
// "beat_sync.json" at once; a song's load reads it and its "trim.json".
//
// Every state-changing transport, level, mute and mode operation ends with
// one EngineStatus broadcast to the remote controllers.
//
// Main thread only.
#include "engine/Audio/VellorAudioEngine.h"
#include "engine/Humanizer/Humanizer.h"
#include "engine/MIDI/PerformanceSequencer.h"
#include "engine/Models/EngineStatus.h"
#include "engine/Models/Song.h"
#include "engine/Models/TrimSettings.h"
#include "engine/Models/ValueRanges.h"
#include "engine/Network/ControlServer.h"
#include "engine/Network/RemoteCommands.h"
#include "engine/Songs/SongManager.h"
#include "engine/Songs/SongStateFile.h"
#include "engine/Sync/ClickSync.h"
#include "engine/Sync/ClickTrackGenerator.h"
#include "engine/Sync/TapTempo.h"
#include "engine/Transport/SoloMutes.h"
#include "platform/core/EventClock.h"
#include "platform/core/Pacing.h"
#include "platform/core/Result.h"
#include "platform/core/SerialWorker.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vellor {

// The phases of the transport.
enum class TransportPhase { stopped, countingIn, playing, paused };

// Where the transport stands: seconds of song time, and bar and beat (both
// from 0) at the current item's tempo and metre.
struct TransportPosition {
    double seconds = 0;
    std::int64_t bar = 0;
    std::int64_t beat = 0;
    bool operator==(const TransportPosition&) const = default;
};

// The count-in under way, as the output plays it: beat `beat` of `total`
// (from 1 over the whole count-in; 0 before its first beat is heard), in bars
// of `beatsPerBar` at `bpm`: the click's metre and tempo at its start (for a
// click-only item, the item's).
struct CountInProgress {
    int beat = 0;
    int total = 0;
    int beatsPerBar = 4;
    double bpm = 0;
    // Whole bars it counts (at least 1).
    int bars() const { return beatsPerBar > 0 ? std::max(1, (total + beatsPerBar - 1) / beatsPerBar) : 1; }
    bool operator==(const CountInProgress&) const = default;
};

// Bar and beat at `seconds` for `bpm` and `beatsPerBar`; no beats for a
// tempo that is not a positive finite number, one beat a bar below 1.
TransportPosition positionAtSeconds(double seconds, double bpm, std::int64_t beatsPerBar);

// The application's live setlist, when it runs one: remote "nextSong" and
// "prevSong" step through it, and a remote play while it waits between two
// entries starts the next one. Both run on the main thread.
struct LiveSetlistControl {
    // Makes the entry `step` away from the current one current (the
    // transport stopped first); an error when no setlist is live or it has
    // no entry there.
    std::function<Status(int step)> step;
    // A play request: true when it started the waiting entry itself.
    std::function<bool()> playWaiting;
    // A play request while nothing is loaded: why the current entry cannot
    // play (its song missing or failing to load), answered to the
    // controllers as an error; none when there is no such entry.
    std::function<std::optional<QString>()> playRefusal;
};

// One write of a song's file that the engine makes by itself: a change of
// the song's record into "song.json" (a tapped tempo: the tempo alone), its
// effects chains into "effects.json", its click sync into "beat_sync.json".
// It holds what it writes and where, so that a write that failed can be
// made again exactly as it was (VellorEngine::writeAgain), whichever song is
// loaded by then.
struct SongFileWrite {
    using Content = std::variant<SongChange, EffectsChainMap, songfiles::BeatSync>;
    std::string songId;
    QString songTitle; // on one line
    QString folder;    // the song's package
    Content content;

    // "song.json", "effects.json" or "beat_sync.json".
    QString fileName() const;
    QString path() const { return folder + QLatin1Char('/') + fileName(); }
};

class VellorEngine : public QObject, public RemoteControlledEngine {
    Q_OBJECT

public:
    // How far ahead of the render a start or resume is scheduled.
    static constexpr double kStartLeadSeconds = 0.05;
    // How long after the last effects edit the chains are saved.
    static constexpr Scheduler::Duration kEffectsSaveDelay = std::chrono::milliseconds(100);
    // How long after a controller's first offset of a burst the beat sync
    // is written (with the values then): one write for the whole burst.
    static constexpr Scheduler::Duration kRemoteSaveDelay = std::chrono::milliseconds(250);
    // How often a stop's or pause's fade is looked at until the output is silent.
    static constexpr Scheduler::Duration kFadeCheckInterval = std::chrono::milliseconds(5);
    // How long the parts play on under a fade whose silence the output never
    // renders (it stopped rendering): then they stop all the same.
    static constexpr std::chrono::milliseconds kFadeWaitLimit{500};
    // How long a song change waits for the playing song's fade to be heard
    // before its parts are taken down.
    static constexpr std::chrono::milliseconds kSilenceWaitLimit{100};
    // How often the position is published while the transport runs.
    static constexpr Scheduler::Duration kPositionInterval = std::chrono::milliseconds(50);
    static constexpr double kDefaultTempo = 120.0;
    static constexpr double kMinClickBpm = ranges::kTempo.lo;
    static constexpr double kMaxClickBpm = ranges::kTempo.hi;

    // Builds the engine; starts nothing. `audio` chooses the output devices,
    // the timers (also used by the click and tap tempo) and the rate; its defaults are the machine's devices and the real timers.
    VellorEngine(std::optional<QString> songsDirectory, quint16 controlPort,
                 VellorAudioEngine::Options audio = {}, QObject* parent = nullptr);
    ~VellorEngine() override;

    // ---- parts ----
    VellorAudioEngine& audioEngine() { return *audioEngine_; }
    SongManager& songManager() { return *songManager_; }
    const SongManager& songManager() const { return *songManager_; }
    ClickTrackGenerator& clickTrack() { return *clickTrack_; }
    // One for the life of the engine; expects each loaded song's tempo.
    ClickSync& clickSync() { return *clickSync_; }
    ControlServer& controlServer() { return *controlServer_; }

    // ---- the application's own sounds ----
    // The output's sample rate: a sound is read at it before it is played.
    double outputSampleRate() const;
    // Plays `sound` once on the main output, `delaySeconds` from now, scaled
    // by `gain`, whatever song is loaded (the launch sound). Main thread.
    void playSound(std::shared_ptr<const audio::AudioBuffer> sound, double delaySeconds, float gain);

    // ---- the output ----
    // Whether a live set runs: while it does, the output keeps a buffer
    // large enough for what ran dry during the set, on every device it
    // plays on (VellorAudioEngine::setLiveSet). Main thread.
    void setLiveSet(bool on);

    // ---- lifecycle ----
    // Loads the library, then starts the audio output and the control
    // server. Only a library that cannot be read fails it (after the rest has
    // started); an output that cannot be opened plays silently and a busy
    // control port leaves the server off, each with a log line.
    Status start();
    // Stops playback, the audio output and the control server.
    void stop();

    // Makes `song` current and rebuilds the graph for it, with its beat sync
    // (no entry tempo) and its trim (read again into the library's,
    // SongManager::readTrim), as long as its longest stem at least
    // (SongManager::lengthenTo: song.json takes the length, and nothing
    // else is written). What is held of the song's writes (setHeldWrites)
    // it takes first, before anything of it is corrected or saved: its
    // record's change, its click sync, its chains. One stem player per
    // instrument whose stem file exists, one sampler per sample folder, one
    // sequencer per MIDI part, an effects processor per stem channel (neutral
    // until the caller applies the song's chains). The transport ends
    // stopped at bar 0 with no user mutes; the master volume is kept. The
    // output keeps running: the new graph is built here and reaches the audio
    // thread as one change (the output is only started when it was not
    // running yet). A stem that cannot be read is logged and left out. A
    // sampler, MIDI part or output that fails the load leaves the song
    // current with an empty graph (the click still works), the transport
    // stopped, and returns the error.
    Status loadSong(const Song& song);
    // Whether `song`'s package can be loaded now, checked without touching
    // what is loaded: its folder is there, its song.json reads and decodes
    // as this song, and every stem, MIDI part and sample folder it names that
    // is there can be read (a missing one is no error, as for loadSong). The
    // error names the song and the reason. Gives the record to load: what
    // song.json holds now when it changed since the library read it (the
    // library's record becomes that, SongManager::checkSongFile).
    Result<Song> checkSongPackage(const Song& song);
    // A load a controller asked for: the package is checked first (and the
    // song loads as its song.json holds it now), and a song that cannot be
    // loaded changes nothing (the song loaded before
    // stays, playing if it was). When the load itself fails after all, the
    // song loaded before is loaded again, stopped. A failure is logged and
    // answered to the controllers as an error.
    Status loadRemoteSong(const Song& song) override;

    // Makes a click-only item current: no song plays, the click runs on
    // its own clock at `bpm` with `beatsPerBar`, after the count-in. The
    // song's graph stays, its instruments muted. Stops the transport. The
    // controllers' status names the item by `title` with its tempo.
    void loadClickOnly(const QString& title, double bpm, int beatsPerBar);
    bool isClickOnly() const { return clickOnly_; }
    // Leaves nothing current: no song, no click-only item, an empty graph
    // (the click and the master volume stay), no trim or beat sync. Stops
    // the transport; play does nothing until the next load.
    void unloadSong();

    // ---- transport ----
    // The remote controllers' view: counting in reads as loading.
    TransportState state() const override;
    TransportPhase phase() const { return phase_; }
    bool isRunning() const { return phase_ == TransportPhase::countingIn || phase_ == TransportPhase::playing; }
    // The position last published (positionChanged).
    const TransportPosition& position() const { return position_; }
    std::int64_t currentBar() const { return position_.bar; }
    std::int64_t currentBeat() const { return position_.beat; }
    // Starts from the cue point (with the click generator's count-in when it
    // has bars), or resumes from a pause. Whoever asks, a start from the top
    // begins at the loaded song's trim start (a stop puts the cue there).
    // A pause during a count-in counts in afresh. Playing again while
    // counting in restarts the count-in.
    void play() override;
    // Pauses playback, or drops a count-in under way (the transport is then
    // paused before its start).
    void pause() override;
    void stopPlayback() override;
    // Moves the transport to `seconds`. Running, every stem and MIDI part
    // goes on from there together on `frame` (the next frame when none); paused, the transport
    // moves at once and a resume starts there; stopped or counting in, it is
    // where the next start begins. A click-only item has no position to
    // move to.
    void locate(double seconds, std::optional<std::int64_t> frame = std::nullopt);
    // The live setlist's next or previous entry when the application runs
    // one (setLiveSetlistControl), else the library's setlist neighbour. A
    // step that cannot be made is answered to the controllers as an error.
    Status nextSong() override;
    Status previousSong() override;
    void setLiveSetlistControl(LiveSetlistControl control) { liveSetlist_ = std::move(control); }
    // The count-in under way (none unless counting in); countInChanged
    // tells each change: its start, every beat as it is heard, its end.
    const std::optional<CountInProgress>& countIn() const { return countIn_; }
    // Where the stems stand at the last pause (0 after a stop).
    double pauseTimeSeconds() const { return pauseTimeSeconds_; }
    // The count-in's bars and whether its beats sound.
    int countInBars() const { return clickTrack_->countInBars(); }
    bool countInAudible() const { return clickTrack_->countInAudible(); }
    void setCountInAudible(bool on);
    // The transport's position now, in seconds: the first stem-mode stem
    // that has moved and not reached its end, else the transport's frame
    // clock while it runs, else the pause position.
    double playbackTime() const;

    // ---- levels, mutes and modes ----
    // Levels are held to ranges::kLevel; a level that is not a finite
    // number is refused.
    void setMasterVolume(float volume) override;
    float masterVolume() const;
    // Instruments go by their channel names (the keys of the song's
    // instruments), as QString: names are converted once, when a song's
    // graph is built and when a controller's command is read.
    void setVolume(const QString& instrument, float volume) override;
    void setMuted(const QString& instrument, bool muted) override;
    // An instrument's volume (both channels), 0.8 when never set.
    float volume(const QString& instrument) const;
    bool isMuted(const QString& instrument) const { return userMuted_.contains(instrument); }
    const QSet<QString>& userMuted() const { return userMuted_; }
    // Solo is no flag: an instrument of the loaded song is soloed while it
    // alone is unmuted (SoloMutes). Soloing mutes every other instrument;
    // un-soloing gives back the mutes that stood before the solo (see
    // SoloMutes for when they are forgotten). Nothing without a song.
    void setSoloed(const QString& instrument, bool soloed);
    bool isSoloed(const QString& instrument) const;
    // The mutes un-soloing gives back, while a solo made by setSoloed stands.
    const std::optional<QSet<QString>>& mutesBeforeSolo() const { return solo_.before(); }
    // The solo a saved mix put in place gives back `before` when un-soloed.
    void keepMutesBeforeSolo(QSet<QString> before);
    // The level of the output the master meter shows (set by its reader).
    float outputLevel() const;
    void setOutputLevel(float level);
    // The main mix's peak since the last call.
    float takeOutputPeak();
    std::optional<PlaybackMode> instrumentMode(const QString& instrument) const override;
    void setPlaybackMode(const QString& instrument, PlaybackMode mode) override;
    // The live humaniser of an instrument's MIDI part (none without one).
    // Values are held to the humaniser's ranges, with a log line.
    std::optional<HumanizationProfile> humanization(const QString& instrument) const override;
    void setHumanization(const QString& instrument, const HumanizationProfile& profile) override;
    void setFeel(const QString& instrument, double feel);
    bool hasSequencer(const QString& instrument) const { return sequencers_.count(instrument) != 0; }

    // ---- effects ----
    // Every channel's effects chain ("vocals", "master") is held here, once:
    // the effects panel, the mix files and the processors in the graph all
    // read and write this value. A loaded song's chains come from its
    // "effects.json" and reach its processors before its first block.
    //
    // The channel's chain; the neutral chain when it has none.
    EffectsChain effectsChain(const QString& channel) const;
    const EffectsChainMap& effectsChains() const { return effectsChains_; }
    // Keeps `chain` as the channel's and hands it to the channel's processor
    // at once, so the next block sounds it (the units glide to new settings,
    // so a turning knob is heard while it turns and never clicks). A master
    // chain puts the master's processor after the main mix when the graph
    // has none. Emits effectsChainChanged.
    void setEffectsChain(const QString& channel, const EffectsChain& chain);
    // Whether the current song's chains came from its "effects.json".
    bool effectsChainsFromFile() const { return effectsChainsFromFile_; }
    // Every chain into the current song's "effects.json" now (nothing
    // without a song), with every channel the file holds that has no chain
    // here as it stands there; a file that could not be read is kept aside
    // first (effectsFileKeptAside). songFileWritten tells how it went.
    // An edit saves by itself kEffectsSaveDelay after the last one, and a
    // pending save is written before another song (or a click-only item)
    // takes over.
    void saveEffectsChains();
    // Whether an edit waits for its save.
    bool effectsSavePending() const { return effectsSaveTask_.has_value(); }
    // The waiting save is dropped (the song's folder is gone).
    void dropPendingEffectsSave();
    // Whether the channel ("vocals", "master") has an effects processor in the graph.
    bool hasEffectsProcessor(const QString& channel) const;
    // Makes sure the channel has a processor to edit: the master's goes in
    // after the main mix, with the master's chain, while the output plays on.
    // An instrument's processor is built with its song.
    Status openEffectsProcessor(const QString& channel);
    // The compressor's gain reduction on the channel, in dB; none without a processor.
    std::optional<float> gainReductionDb(const QString& channel) const;
    // The output devices and where each channel plays.
    MultiChannelRouter& outputRouter() { return audioEngine_->router(); }

    // ---- status ----
    EngineStatus status() const;
    void broadcastStatus() override;
    void logSettled(const QString& key, const QString& line) override { levelLog_.post(key, line); }

    // ---- remote-command plumbing (RemoteControlledEngine) ----
    // The library's song with that id (the current song stays until it loads).
    std::optional<Song> selectLibrarySong(const QString& id) override;
    bool isClickEnabled() const override { return clickTrack_->isEnabled(); }
    // Off stops a running click; on while the transport runs starts it.
    void setClickEnabled(bool enabled) override;
    float clickVolume() const { return clickTrack_->volume(); }
    void startClick() override { clickTrack_->startClick(); }
    // A controller switching the click off: a count-in under way goes on
    // (silently), so playback still starts on its downbeat.
    void stopClick() override { clickTrack_->stopRunningClick(); }
    void setClickVolume(float volume) override {
        clickTrack_->setVolume(static_cast<float>(ranges::clamp(volume, ranges::kLevel)));
    }
    void setCountInBars(std::int64_t bars) override;
    double clickBpm() const { return clickTrack_->bpm(); }
    int clickBeatsPerBar() const { return clickTrack_->beatsPerBar(); }
    double clickBeatOffset() const { return clickTrack_->beatOffset(); }
    std::optional<double> currentSongBpm() const override;

    // ---- click tempo and beat offset ----
    // The click plays the tempo override when there is one, else the current
    // item's tempo. A setlist entry's tempo (entryClickBpm) is where the
    // override starts and what a reset returns to; "beat_sync.json" keeps
    // the song's own override (songClickBpm), never an entry's.
    const std::optional<double>& clickTempoOverride() const { return clickOverride_; }
    const std::optional<double>& entryClickBpm() const { return entryClickBpm_; }
    const std::optional<double>& songClickBpm() const { return songClickBpm_; }
    // The override by hand (none: the entry's tempo, else the item's); a
    // value that is not a positive finite number is none. Saved.
    void setClickTempoOverride(std::optional<double> bpm);
    // Back to the entry's tempo, else the item's own. Saved.
    void resetClickTempo();
    // A setlist entry's tempo while the entry is current (none: the song's
    // saved one). Set again with the same value, a nudged tempo stays.
    // Cleared by every load.
    void setEntryClickBpm(std::optional<double> bpm);
    // The beat offset by hand (seconds; positive: the click fires later);
    // not a finite number is refused. Saved at once.
    void setClickBeatOffsetNow(double seconds);
    // A controller's offset: it holds at once, and the beat sync is written
    // kRemoteSaveDelay after the first of a burst, with the values then, off
    // the main thread (songFileWritten tells how it went, as for every
    // write). A write still waiting is made before another song (or a
    // click-only item) takes over, and when the engine goes.
    void setClickBeatOffset(double seconds) override;
    // Whether a controller's offset waits for its write.
    bool beatSyncSavePending() const { return beatSyncSaveTask_.has_value(); }
    // The waiting write made now (on this thread).
    void flushBeatSyncSave();
    // The waiting write dropped (the song's folder is gone).
    void dropPendingBeatSyncSave();
    // Reads the current song's "beat_sync.json" into the offset and the
    // override again (a nudge made for an earlier entry goes).
    void loadBeatSync();
    // The offset and the song's override into the current song's
    // "beat_sync.json" (nothing for a click-only item or without a song);
    // songFileWritten tells how it went, the values live on here.
    void saveBeatSync();
    // No offset and no override, nothing written (nothing is loaded).
    void clearBeatSync();

    // ---- tap tempo ----
    // One tap of the mixer's TAP series: from the third tap the tempo shows
    // (tapBpm), from the fourth every tap sets the current song's tempo
    // (setSongTempo, saved). A tap is timed by when it was pressed: by the
    // press event's own time stamp (`pressStampMs`, milliseconds on the
    // window system's clock, placed on the engine's clock by tapPressClock_),
    // else by when it arrives here. Taps handled late in a burst (after a
    // stall) keep their spacing.
    void tap();
    void tapPressedAt(std::uint64_t pressStampMs);
    double tapBpm() const { return tapTempo_.bpm(); }
    // A controller's beat and its reset go to the beat tracker alone.
    void tapBeat() override { clickSync_->tap(); }
    void resetBeatCount() override { clickSync_->resetBeatCount(); }
    // The current song's tempo: its record and, as a change of the tempo
    // alone, its song.json; the click (the override gone) and its beat
    // sync. A failed write is logged and told (songFileWritten); the tempo
    // lives on in memory and in the click.
    void setSongTempo(double bpm);
    // A record of the current song that was saved elsewhere (the song
    // editor): it becomes the current song's, all but the instruments the
    // graph was built from, and its tempo and metre hold at once for the
    // click, the count-in, the bars counted and the controllers' status. A
    // tempo override (the song's own or a setlist entry's) and the beat
    // offset stay as they are. Nothing for another song or a click-only item.
    void adoptSongRecord(const Song& song);

    // ---- writes that failed ----
    // A write that failed, of any song (loaded or not), made again as its
    // save made it, into its song's package and nothing else: the record's
    // change to what song.json holds now (SongManager::changeSong), the
    // chains over the channels the file holds now, a file that cannot be
    // read kept aside first; never into a package folder that is gone or
    // lies outside the library. songFileWritten tells how it went. When it is
    // written and its song is the one loaded, the song takes what it holds
    // (the file is then no newer than the song).
    void writeAgain(const SongFileWrite& write);
    // The writes of a song that failed and are held to be made again, by
    // song id (EffectsMixState holds them): a song's load takes them before
    // anything of it is corrected or saved, and the library's records have
    // their change of the record on top (SongManager::setHeldChange).
    using HeldWrites = std::function<std::vector<SongFileWrite>(const std::string& songId)>;
    void setHeldWrites(HeldWrites held);

    // ---- trim ----
    // The stretch of the loaded song that plays: a start from the top
    // begins at its start, whoever starts it, and the transport stops at its
    // end. None: the whole song. It is the library's trim of the song
    // (SongManager::trimOf), followed as that changes; setTrim plays another
    // stretch (a preview) until the library's next change.
    const std::optional<TrimSettings>& trim() const { return trim_; }
    void setTrim(std::optional<TrimSettings> trim);

signals:
    // phase() (and so state()) changed.
    void stateChanged();
    // stopPlayback() was asked for (whether or not anything played).
    void stopRequested();
    // The current song was replaced (loadSong, a remote song change, a
    // click-only item).
    void songChanged();
    // The current song's record changed in place (a tapped tempo, a saved edit).
    void songEdited(const Song& song);
    // The position was published: on every tick while running, and on every
    // start, stop, pause and move, on a load (its cue), on a trim change
    // while stopped and on a tempo change while standing still.
    void positionChanged();
    // Count-in beat `beat` of `total` was rendered (from 1), ahead of the output.
    void countInBeat(int beat, int total);
    // countIn() changed: a count-in began, one of its beats is heard, or it
    // ended (completed, paused, stopped).
    void countInChanged();
    // The output plays beat `beat` of bar `bar` (both from 0) of the running
    // transport, at `seconds` of its time: emitted as the beat is heard, on
    // the beat's own frame (the first downbeat of a run included), not on a
    // position tick. A pause, stop or move drops the beats still to come.
    void beatPlayed(qint64 bar, qint64 beat, double seconds);
    // The output plays count-in beat `beat` of `total` (from 1), `beatsPerBar` a bar.
    void countInBeatPlayed(int beat, int total, int beatsPerBar);
    // The count-in has ended; playback starts on `downbeatFrame`.
    void countInCompleted(qint64 downbeatFrame);
    // Channel controls.
    void volumeChanged(const QString& instrument);
    void mutesChanged();
    void masterVolumeChanged();
    void clickEnabledChanged();
    void clickVolumeChanged();
    void countInBarsChanged();
    void countInAudibleChanged();
    // clickBpm(), clickTempoOverride() or entryClickBpm().
    void clickTempoChanged();
    // A channel's effects chain was set (whoever set it).
    void effectsChainChanged(const QString& channel);
    // Every chain was replaced (a song or a click-only item was loaded).
    void effectsChainsReset();
    // One of the engine's own writes of a song's file (a save, or a write
    // made again) is on disk (`error` empty), or failed saying why.
    void songFileWritten(const vellor::SongFileWrite& write, const QString& error);
    // Its "effects.json" could not be read, so before that save wrote a new
    // one it was renamed to `keptAs` in the song's folder.
    void effectsFileKeptAside(const QString& songTitle, const QString& keptAs);
    void beatOffsetChanged();
    // A tap of the mixer's TAP (each one); tapBpm() may have changed.
    void tapped();
    void trimChanged();
    // The transport stopped the song at its end (the trim end, or once its
    // longest stem has played its last sample); never for a stop from outside.
    void playbackEnded();
    // A device the router selected could not be opened (the output stays on
    // the one that played before).
    void outputDeviceFailed(const QString& deviceName, const QString& reason);

private:
    void setPhase(TransportPhase p);
    void publishPosition(double seconds);
    void positionTick();
    void startPositionTicks();
    void stopPositionTicks();
    void onCountInComplete(std::int64_t downbeat);
    // Starts every stem and MIDI part from `seconds` on `frame`. At the top
    // of the song (or its trim start) the stems sound whole from that frame;
    // anywhere else they rise over the output's fade. What they played
    // before falls away.
    void startParts(double seconds, std::int64_t frame);
    void stopParts();
    // Whether a start from `seconds` is one from the top: 0 or the trim start.
    bool startsAtTheTop(double seconds) const;
    void setupClickTrack();
    // One tap of the TAP series at `seconds` on the engine's clock;
    // `stamped`: timed by its press event's stamp.
    void tapAt(double seconds, bool stamped);
    // The click at the override or the item's tempo, its metre and offset.
    void applyClickTempo();
    void setBeatOffsetValue(double seconds);
    void setOverrideValue(std::optional<double> bpm);
    // The song's own override and offset from `sync` (none: no file); an
    // entry's tempo in force stays.
    void takeBeatSync(const std::optional<songfiles::BeatSync>& sync);
    // The current song's write of `content` (none for a click-only item or
    // without a song).
    std::optional<SongFileWrite> currentSongWrite(SongFileWrite::Content content) const;
    // Makes `write` by its own save and tells how it went; whether it is on
    // disk. A record's change written, the loaded song (when it is that
    // song) holds what its file holds now.
    bool writeSongFile(const SongFileWrite& write);
    // What writeSongFile tells once a write was made (here or on a worker).
    void tellWritten(const SongFileWrite& write, const Status& written, const std::optional<QString>& keptAs);
    // The beat sync's write for a controller's offsets, on beatSyncWriter_.
    void writeBeatSyncOffThread();
    // The loaded song takes what `write` holds, as if it were on disk,
    // nothing written; nothing for another song or a click-only item.
    void takeWrite(const SongFileWrite& write);
    // The held writes of the song `songId` (none without setHeldWrites).
    std::vector<SongFileWrite> heldWritesOf(const std::string& songId) const;
    // The current song's package folder; none for a click-only item.
    std::optional<QString> currentSongFolder() const;
    void loadTrim();
    // Where a start from the top begins: the trim start, else 0.
    double topSeconds() const;
    // The transport reached the trim end or the song's end (the longer of
    // its record's length and its longest loaded stem), judged on the frames
    // already rendered: every sample up to there has gone to the output, so
    // the stop that follows cuts nothing.
    bool reachedEnd(double seconds) const;
    // How long the loaded song's longest stem plays (0 without one), from
    // the players' own lengths: no file is opened for it.
    double loadedStemsSeconds() const;
    // Whether the loaded song has a stem player at all.
    bool hasStemPlayers() const;
    // A loaded song whose record is shorter than its longest stem takes the
    // stem's length: here at once, in its song.json and the library's record.
    void lengthenToStems();
    void setupControlServer();
    void applyModeRouting(const QString& name, PlaybackMode mode);
    // Starts everything from the cue point on `frame` (kStartLeadSeconds
    // ahead when none). The starts below sound on `notBefore` at the
    // earliest (see endFadeForStart).
    void startPlaybackNow(std::optional<std::int64_t> frame = std::nullopt,
                          std::optional<std::int64_t> notBefore = std::nullopt);
    void resumePlayback(std::optional<std::int64_t> notBefore);
    void startCountIn(std::optional<std::int64_t> notBefore);
    Status stepSetlist(int step);
    void broadcastMessage(const ServerMessage& message);
    // The library setlist's neighbour `step` away, loaded as a controller's
    // load; a failed one leaves the setlist where it was.
    Status stepLibrarySetlist(int step);
    // The beats as they are heard: the next beat of the run from `seconds`
    // on, the count-in's beat `n` on, and neither any more.
    void announceBeatsFrom(double seconds);
    void announceNextBeat();
    void announceCountInBeat(std::int64_t n);
    void dropBeatAnnouncements();
    // How long from now until the output plays `frame`.
    Scheduler::Duration untilHeard(std::int64_t frame) const;
    // The frame a start or resume "now" is scheduled on (kStartLeadSeconds ahead).
    std::int64_t leadFrame();
    // The transport runs from `seconds` on `frame`: the click joins, the state is playing.
    void beginRun(std::int64_t frame, double seconds);
    // The run ends: the click stops and the transport's clock stands still.
    void endRun();
    // The output sounds from `from` on; while the run has a trim end, it
    // fades out onto the trim end's frame (trimEndFrame_). A fade still
    // waiting for its silence is dropped: whatever starts now plays.
    void openOutput(std::int64_t from);
    // Fades the output out from the next block the render takes (every part,
    // the click and the count-in together), then, on the main thread once
    // the silent frame is rendered, runs `then` with the frame the fade began
    // on. The output stays silent until something starts to play.
    void fadeOutThen(std::function<void(std::int64_t fadeStart)> then);
    // The fade under way, if any: its `then` runs now, with the frame the
    // fade began on (or the frame rendered last, when that is unknown).
    void settleFade(std::optional<std::int64_t> fadeStart = std::nullopt);
    // Before the song's parts are taken down: a fade under way is heard to
    // its silence first (waiting at most kSilenceWaitLimit), then settled.
    void silenceBeforeTeardown();
    // A start while a stop's or pause's fade still runs (a double press):
    // what was stopped is taken down at once (each stem falls away on its
    // own, under the fade), and the first frame the start may sound on is
    // returned: after the fade's silence, so that it starts from silence
    // with every tail cleared. None when no fade runs.
    std::optional<std::int64_t> endFadeForStart();
    void cancelFade();
    // `key` is the instrument's key in the song, `name` the same as a channel name.
    Status loadInstrument(const Song& song, const std::string& key, const QString& name, const InstrumentConfig& config);
    void clearSongParts();
    // No entry tempo, beat sync, trim or effects chains; the cue at 0.
    void dropSongSettings();
    // The song's chains from its "effects.json" (none without one) to the
    // graph's processors; inside the load's graph change.
    void loadEffectsChains(const Song& song);
    // A waiting save is written now, before the chains change hands.
    void flushEffectsSave();
    // `chain` is the channel's, heard from the next block (nothing saved).
    void useEffectsChain(const QString& channel, const EffectsChain& chain);
    // The stem-mode stems, for the click to follow.
    void updateClickStems();
    std::shared_ptr<StemPlayer> stem(const QString& name) const;
    // The first stem-mode (or, with `anyMode`, any) stem position at `frame`
    // that is above 0 and short of the stem's end, in seconds.
    std::optional<double> stemPositionAt(std::int64_t frame, bool anyMode) const;
    // The transport's position at `frame`: stemPositionAt(), else the run's
    // own clock while it runs; none while it stands still.
    std::optional<double> positionAt(std::int64_t frame) const;
    double secondsPerBeat() const;
    double tempo() const;
    std::int64_t beatsPerBar() const;

    std::unique_ptr<VellorAudioEngine> audioEngine_;
    Scheduler& scheduler_;
    std::unique_ptr<SongManager> songManager_;
    std::unique_ptr<ClickSync> clickSync_;
    std::unique_ptr<ClickTrackGenerator> clickTrack_;
    std::unique_ptr<ControlServer> controlServer_;

    std::map<QString, std::unique_ptr<PerformanceSequencer>> sequencers_;
    std::map<QString, std::shared_ptr<Humanizer>> humanizers_;
    std::map<QString, PlaybackMode> instrumentModes_;
    TransportPhase phase_ = TransportPhase::stopped;
    TransportPosition position_;
    // Where the next start from stopped begins.
    double cueSeconds_ = 0;
    // A pause dropped a count-in: the resume counts in again.
    bool pausedInCountIn_ = false;
    std::optional<CountInProgress> countIn_;
    bool clickOnly_ = false;
    std::string clickOnlyTitle_;
    double clickOnlyBpm_ = 120;
    std::int64_t clickOnlyBeats_ = 4;
    std::optional<Scheduler::TaskId> positionTimer_;
    // A stop's or pause's fade waiting for the output's silence.
    std::optional<Scheduler::TaskId> fadeTask_;
    std::function<void(std::int64_t fadeStart)> fadeThen_;
    std::uint32_t fadeRequest_ = 0;
    // The frame the current run's trim end is heard on: the first silent one.
    std::optional<std::int64_t> trimEndFrame_;
    double pauseTimeSeconds_ = 0;
    QSet<QString> userMuted_;
    SoloMutes solo_;
    bool settingSolo_ = false; // setSoloed's own mutes
    // The frame and position of the current run's start (none unless playing).
    std::optional<std::int64_t> runStartFrame_;
    double runStartSeconds_ = 0;
    bool clickRegistered_ = false;
    EffectsChainMap effectsChains_;
    bool effectsChainsFromFile_ = false;
    std::optional<Scheduler::TaskId> effectsSaveTask_;
    std::optional<Scheduler::TaskId> beatSyncSaveTask_;
    // A song's load under way: its steps send no status of their own.
    bool holdStatus_ = false;
    std::optional<double> clickOverride_;
    std::optional<double> entryClickBpm_;
    std::optional<double> songClickBpm_;
    TapTempo tapTempo_;
    EventClock tapPressClock_;
    std::optional<TrimSettings> trim_;
    LiveSetlistControl liveSetlist_;
    HeldWrites heldWrites_;
    // The next beat (from 0, in the run's tempo) or count-in beat to announce.
    std::optional<Scheduler::TaskId> beatTask_;
    std::int64_t nextBeat_ = 0;
    // The last beat announced before a pause: a resume goes on after it.
    std::optional<std::int64_t> pausedAfterBeat_;
    // Beat sync writes for controllers' offsets, one at a time, off the main
    // thread; gone first, waiting for a write under way.
    SerialWorker beatSyncWriter_{this};
    QObject lifetime_; // scheduled work does nothing once the engine is gone
    // Controllers get at most one status per spacing while a control moves,
    // always the latest; levels are logged where they come to rest.
    PacedCall statusPacer_;
    SettledLog levelLog_;
};

} // namespace vellor
