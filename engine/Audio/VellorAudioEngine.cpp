/*
 * Builds a song's audio graph and keeps it playing on an output device. Stems and samplers feed
 * one mixer per instrument, these feed the main mixer, and from there the sound passes an optional
 * master effects slot and an optional limiter on its way out. Graph edits that belong together sit
 * in one Batch, so the audio thread gets them as a single change. The output is a sink that can be
 * swapped while the graph stays. Router signals lead to a new sink or to updateRoutes(), which
 * works out afresh which channels leave the mix for outputs of their own.
 */
#include "engine/Audio/VellorAudioEngine.h"

#include "engine/Audio/ChannelEffectsProcessor.h"

#include "platform/audio/PortAudio.h"
#include "platform/audio/SilentSink.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace vellor {

namespace {

constexpr const char* kTag = "VellorAudioEngine";
// Most channels a multi-channel device is opened with.
constexpr int kMaxDeviceChannels = 64;

// Gives the key under which a stem's effects are stored: "bass_stem" becomes "bass", and "drums"
// stays "drums".
QString withoutStem(QString name) { return name.remove(QStringLiteral("_stem")); }

// "bass_stem" and "bass_midi" belong to the instrument "bass".
QString instrumentOf(const QString& channel) {
    // Both suffixes are five characters long, so one cut serves them: "bass_midi" has 9 characters
    // and keeps the first 4. A suffix of another length would need a cut of its own.
    for (const auto* suffix : {"_stem", "_midi"})
        if (channel.endsWith(QLatin1String(suffix))) return channel.left(channel.size() - 5);
    return channel;
}

} // namespace

VellorAudioEngine::VellorAudioEngine() : VellorAudioEngine(Options{}) {}

// No output is opened here: sink_ stays empty until start(), restartIfNeeded() or a device choice
// fills it. clock_ is built on *graph_, and members are initialised in the order of their
// declaration, so graph_ has to be declared before clock_.
VellorAudioEngine::VellorAudioEngine(Options options, QObject* parent)
    : QObject(parent), graph_(std::make_unique<audio::AudioGraph>(options.sampleRate)), clock_(*graph_),
      scheduler_(options.scheduler ? *options.scheduler : realScheduler()),
      effectsFactory_([] { return std::make_shared<ChannelEffectsProcessor>(); }) {
    mixer_ = std::make_shared<audio::MixerNode>(*graph_, 1.0f);
    mixer_->setMetering(true);
    clickMixer_ = std::make_shared<audio::MixerNode>(*graph_, 1.0f);
    oneShot_ = std::make_shared<audio::VoicePlayerNode>(*graph_, 4);
    mixer_->addInput(oneShot_);
    auto devices = options.devices ? options.devices : std::make_shared<audio::PortAudioDevices>();
    router_ = std::make_unique<MultiChannelRouter>(std::move(devices));
    limiter_ = std::make_shared<audio::LimiterNode>(*graph_);
    // Has to come after limiter_ is made, because feedOutput() reads the limiter's inputs even
    // when the limiter is switched off.
    feedOutput(mixer_);

    connect(router_.get(), &MultiChannelRouter::routingMapChanged, this, [this] { updateRoutes(); });
    connect(router_.get(), &MultiChannelRouter::selectedDeviceChanged, this, [this] { onRouterSelection(); });
    // Frees what the audio thread has let go of while nothing else touches
    // the graph, and lets the output look after its device.
    housekeeping_ = scheduler_.every(
        std::chrono::milliseconds(250),
        [this] {
            graph_->collectGarbage();
            // transportRunning_ may be unset; the sink is then told that the transport is not
            // running.
            if (sink_) sink_->maintain(transportRunning_ && transportRunning_());
        },
        this);
}

VellorAudioEngine::~VellorAudioEngine() {
    // Cancelled before the teardown, so that no housekeeping tick works on a sink or graph that is
    // being taken apart.
    scheduler_.cancel(housekeeping_);
    fadeOutBeforeStop(); // a quit mid-song ends on silence, not on a cut
    const bool closed = closeOutput();
    // Players, samplers and processors go before the graph they live in.
    oneShot_.reset();
    stemPlayers_.clear();
    samplers_.clear();
    effectsProcessors_.clear();
    effectsSlots_.clear();
    instrumentMixers_.clear();
    // An output left open may still render the graph, and the graph holds
    // what it renders: both stay, to the process's end.
    if (!closed) (void)graph_.release();
}

