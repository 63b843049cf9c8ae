#pragma once
// The audio graph through which the current song sounds, on our real-time
// layer (platform/audio):
//
//   stem player -> [effects slot] -> channel mixer "<x>_stem" -> main mixer
//   sampler     ->                   channel mixer "<x>_midi" -> main mixer
//   click output                                              -> main mixer
//   main mixer -> [master effects slot] -> limiter -> outputs 1-2
//
// A channel mixer routed by the router (an entry "<x>" or the channel's own
// name, on a multi-channel device) plays on its own output pair instead of
// into the main mix, after its fader and effects; the entry "click" does the
// same for the click output. The output is the device the router selects,
// the system's default device before that, and a silent real-time sink when
// no device can be opened.
//
// "Host times" are frames of the output's frame clock (audio::AudioTime).
// Everything here runs on the main thread; the graph renders on the sink's
// thread and gets every change lock-free.
#include "engine/Audio/ChannelEffects.h"
#include "engine/Audio/InstrumentSampler.h"
#include "engine/Audio/MultiChannelRouter.h"
#include "engine/Audio/StemPlayer.h"
#include "engine/MIDI/GraphFrameClock.h"
#include "engine/Models/EffectsChain.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/AudioSink.h"
#include "platform/audio/EffectsSlotNode.h"
#include "platform/audio/LimiterNode.h"
#include "platform/audio/MixerNode.h"
#include "platform/audio/OfflineSink.h"
#include "platform/audio/VoicePlayerNode.h"
#include "platform/core/Result.h"
#include "platform/core/Scheduler.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vellor {

class VellorAudioEngine : public QObject, private MultiChannelRouter::DeviceTarget {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)

