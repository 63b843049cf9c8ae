#pragma once
// The engine facade: the one object through which the application drives
// everything that sounds. It owns the audio graph, the song library, the
// click and count-in generator, the tap-tempo tracker and the remote-control
// server, plus one MIDI sequencer and humanizer per instrument of the loaded
// song that has a MIDI part, and it runs the transport.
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
// transport's own frame clock when the song has none playing.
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
#include "engine/Network/ControlServer.h"
#include "engine/Network/RemoteCommands.h"
#include "engine/Songs/SongManager.h"
#include "engine/Sync/ClickSync.h"
#include "engine/Sync/ClickTrackGenerator.h"
#include "platform/core/Result.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace vellor {

class VellorEngine : public QObject, public RemoteControlledEngine {
    Q_OBJECT

public:
    // How far ahead of the render a start or resume is scheduled.
    static constexpr double kStartLeadSeconds = 0.05;

    // Builds the engine; starts nothing. `audio` chooses the output devices,
    // the timers (also used by the click, the sequencers and tap tempo) and
    // the rate; its defaults are the machine's devices and the real timers.
    VellorEngine(std::optional<QString> songsDirectory, quint16 controlPort,
                 VellorAudioEngine::Options audio = {}, QObject* parent = nullptr);
    ~VellorEngine() override;

    // ---- parts ----
    VellorAudioEngine& audioEngine() { return *audioEngine_; }
    SongManager& songManager() { return *songManager_; }
    ClickSync& clickSync() { return *clickSync_; }
    ClickTrackGenerator& clickTrack() { return *clickTrack_; }
    ControlServer& controlServer() { return *controlServer_; }

    // ---- lifecycle ----
    // Loads the library, then starts the audio output and the control
    // server. Only a library that cannot be read fails it (after the rest has
    // started); an output that cannot be opened plays silently and a busy
    // control port leaves the server off, each with a log line.
    Status start();
    // Stops playback, the audio output and the control server.
    void stop();

    // Makes `song` current and rebuilds the graph for it: one stem player per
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
    Status loadSong(const Song& song) override;

    // ---- transport ----
    TransportState state() const override { return state_; }
    std::int64_t currentBar() const { return currentBar_; }
    std::int64_t currentBeat() const { return currentBeat_; }
    // Starts (with the click generator's count-in when it has bars and the
    // transport is at bar 0) or resumes from a pause.
    void play() override;
    void pause() override;
    void stopPlayback() override;
    Status nextSong() override;
    Status previousSong() override;
    // Where the stems stand at the last pause (0 after a stop).
    double pauseTimeSeconds() const { return pauseTimeSeconds_; }
    // The transport's position now, in seconds: the first stem-mode stem
    // that has moved and not reached its end, else the transport's frame
    // clock while it runs, else the pause position.
    double playbackTime() const;

    // ---- levels, mutes and modes ----
    // Levels are handed to the graph unchanged (no clamping); a level that is
    // not a finite number is refused.
    void setMasterVolume(float volume) override;
    void setVolume(const std::string& instrument, float volume) override;
    void setMuted(const std::string& instrument, bool muted) override;
    const std::set<std::string>& userMuted() const { return userMuted_; }
    std::optional<PlaybackMode> instrumentMode(const std::string& instrument) const override;
    void setPlaybackMode(const std::string& instrument, PlaybackMode mode) override;
    std::optional<HumanizationProfile> humanization(const std::string& instrument) const override;
    void setHumanization(const std::string& instrument, const HumanizationProfile& profile) override;
    void setFeel(const std::string& instrument, double feel);
    bool hasSequencer(const std::string& instrument) const { return sequencers_.count(instrument) != 0; }

    // ---- status ----
    EngineStatus status() const;
    void broadcastStatus() override;

    // ---- remote-command plumbing (RemoteControlledEngine) ----
    std::optional<Song> selectLibrarySong(const std::string& id) override;
    bool isClickEnabled() const override { return clickTrack_->isEnabled(); }
    void setClickEnabled(bool enabled) override { clickTrack_->setEnabled(enabled); }
    void startClick() override { clickTrack_->startClick(); }
    // A controller switching the click off: a count-in under way goes on
    // (silently), so playback still starts on its downbeat.
    void stopClick() override { clickTrack_->stopRunningClick(); }
    void setClickVolume(float volume) override { clickTrack_->setVolume(volume); }
    void setCountInBars(std::int64_t bars) override;
    void setClickBeatOffset(double seconds) override { clickTrack_->setBeatOffset(seconds); }
    std::optional<double> currentSongBpm() const override;
    void tap() override { clickSync_->tap(); }
    void resetBeatCount() override { clickSync_->resetBeatCount(); }

signals:
    void stateChanged();
    // currentBar or currentBeat changed.
    void positionChanged();

private:
    void setState(TransportState s);
    void setPosition(std::int64_t bar, std::int64_t beat);
    void setupClickTrack();
    void setupControlServer();
    void applyModeRouting(const std::string& name, PlaybackMode mode);
    // Starts everything from the current bar on `frame` (kStartLeadSeconds
    // ahead when none).
    void startPlaybackNow(std::optional<std::int64_t> frame = std::nullopt);
    void resumePlayback();
    // The frame a start or resume "now" is scheduled on (kStartLeadSeconds ahead).
    std::int64_t leadFrame();
    // The transport runs from `seconds` on `frame`: the click joins, the state is playing.
    void beginRun(std::int64_t frame, double seconds);
    // The run ends: the click stops and the transport's clock stands still.
    void endRun();
    Status loadInstrument(const Song& song, const std::string& name, const InstrumentConfig& config);
    void clearSongParts();
    // The stem-mode stems, for the click to follow.
    void updateClickStems();
    std::shared_ptr<StemPlayer> stem(const std::string& name) const;
    // The first stem-mode (or, with `anyMode`, any) stem position at `frame`
    // that is above 0 and short of the stem's end, in seconds.
    std::optional<double> stemPositionAt(std::int64_t frame, bool anyMode) const;
    // The transport's position at `frame`: stemPositionAt(), else the run's
    // own clock while it runs; none while it stands still.
    std::optional<double> positionAt(std::int64_t frame) const;
    double secondsPerBeat() const;
    std::int64_t beatsPerBar() const;

    std::unique_ptr<VellorAudioEngine> audioEngine_;
    Scheduler& scheduler_;
    std::unique_ptr<SongManager> songManager_;
    std::unique_ptr<ClickSync> clickSync_;
    std::unique_ptr<ClickTrackGenerator> clickTrack_;
    std::unique_ptr<ControlServer> controlServer_;

    std::map<std::string, std::unique_ptr<PerformanceSequencer>> sequencers_;
    std::map<std::string, std::shared_ptr<Humanizer>> humanizers_;
    std::map<std::string, PlaybackMode> instrumentModes_;
    TransportState state_ = TransportState::stopped;
    std::int64_t currentBar_ = 0;
    std::int64_t currentBeat_ = 0;
    double pauseTimeSeconds_ = 0;
    std::set<std::string> userMuted_;
    // The frame and position of the current run's start (none unless playing).
    std::optional<std::int64_t> runStartFrame_;
    double runStartSeconds_ = 0;
    bool clickRegistered_ = false;
};

} // namespace vellor