// Closes the sink on a helper thread, so a device that hangs holds the caller up for no longer
// than kOutputCloseLimit. Returns true when there was nothing to close or the close has finished.
// After false the sink is still alive and may still read the graph, so the caller must not free
// the graph.
bool VellorAudioEngine::closeOutput() {
    if (!sink_) return true;
    // The closing thread and this one share it; whichever goes last frees it.
    struct Closing {
        std::mutex mutex;
        std::condition_variable done;
        bool closed = false;
    };
    auto closing = std::make_shared<Closing>();
    audio::AudioSink* sink = sink_.get();
    // Read before the helper starts, because after a timeout the sink may still be inside close()
    // on the other thread.
    const QString name = sink->name();
    std::thread closer;
    try {
        // Captures the shared state by value and a plain sink pointer, but not the engine: after a
        // timeout this thread can outlive it.
        closer = std::thread([closing, sink] {
            sink->close();
            // The flag changes under the mutex the waiter holds while testing it, so the
            // notification cannot slip in between its test and its sleep.
            const std::lock_guard<std::mutex> lock(closing->mutex);
            closing->closed = true;
            closing->done.notify_all();
        });
    } catch (const std::system_error&) {
        // No thread to be had: closed here, as long as it takes.
        sink->close();
        sink_.reset();
        return true;
    }
    bool closed = false;
    {
        std::unique_lock<std::mutex> lock(closing->mutex);
        // The predicate covers a close that finished before the wait began as well as spurious
        // wake-ups. The result is false only if the flag is still unset at the limit.
        closed = closing->done.wait_for(lock, kOutputCloseLimit, [&] { return closing->closed; });
    }
    if (closed) {
        // The helper has nothing left to do but unlock and return, so this join is short. It comes
        // before the reset because the helper was using the sink.
        closer.join();
        sink_.reset();
        return true;
    }
    // A join would wait for the hanging close, and destroying a std::thread that is still joinable
    // ends the process. The sink is released below instead of reset, since the detached thread
    // still works on it.
    closer.detach();
    log(kTag, QStringLiteral("⚠️ The output %1 did not stop within %2 ms: left open to the end of the process")
                  .arg(name)
                  .arg(kOutputCloseLimit.count()));
    (void)sink_.release();
    return false;
}

// ---------------------------------------------------------------- building

std::shared_ptr<audio::MixerNode> VellorAudioEngine::getOrCreateInstrumentMixer(const QString& name) {
    if (auto it = instrumentMixers_.find(name); it != instrumentMixers_.end()) return it->second;
    auto m = std::make_shared<audio::MixerNode>(*graph_, 1.0f);
    instrumentMixers_[name] = m;
    mixer_->addInput(m);
    // The router may already hold a pair for this name, and the route can take effect only now
    // that there is a node to send.
    updateRoutes();
    return m;
}

// Makes `last` the end of the chain, either directly or through the limiter, and remembers it so
// that setOutputLimited() can rewire later without knowing whether it is the main mixer or the
// master effects slot.
void VellorAudioEngine::feedOutput(const std::shared_ptr<audio::Node>& last) {
    audio::AudioGraph::Batch batch(*graph_);
    lastStage_ = last;
    // The list is put in a local of its own because removeInput() changes the inputs being walked.
    // Old inputs have to go even when the limiter is off: one left behind would sound beside the
    // new stage once the limiter is switched on.
    const auto before = limiter_->inputs();
    for (const auto& in : before) limiter_->removeInput(in.get());
    if (outputLimited_) {
        limiter_->addInput(last);
        graph_->setOutputNode(limiter_);
    } else {
        graph_->setOutputNode(last);
    }
}

void VellorAudioEngine::setOutputLimited(bool on) {
    if (on == outputLimited_) return;
    outputLimited_ = on;
    feedOutput(lastStage_);
}

std::shared_ptr<ChannelEffects> VellorAudioEngine::makeEffects() {
    auto e = effectsFactory_ ? effectsFactory_() : nullptr;
    // A missing factory and a factory that returns null both end in a pass-through, so callers can
    // use the processor without a null check.
    return e ? e : std::make_shared<PassThroughEffects>();
}

// Applies to processors made from now on; those already in their slots stay as they are.
void VellorAudioEngine::setEffectsFactory(EffectsFactory factory) { effectsFactory_ = std::move(factory); }