public:
    struct Options {
        // Output devices; PortAudio when empty.
        std::shared_ptr<audio::DeviceProvider> devices;
        // Timers (housekeeping); the real scheduler when null.
        Scheduler* scheduler = nullptr;
        double sampleRate = 44100.0;
    };
    using EffectsFactory = std::function<std::shared_ptr<ChannelEffects>()>;

    static constexpr float kDefaultVolume = 0.8f;
    static constexpr float kMutedVolume = 0.0001f;

    VellorAudioEngine();
    explicit VellorAudioEngine(Options options, QObject* parent = nullptr);
    ~VellorAudioEngine() override;

    // ---- graph building ----
    void enableMasterEffectsProcessor();
    Status registerInstrument(const QString& name, const QString& sampleDirectory, int outputChannel);
    Status registerStem(const QString& name, const QString& stemFileURL, int outputChannel);
    // Moves every stem to `position` seconds and starts them all on one frame.
    void resumePlayback(double position);
    Status enableEffectsProcessor(const QString& name);
    std::shared_ptr<StemPlayer> stemPlayer(const QString& name) const;
    void openEffectsPanel(const QString& name);
    // Forgets every channel, stem player, sampler and effects processor (the
    // master's too) and wires a fresh main mixer to the output; the click,
    // stored volumes and mutes stay. The output keeps running throughout.
    void clearAll();
    void buildEffectsProcessors();
    std::shared_ptr<InstrumentSampler> sampler(const QString& name) const;
    // The click generator's output; it stays in the graph across clearAll().
    void registerClickTrack(std::shared_ptr<audio::Node> clickOutput);
    // Plays `sound` (at the graph's rate) once on the main output,
    // `delaySeconds` from now, scaled by `gain`: the application's own
    // sounds. Their voice stays in the graph across clearAll(). Returns the
    // frame it starts on (none: no sound).
    std::optional<std::int64_t> playOneShot(std::shared_ptr<const audio::AudioBuffer> sound, double delaySeconds, float gain);

    // ---- levels ----
    // The limiter at the end of the main output (on from the start). Tests
    // that read exact sample values of loud renders take it out.
    void setOutputLimited(bool on);
    bool outputLimited() const { return outputLimited_; }
    void setMasterVolume(float volume);
    float masterVolume() const;
    void setVolume(const QString& name, float volume);
    void setMuted(const QString& name, bool muted);
    float getVolume(const QString& name) const;
    bool isMuted(const QString& name) const;

    // ---- effects ----
    void applyEffectsChain(const EffectsChain& chain, const QString& channel, double bpm);
    // Keyed by instrument name ("vocals") and "master".
    const std::map<QString, std::shared_ptr<ChannelEffects>>& effectsProcessors() const { return effectsProcessors_; }
    // The compressor's gain reduction in dB on the channel's processor; none without one.
    std::optional<float> gainReductionDb(const QString& channel) const;
    // How effects processors are made from now on (ChannelEffectsProcessor by default).
    void setEffectsFactory(EffectsFactory factory);
    // The slot a processor sits in, by the same keys (null when none).
    std::shared_ptr<audio::EffectsSlotNode> effectsSlot(const QString& key) const;
    const std::optional<QString>& selectedEffectsChannel() const { return selectedEffectsChannel_; }

    // ---- transport helpers ----
    Status start();
    // Stops the output: a real-time one first fades to silence (waiting at
    // most kStopFadeWaitLimit for it), so a quit mid-song ends without a click.
    void stop();
    static constexpr std::chrono::milliseconds kStopFadeWaitLimit{200};
    // At the end, how long the output's device is given to stop and close
    // (a drained buffer takes a fraction of it): one that has not by then,
    // a sound server that stopped answering, is left to the process's end.
    static constexpr std::chrono::milliseconds kOutputCloseLimit{1000};
    // Waits (at most `limit`) until a running real-time output has rendered
    // the silence that the graph's fade request `request` asked for; returns
    // the frame the fade began on, or none (not real-time, not running, too
    // long, or another request came since).
    std::optional<std::int64_t> awaitSilence(std::uint32_t request, std::chrono::milliseconds limit) const;
    // Makes a changed graph take effect: the output keeps running (graph
    // changes reach it lock-free); one that is not running is started, and
    // its start error is returned. The processors keep their settings.
    // isRunning is left as it is.
    Status restartIfNeeded();
    bool isRunning() const { return isRunning_; }
    // The frame the output plays `offsetSeconds` from now (offline: that
    // far ahead of the render position), but never so near that a stem
    // would miss its first frame (a start now's frame plus the stems'
    // largest pre-roll); none for an offset that is negative or not finite.
    std::optional<audio::AudioTime> getSyncTime(double offsetSeconds) const;
    // Whether the transport runs (a song or a click plays or counts in): the
    // output adjusts its device only while it does not. Not running when unset.
    void setTransportRunning(std::function<bool()> running) { transportRunning_ = std::move(running); }
    // Whether a live set runs: while it does, the output keeps a buffer
    // large enough for what ran dry during the set (audio::AudioSink::setLiveSet),
    // on every device it plays on, also when a device is chosen again: what
    // a device's sink learnt goes to its next sink until the set ends. None
    // runs until told.
    void setLiveSet(bool on);
    // The frame every start "now" of this main-thread turn shares.
    audio::AudioTime startTimeNow() { return {graph_->startFrameNow()}; }

    // ---- output devices ----
    std::vector<AudioOutputDevice> listOutputDevices();
    Result<void, RoutingError> selectOutputDevice(const AudioOutputDevice& device);
    void routeInstrument(const QString& name, int pair);
    MultiChannelRouter& router() { return *router_; }

    // ---- display ----
    // A level the application sets for the master meter; the graph never writes it.
    float outputLevel() const { return outputLevel_; }
    void setOutputLevel(float level) { outputLevel_ = level; }
    // Highest sample of the main mix before the master volume since the last call.
    float takeMainMixPeak() { return mixer_->takePeak(); }

    // ---- the layer underneath ----
    audio::AudioGraph& graph() { return *graph_; }
    // The output's frame clock, for sequencers.
    FrameClockSource& frameClock() { return clock_; }
    audio::AudioSink* sink() const { return sink_.get(); }
    // The uid of the device the output plays on (empty: none).
    const QString& outputDeviceUid() const { return openDeviceUid_; }
    // The sink when it renders offline (tests, benchmarks), else null.
    audio::OfflineSink* offlineSink() const { return dynamic_cast<audio::OfflineSink*>(sink_.get()); }
    // Blocks the device reported late, and blocks a stem had no data for.
    std::uint64_t deviceUnderruns() const { return graph_->stats().deviceUnderruns.load(); }
    std::uint64_t lateReads() const { return graph_->stats().lateReads.load(); }
    // Channel names in the graph, and the output pair each routed one plays on.
    std::vector<QString> channelNames() const;
    std::map<QString, int> activeRoutes() const { return activeRoutes_; }