std::shared_ptr<audio::EffectsSlotNode> VellorAudioEngine::effectsSlot(const QString& key) const {
    auto it = effectsSlots_.find(key);
    return it == effectsSlots_.end() ? nullptr : it->second;
}

// The file is opened before the graph is touched, so a stem that cannot be read leaves neither a
// mixer nor a map entry behind. The channel argument is ignored: which output a stem reaches is
// decided by the router.
Status VellorAudioEngine::registerStem(const QString& name, const QString& stemFileURL, int /*outputChannel*/) {
    auto player = StemPlayer::create(*graph_, name, stemFileURL);
    if (!player) return fail(player.error());
    {
        audio::AudioGraph::Batch batch(*graph_);
        getOrCreateInstrumentMixer(name)->addInput((*player)->outputNode());
    }
    stemPlayers_[name] = *player;
    log(kTag, QStringLiteral("Registered stem: %1 (%2s)").arg(name, fmt::qdecimal((*player)->duration())));
    return {};
}

// Samples are loaded first for the same reason as in registerStem(). A sampler and a stem
// registered under one name share that name's mixer, and so its volume, mute and route.
Status VellorAudioEngine::registerInstrument(const QString& name, const QString& sampleDirectory, int /*outputChannel*/) {
    auto sampler = std::make_shared<InstrumentSampler>(*graph_, name);
    if (auto s = sampler->loadSamples(sampleDirectory); !s) return s;
    {
        audio::AudioGraph::Batch batch(*graph_);
        getOrCreateInstrumentMixer(name)->addInput(sampler->outputNode());
    }
    samplers_[name] = sampler;
    log(kTag, QStringLiteral("Registered MIDI instrument: ") + name);
    return {};
}

void VellorAudioEngine::registerClickTrack(std::shared_ptr<audio::Node> clickOutput) {
    if (!clickOutput) return;
    audio::AudioGraph::Batch batch(*graph_);
    // Kept as a member because clearAll() attaches it to each new main mixer: the click track
    // outlives a song, while the instrument channels do not.
    clickMixer_ = std::move(clickOutput);
    mixer_->addInput(clickMixer_);
    updateRoutes();
    log(kTag, "Registered click track output");
}

std::optional<std::int64_t> VellorAudioEngine::playOneShot(std::shared_ptr<const audio::AudioBuffer> sound,
                                                          double delaySeconds, float gain) {
    if (!sound) return std::nullopt;
    // A negative delay counts as none. At a sample rate of 48000, a delay of 0.5 seconds puts the
    // start 24000 frames after the shared start frame.
    const auto start = graph_->startFrameNow() + std::llround(std::max(0.0, delaySeconds) * graph_->sampleRate());
    oneShot_->play(std::move(sound), start, gain);
    return start;
}

// Stores the processor and its slot under the same key, but connects neither end. The caller has
// to give the slot its input and pass its output on, or it stays outside the signal path.
std::shared_ptr<audio::EffectsSlotNode> VellorAudioEngine::addEffectsSlot(const QString& key) {
    auto effects = makeEffects();
    auto slot = std::make_shared<audio::EffectsSlotNode>(*graph_);
    slot->setProcessor(effects);
    effectsProcessors_[key] = std::move(effects);
    effectsSlots_[key] = slot;
    return slot;
}

void VellorAudioEngine::buildEffectsProcessors() {
    {
        audio::AudioGraph::Batch batch(*graph_);
        for (const auto& [name, player] : stemPlayers_) {
            const QString key = withoutStem(name);
            // A key that already has a processor is left alone, so a repeated call adds only what
            // is missing and keeps the settings of the others.
            if (effectsProcessors_.count(key)) continue;
            auto slot = addEffectsSlot(key);
            const auto& effects = effectsProcessors_[key];
            auto channel = getOrCreateInstrumentMixer(name);
            // Moves the stem from feeding the channel directly to feeding it through the slot. The
            // new path and the removal of the old one belong in the same batch; apart, the stem
            // could be heard twice or drop out for a moment.
            channel->addInput(slot);
            slot->addInput(player->outputNode());
            channel->removeInput(player->outputNode().get());
            // A processor that delays its output has the stem fed that much earlier.
            std::weak_ptr<audio::FilePlayerNode> node = player->node();
            // The listener holds a weak reference, so a processor that outlives its stem does not
            // keep the file node alive, and a late call finds nothing to change.
            effects->setLatencyListener([node](int frames) {
                if (auto n = node.lock()) n->setPreRollFrames(frames);
            });
            // Sets the latency as it stands now, without relying on the listener having been
            // called already.
            player->node()->setPreRollFrames(effects->latencyFrames());
        }
    }
    // The number is that of the processors held, so it includes earlier ones and the master's if
    // it exists.
    log(kTag, QStringLiteral("✅ Built %1 effects processors").arg(effectsProcessors_.size()));
}

void VellorAudioEngine::enableMasterEffectsProcessor() {
    // Only one master slot may exist: it takes the whole main mix, and the map has a single entry
    // for it.
    if (effectsProcessors_.count(QStringLiteral("master"))) return;
    auto slot = addEffectsSlot(QStringLiteral("master"));
    {
        // The slot gets its input and becomes the last stage in one change, so the output does not
        // switch to a slot that has nothing to play yet.
        audio::AudioGraph::Batch batch(*graph_);
        slot->addInput(mixer_);
        feedOutput(slot);
    }
    log(kTag, "✅ Master effects processor enabled");
}

Status VellorAudioEngine::enableEffectsProcessor(const QString& name) {
    log(kTag, QStringLiteral("✅ Effects processor ready for ") + name);
    return {};
}

void VellorAudioEngine::clearAll() {
    // The output keeps running: the emptied graph reaches the audio thread as
    // one change, so a song load neither stops the device nor leaves a gap.
    for (const auto& [name, player] : stemPlayers_) player->stop();
    {
        audio::AudioGraph::Batch batch(*graph_);
        stemPlayers_.clear();
        samplers_.clear();
        instrumentMixers_.clear();
        effectsProcessors_.clear();
        effectsSlots_.clear();
        // A new mixer instead of an emptied one: the old channels go with the old mixer, and so
        // does a master slot that was fed by it. The click track and the one-shot voice are the
        // two inputs carried over.
        mixer_ = std::make_shared<audio::MixerNode>(*graph_, 1.0f);
        mixer_->setMetering(true);
        mixer_->addInput(clickMixer_);
        mixer_->addInput(oneShot_);
        // Also points lastStage_ at the new mixer and takes the old stage out of the limiter,
        // which would otherwise keep the previous song's chain attached.
        feedOutput(mixer_);
        updateRoutes();
    }
    // Runs after the batch has ended, so the change has been handed over before the old nodes are
    // looked at.
    graph_->collectGarbage();
    log(kTag, "🧹 Cleared all instruments");
}

// ---------------------------------------------------------------- lookups

std::shared_ptr<StemPlayer> VellorAudioEngine::stemPlayer(const QString& name) const {
    auto it = stemPlayers_.find(name);
    return it == stemPlayers_.end() ? nullptr : it->second;
}

std::shared_ptr<InstrumentSampler> VellorAudioEngine::sampler(const QString& name) const {
    auto it = samplers_.find(name);
    return it == samplers_.end() ? nullptr : it->second;
}

void VellorAudioEngine::openEffectsPanel(const QString& name) {
    selectedEffectsChannel_ = name;
    emit selectedEffectsChannelChanged();
    log("AppState", QStringLiteral("🎛️ openEffectsPanel for ") + name);
}

std::vector<QString> VellorAudioEngine::channelNames() const {
    std::vector<QString> names;
    for (const auto& [name, m] : instrumentMixers_) names.push_back(name);
    return names;
}

// ---------------------------------------------------------------- levels

void VellorAudioEngine::setMasterVolume(float volume) { mixer_->setVolume(volume); }

float VellorAudioEngine::masterVolume() const { return mixer_->volume(); }

// The value is stored even while the channel is muted, but its mixer is left at kMutedVolume.
// Setting 0.5 on a muted channel is therefore not heard until setMuted() lifts the mute and reads
// the 0.5 back through getVolume().
void VellorAudioEngine::setVolume(const QString& name, float volume) {
    storedVolumes_[name] = volume;
    if (mutedChannels_.count(name)) return;
    if (auto it = instrumentMixers_.find(name); it != instrumentMixers_.end()) it->second->setVolume(volume);
}