signals:
    void isRunningChanged();
    void selectedEffectsChannelChanged();
    // A device the router selected could not be opened: the output stays on
    // the device that played before, and the router's selection goes back to
    // it. `reason` is the backend's text (or the error status).
    void outputDeviceFailed(const QString& deviceName, const QString& reason);

private:
    std::shared_ptr<audio::MixerNode> getOrCreateInstrumentMixer(const QString& name);
    std::shared_ptr<ChannelEffects> makeEffects();
    // Makes `last` (the main mix, or the master's effects after it) the limiter's one input.
    void feedOutput(const std::shared_ptr<audio::Node>& last);
    // A new processor from the factory in a new slot, both stored under `key`.
    std::shared_ptr<audio::EffectsSlotNode> addEffectsSlot(const QString& key);
    void setRunning(bool running);
    // A running real-time output fades to silence; returns once it is rendered (or after kStopFadeWaitLimit).
    void fadeOutBeforeStop();
    // The end of the output: the sink is closed on a thread of its own and
    // destroyed; false when its close did not return within
    // kOutputCloseLimit, and the sink has been abandoned (never touched or
    // destroyed again, so a device that comes back later finds it whole).
    bool closeOutput();
    void applyChannelMap();
    void updateRoutes();
    std::optional<int> routedPair(const QString& channel) const;
    int setCurrentDevice(const AudioOutputDevice& device) override;
    int channelsFor(const AudioOutputDevice& device) const;
    void openDefaultOutput();
    void replaceSink(std::unique_ptr<audio::AudioSink> sink, const QString& uid);
    // During a live set, what the sink's device ran dry at, kept for its next sink.
    void keepDriedInSet();
    // Starts the sink; one that fails is logged and replaced by a silent sink.
    Status startSink();
    void onRouterSelection();

    std::unique_ptr<audio::AudioGraph> graph_;
    GraphFrameClock clock_;
    Scheduler& scheduler_;
    std::unique_ptr<audio::AudioSink> sink_;
    QString openDeviceUid_; // the device the sink plays on (empty: none)
    QString lastOpenError_; // the backend's text for the last device that failed to open
    // The router selection the output follows (none: the default output).
    std::optional<AudioOutputDevice> appliedSelection_;

    std::shared_ptr<audio::MixerNode> mixer_;
    // The main output's last stage; its one input is the main mix or the master's effects.
    std::shared_ptr<audio::LimiterNode> limiter_;
    std::shared_ptr<audio::Node> lastStage_; // the main mix or the master's effects
    bool outputLimited_ = true;
    std::map<QString, std::shared_ptr<audio::MixerNode>> instrumentMixers_;
    std::map<QString, std::shared_ptr<InstrumentSampler>> samplers_;
    std::map<QString, std::shared_ptr<StemPlayer>> stemPlayers_;
    std::map<QString, std::shared_ptr<ChannelEffects>> effectsProcessors_;
    std::map<QString, std::shared_ptr<audio::EffectsSlotNode>> effectsSlots_;
    bool isRunning_ = false;
    float outputLevel_ = 0.0f;
    std::shared_ptr<audio::Node> clickMixer_;
    std::shared_ptr<audio::VoicePlayerNode> oneShot_;
    std::unique_ptr<MultiChannelRouter> router_;
    std::optional<QString> selectedEffectsChannel_;
    std::map<QString, float> storedVolumes_;
    std::set<QString> mutedChannels_;

    EffectsFactory effectsFactory_;
    std::map<QString, int> activeRoutes_;
    bool applyingSelection_ = false;
    Scheduler::TaskId housekeeping_ = 0;
    std::function<bool()> transportRunning_;
    bool liveSet_ = false;
    // What ran dry during the set running, by device uid: the largest buffer,
    // kept from each sink that went (driedInSet()).
    std::map<QString, double> driedInSet_;
};

} // namespace vellor