void VellorAudioEngine::setMuted(const QString& name, bool muted) {
    auto it = instrumentMixers_.find(name);
    if (muted) {
        mutedChannels_.insert(name);
        if (it != instrumentMixers_.end()) it->second->setVolume(kMutedVolume);
    } else {
        mutedChannels_.erase(name);
        if (it != instrumentMixers_.end()) it->second->setVolume(getVolume(name));
    }
}

float VellorAudioEngine::getVolume(const QString& name) const {
    auto it = storedVolumes_.find(name);
    return it == storedVolumes_.end() ? kDefaultVolume : it->second;
}

bool VellorAudioEngine::isMuted(const QString& name) const { return mutedChannels_.count(name) != 0; }

// ---------------------------------------------------------------- effects

std::optional<float> VellorAudioEngine::gainReductionDb(const QString& channel) const {
    // Looks up the stored key as given: "bass" can find a processor, while "bass_stem" cannot,
    // because the keys were stripped of that suffix when they were made.
    const auto it = effectsProcessors_.find(channel);
    if (it == effectsProcessors_.end() || !it->second) return std::nullopt;
    return it->second->compressorGainReductionDb();
}

void VellorAudioEngine::applyEffectsChain(const EffectsChain& chain, const QString& channel, double bpm) {
    const QString key = withoutStem(channel);
    auto it = effectsProcessors_.find(key);
    // A new song's graph has no master processor yet: its saved chain puts
    // one after the main mix, as opening the master panel would.
    if (it == effectsProcessors_.end() && key == QLatin1String("master")) {
        enableMasterEffectsProcessor();
        it = effectsProcessors_.find(key);
    }
    // Apart from the master, a channel gets no processor on demand here; its chain is dropped with
    // a log line, so buildEffectsProcessors() has to come first.
    if (it == effectsProcessors_.end()) {
        log(kTag, QStringLiteral("No effects processor for channel: ") + key);
        return;
    }
    it->second->apply(chain, bpm);
    log(kTag, QStringLiteral("🎛️ Applied effects chain for: ") + key);
}

// ---------------------------------------------------------------- start and stop

void VellorAudioEngine::setRunning(bool running) {
    if (isRunning_ == running) return;
    // Set before the signal, so a slot that reads the state sees the new value.
    isRunning_ = running;
    emit isRunningChanged();
}

// Outputs of 1, 2, 3, 8 and 100 channels are opened with 1, 2, 2, 8 and 64.
int VellorAudioEngine::channelsFor(const AudioOutputDevice& device) const {
    // Stereo unless the device counts as multi-channel: then every output
    // (within reason), so routed channels can reach theirs.
    if (device.outputChannelCount > 3) return std::min(device.outputChannelCount, kMaxDeviceChannels);
    return std::min(device.outputChannelCount, 2);
}

// Leaves a sink in place whatever happens: the system's default device, else the first one listed,
// else a silent sink. start() and restartIfNeeded() rely on this when they use sink_ right
// afterwards.
void VellorAudioEngine::openDefaultOutput() {
    auto& provider = router_->provider();
    std::optional<QString> uid = provider.defaultOutputUid();
    int channels = 2;
    if (!uid && !router_->availableDevices().empty()) uid = router_->availableDevices().front().uid;
    // The default output is opened with two channels at most, even on a larger device. A mono
    // device gets 1, and a uid that is not in the list keeps the 2 set above.
    for (const auto& d : router_->availableDevices())
        if (uid && d.uid == *uid) channels = std::min(d.outputChannelCount, 2);
    QString reason = QStringLiteral("none found");
    if (uid) {
        auto sink = provider.openSink(*uid, channels, graph_->sampleRate());
        if (sink) {
            replaceSink(std::move(*sink), *uid);
            return;
        }
        reason = sink.error().message;
    }
    log(kTag, QStringLiteral("⚠️ No output device (%1): playing silently").arg(reason));
    // The empty uid marks that no device is open. It keeps keepDriedInSet() from filing a value
    // under a device, and updateRoutes() from matching one.
    replaceSink(std::make_unique<audio::SilentSink>(), {});
}

// Files the sink's reading under its device, keeping the highest of the live set: 0.02 followed by
// 0.01 stays 0.02. It has to run while sink_ and openDeviceUid_ still belong together, so before
// either is replaced.
void VellorAudioEngine::keepDriedInSet() {
    if (!liveSet_ || !sink_ || openDeviceUid_.isEmpty()) return;
    if (const auto dried = sink_->driedInSet()) {
        double& kept = driedInSet_[openDeviceUid_];
        kept = std::max(kept, *dried);
    }
}

// Needs a non-null sink. The order matters: the running state is read before the old sink is
// stopped, and its reading is kept before it is destroyed by the assignment. The new sink starts
// only if the old one was running.
void VellorAudioEngine::replaceSink(std::unique_ptr<audio::AudioSink> sink, const QString& uid) {
    const bool wasRunning = sink_ && sink_->isRunning();
    if (sink_) sink_->stop();
    keepDriedInSet();
    sink_ = std::move(sink);
    const auto kept = driedInSet_.find(uid);
    // A device that comes back within the same live set gets the value kept from its earlier turn;
    // a device new to the set gets none.
    sink_->setLiveSet(liveSet_, kept != driedInSet_.end() ? std::optional<double>(kept->second) : std::nullopt);
    openDeviceUid_ = uid;
    // A device that will not start has been swapped for silent pacing already;
    // what is left is a sink that cannot run at all.
    if (wasRunning)
        if (const auto started = startSink(); !started)
            log(kTag, QStringLiteral("❌ Output stopped after the device change: ") + started.error());
    // Last, because the routes depend on the uid and the channel count of the sink now in place,
    // which startSink() may have changed once more.
    updateRoutes();
}

void VellorAudioEngine::setLiveSet(bool on) {
    // Without this return, a repeated call during a live set would wipe the values gathered so
    // far.
    if (on == liveSet_) return;
    liveSet_ = on;
    // A set's end forgets what it learnt; a new set starts with nothing.
    driedInSet_.clear();
    if (sink_) sink_->setLiveSet(on, std::nullopt);
}

// Needs sink_ to be set. A device that will not start is replaced by the silent sink, so an error
// returned from here means that the silent sink failed too.
Status VellorAudioEngine::startSink() {
    auto started = sink_->start(*graph_);
    if (started) return started;
    log(kTag, QStringLiteral("⚠️ Output device failed to start (%1): playing silently").arg(started.error()));
    keepDriedInSet();
    sink_ = std::make_unique<audio::SilentSink>();
    // With no device open, the routes that were meant for it are dropped by the call below.
    openDeviceUid_.clear();
    updateRoutes();
    return sink_->start(*graph_);
}

Status VellorAudioEngine::start() {
    if (!sink_) {
        const auto& selected = router_->selectedDevice();
        // No selection and a selection that will not open both end at the default output. A sink
        // kept from before stop() skips this block and is started again as it is.
        if (!selected || setCurrentDevice(*selected) != 0) {
            if (selected) log(kTag, QStringLiteral("⚠️ Could not open %1: using the default output").arg(selected->name));
            openDefaultOutput();
        }
    }
    if (auto s = startSink(); !s) return s;
    setRunning(true);
    log(kTag, "Engine started");
    return {};
}

std::optional<std::int64_t> VellorAudioEngine::awaitSilence(std::uint32_t request, std::chrono::milliseconds limit) const {
    // An output that is not running, or not in real time, is not waited for at all.
    if (!sink_ || !sink_->isRunning() || !sink_->isRealTime()) return std::nullopt;
    // A few blocks at most; an output that stopped rendering is not waited for.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        const auto silent = graph_->outputSilentFrom(request);
        // The silence must have been rendered, not just scheduled. What is returned is the frame
        // where the fade began: silence from frame 10000 with a fade of 480 frames gives 9520.
        if (silent && graph_->renderedFrames() >= *silent) return *silent - graph_->fadeFrames();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

void VellorAudioEngine::fadeOutBeforeStop() {
    if (!sink_ || !sink_->isRunning() || !sink_->isRealTime()) return;
    // One deadline for both waits: the time awaitSilence() uses is no longer available for the
    // device to play out its buffer.
    const auto until = std::chrono::steady_clock::now() + kStopFadeWaitLimit;
    const auto began = awaitSilence(graph_->fadeOutNow(), kStopFadeWaitLimit);
    if (!began) return;
    // Rendered is not yet heard: the device still holds what it was given,
    // and stopped, may drop it. The silence is waited for as it leaves.
    const auto heard = graph_->playTimeNanoseconds(*began + graph_->fadeFrames());
    // The frame asked for is the fade's start plus its length, which is where the silence begins.
    // If the graph cannot give a time for it, there is no further wait.
    while (heard && audio::AudioGraph::monotonicNow() < *heard && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The fade comes first because it needs an output that still renders. The sink is stopped but
// kept, so start() goes on with the same device.
void VellorAudioEngine::stop() {
    fadeOutBeforeStop();
    for (const auto& [name, player] : stemPlayers_) player->stop();
    if (sink_) sink_->stop();
    // Started again, the output sounds from its first block.
    graph_->openOutput(graph_->renderedFrames());
    setRunning(false);
    log(kTag, "Engine stopped");
}

Status VellorAudioEngine::restartIfNeeded() {
    // Graph changes reach the audio thread as they are made, so a running
    // output plays on untouched: no stream restart, no gap, no device reopen.
    // Only an output that is not running is started.
    if (!sink_) openDefaultOutput();
    if (!sink_->isRunning())
        if (auto s = sink_->start(*graph_); !s) return s;
    log(kTag, "Engine restarted with updated node graph");
    return {};
}

void VellorAudioEngine::resumePlayback(double position) {
    // One frame for every stem, so they stay sample-aligned.
    const audio::AudioTime at{graph_->startFrameNow()};
    for (const auto& [name, player] : stemPlayers_) player->play(position > 0 ? position : 0.0, at);
    log(kTag, QStringLiteral("▶️ Resumed playback at %1s").arg(fmt::qdecimal(position)));
}

std::optional<audio::AudioTime> VellorAudioEngine::getSyncTime(double offsetSeconds) const {
    // A real-time output plays the frame that many seconds from now: what
    // it holds in its buffer counts towards them.
    int preRoll = 0;
    // The stems start on one common frame, so the one with the longest pre-roll sets the lead for
    // the rest: pre-rolls of 0, 256 and 512 frames ask for 512.
    for (const auto& [name, player] : stemPlayers_)
        if (player->node()) preRoll = std::max(preRoll, player->node()->preRollFrames());
    if (const auto heard = graph_->frameHeardAfter(offsetSeconds, preRoll)) return audio::AudioTime{*heard};
    // Used when the graph cannot tell when a frame will be heard. If it has no frame to offer here
    // either, the caller gets none.
    const auto frame = graph_->frameAfter(offsetSeconds);
    if (!frame) return std::nullopt;
    return audio::AudioTime{*frame};
}

// ---------------------------------------------------------------- output devices

std::vector<AudioOutputDevice> VellorAudioEngine::listOutputDevices() {
    router_->refreshDevices();
    return router_->availableDevices();
}

// Opens the new sink before the current one is touched, so a failure leaves the present output
// playing. Returns 0 on success; an error whose own status is 0 is reported as -1, since 0 would
// read as success.
int VellorAudioEngine::setCurrentDevice(const AudioOutputDevice& device) {
    auto sink = router_->provider().openSink(device.uid, channelsFor(device), graph_->sampleRate());
    if (!sink) {
        lastOpenError_ = sink.error().message;
        return sink.error().status != 0 ? sink.error().status : -1;
    }
    replaceSink(std::move(*sink), device.uid);
    return 0;
}

void VellorAudioEngine::onRouterSelection() {
    // Set while this class itself changes the router's selection. Without it, the signal from
    // selectOutputDevice() would open the device here as well, and the one from restoreSelection()
    // would start another attempt from inside this one.
    if (applyingSelection_) return;
    // The routing screen selected a device: play on it.
    lastOpenError_.clear();
    if (auto r = router_->applyDeviceToEngine(*this); !r) {
        log(kTag, QStringLiteral("❌ ") + r.error().description());
        // Nothing changed in the output, so the router shows what still plays.
        const QString failed = router_->selectedDevice() ? router_->selectedDevice()->name : QString();
        // lastOpenError_ was cleared before the attempt, so text found here comes from this
        // attempt's failed open and is more exact than the routing error.
        const QString reason = lastOpenError_.isEmpty() ? r.error().description() : lastOpenError_;
        applyingSelection_ = true;
        router_->restoreSelection(appliedSelection_);
        applyingSelection_ = false;
        updateRoutes();
        emit outputDeviceFailed(failed, reason);
        return;
    }
    // Updated only after success, so it names the choice to go back to when a later one fails.
    appliedSelection_ = router_->selectedDevice();
    updateRoutes();
}

Result<void, RoutingError> VellorAudioEngine::selectOutputDevice(const AudioOutputDevice& device) {
    applyingSelection_ = true;
    router_->selectDevice(device);
    applyingSelection_ = false;
    if (auto r = router_->applyDeviceToEngine(*this); !r) {
        updateRoutes();
        return r;
    }
    if (router_->isMultiChannelEnabled()) {
        QStringList names;
        for (const auto& [name, m] : instrumentMixers_) names << name;
        // Sorted so that the same set of channels is offered to the router in the same order,
        // whatever order the map yields.
        names.sort();
        router_->autoRoute(names);
    }
    appliedSelection_ = device;
    log(kTag, QStringLiteral("Output device set to: ") + device.name);
    return {};
}

void VellorAudioEngine::routeInstrument(const QString& name, int pair) {
    router_->routeInstrument(name, pair);
    if (router_->selectedDevice() && router_->selectedDevice()->outputChannelCount > 2) applyChannelMap();
    log(kTag, QStringLiteral("Routed %1 to output pair %2").arg(name).arg(pair));
}

// A route set for the exact channel name wins; without one, "bass_stem" and "bass_midi" both
// follow the route of "bass".
std::optional<int> VellorAudioEngine::routedPair(const QString& channel) const {
    if (auto p = router_->outputPair(channel)) return p;
    return router_->outputPair(instrumentOf(channel));
}

void VellorAudioEngine::updateRoutes() {
    std::vector<audio::AudioGraph::Route> routes;
    std::map<QString, int> active;
    const auto& device = router_->selectedDevice();
    // Routes apply on the selected multi-channel device once it is the one playing.
    if (device && router_->isMultiChannelEnabled() && sink_ && openDeviceUid_ == device->uid) {
        // Bounded by what the sink was opened with, not just by what the device has: 8 open
        // channels allow 4 pairs at most, so routes can use pairs 1 to 3. A sink opened in stereo
        // leaves one pair, and so no routes.
        const int pairs = std::min(device->stereoOutputPairs(), sink_->channelCount() / 2);
        auto consider = [&](const QString& name, const std::shared_ptr<audio::Node>& node) {
            const auto pair = routedPair(name);
            // Pair 0 is the main mix's: a channel routed there stays in the mix.
            if (!pair || *pair < 1 || *pair >= pairs) return;
            routes.push_back({node, *pair});
            active[name] = *pair;
        };
        for (const auto& [name, m] : instrumentMixers_) consider(name, m);
        if (clickMixer_) consider(QStringLiteral("click"), clickMixer_);
    }
    if (active == activeRoutes_ && routes.size() == graph_->routes().size()) {
        // Equal names and pairs are not enough to stop here: after clearAll() the same channel has
        // a new mixer, so the nodes are compared too. When nothing differs, the graph is left
        // alone.
        bool same = true;
        for (std::size_t i = 0; i < routes.size() && same; ++i)
            same = routes[i].node == graph_->routes()[i].node && routes[i].pair == graph_->routes()[i].pair;
        if (same) return;
    }
    activeRoutes_ = std::move(active);
    // An empty list is handed over as well; that is how earlier routes are withdrawn when the
    // device no longer matches.
    graph_->setRoutes(std::move(routes));
}

// Works the map out from activeRoutes_ and writes it to the log; the graph gets its routes from
// updateRoutes().
void VellorAudioEngine::applyChannelMap() {
    const auto& device = router_->selectedDevice();
    if (!router_->isMultiChannelEnabled() || !device) return;
    // Outputs 1-2 carry the main mix, each pair in use a routed channel; the rest are silent.
    const int n = device->outputChannelCount;
    std::vector<int> map(static_cast<std::size_t>(n), -1);
    if (n >= 2) map[0] = 0, map[1] = 1;
    // Pair p covers the outputs 2p and 2p + 1, counted from 0. With 6 outputs and one channel on
    // pair 2, the map reads 0, 1, -1, -1, 4, 5. The check against n keeps a pair beyond the
    // device's outputs from writing past the end.
    for (const auto& [name, pair] : activeRoutes_)
        for (int c = 2 * pair; c < 2 * pair + 2 && c < n; ++c) map[static_cast<std::size_t>(c)] = c;
    QStringList parts;
    for (int v : map) parts << QString::number(v);
    log(kTag, QStringLiteral("Channel map applied: [%1]").arg(parts.join(QStringLiteral(", "))));
}

} // namespace vellor
