#include "engine/Transport/VellorEngine.h"

#include "engine/MIDI/MidiPart.h"
#include "engine/Models/ValueRanges.h"
#include "platform/audio/AudioFile.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Numeric.h"
#include "platform/core/SafeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vellor {

namespace {

constexpr const char* kTag = "VellorEngine";
// The least time between two statuses to the controllers.
constexpr std::chrono::milliseconds kStatusSpacing{30};

// Why a song a controller asked for did not load, as the controller is told.
QString couldNotLoad(const Song& song, const QString& why) {
    return QStringLiteral("Could not load '%1': %2").arg(oneLine(QString::fromStdString(song.title)), why);
}

QString stemChannel(const QString& name) { return name + QStringLiteral("_stem"); }
QString midiChannel(const QString& name) { return name + QStringLiteral("_midi"); }
QString percent(float level) { return QString::fromStdString(fmt::whole(static_cast<double>(level) * 100.0)) + u'%'; }

} // namespace

VellorEngine::VellorEngine(std::optional<QString> songsDirectory, quint16 controlPort, VellorAudioEngine::Options audio,
                           QObject* parent)
    : QObject(parent), audioEngine_(std::make_unique<VellorAudioEngine>(audio)),
      scheduler_(audio.scheduler ? *audio.scheduler : realScheduler()),
      songManager_(std::make_unique<SongManager>(std::move(songsDirectory))),
      clickSync_(std::make_unique<ClickSync>(kDefaultTempo, 4, scheduler_)),
      clickTrack_(std::make_unique<ClickTrackGenerator>(audioEngine_->graph(), scheduler_)),
      controlServer_(std::make_unique<ControlServer>(controlPort)),
      statusPacer_(kStatusSpacing, [this] { controlServer_->broadcast(status()); }), levelLog_(kTag) {
    setupControlServer();
    setupClickTrack();
    connect(audioEngine_.get(), &VellorAudioEngine::outputDeviceFailed, this, &VellorEngine::outputDeviceFailed);
    // The loaded song's trim is the library's.
    connect(songManager_.get(), &SongManager::trimChanged, this, [this](const std::string& id) {
        const auto& song = songManager_->currentSong();
        if (!clickOnly_ && song && song->id == id) setTrim(songManager_->trimOf(id));
    });
    // Paused or stopped, nothing is due to sound: the output may reopen its device.
    audioEngine_->setTransportRunning([this] { return isRunning(); });
}

VellorEngine::~VellorEngine() {
    audioEngine_->setTransportRunning({});
    flushEffectsSave(); // an edit still waiting is written, not lost
    stopPositionTicks();
    dropBeatAnnouncements();
    for (auto& [name, seq] : sequencers_) seq->stop();
    sequencers_.clear();
}

void VellorEngine::setupControlServer() {
    QPointer<VellorEngine> self(this);
    // A new controller is greeted with the status, and every other one hears
    // it again (paced like any status, so a burst of connections is one send).
    controlServer_->onControllerConnected = [self] {
        if (self) self->broadcastStatus();
    };
    controlServer_->onCommand = [self](const ControlCommand& command) {
        if (self) handleRemoteCommand(*self, command);
    };
}

void VellorEngine::setupClickTrack() {
    // The generator belongs to the engine, so the callbacks cannot outlive it.
    clickTrack_->onCountInComplete = [this](std::int64_t downbeat) { onCountInComplete(downbeat); };
    clickTrack_->onCountInBeat = [this](int beat, int total) { emit countInBeat(beat, total); };
    clickTrack_->setTimeSource(ClickTimeSource::transport());
    connect(clickTrack_.get(), &ClickTrackGenerator::enabledChanged, this, &VellorEngine::clickEnabledChanged);
    connect(clickTrack_.get(), &ClickTrackGenerator::volumeChanged, this, &VellorEngine::clickVolumeChanged);
    connect(clickTrack_.get(), &ClickTrackGenerator::countInBarsChanged, this, &VellorEngine::countInBarsChanged);
}

// ---------------------------------------------------------------- own sounds

double VellorEngine::outputSampleRate() const { return audioEngine_->graph().sampleRate(); }

void VellorEngine::setLiveSet(bool on) { audioEngine_->setLiveSet(on); }

void VellorEngine::playSound(std::shared_ptr<const audio::AudioBuffer> sound, double delaySeconds, float gain) {
    const auto at = audioEngine_->playOneShot(std::move(sound), delaySeconds, gain);
    // Standing still, the output is silent since the last stop or pause: it
    // opens for this sound (playing, it is open).
    if (at && (phase_ == TransportPhase::stopped || phase_ == TransportPhase::paused) && !fadeTask_)
        audioEngine_->graph().openOutput(*at);
}

// ---------------------------------------------------------------- lifecycle

Status VellorEngine::start() {
    if (!clickRegistered_) {
        audioEngine_->registerClickTrack(clickTrack_->outputNode());
        clickRegistered_ = true;
    }
    const Status library = songManager_->loadLibrary();
    if (const auto audio = audioEngine_->start(); !audio)
        log(kTag, QStringLiteral("⚠️ No audio output (%1): the engine runs without sound").arg(audio.error()));
    controlServer_->start();
    if (!library) return library;
    log(kTag, "✅ Engine started");
    log(kTag, "🎵 " + std::to_string(songManager_->songs().size()) + " songs loaded");
    if (controlServer_->isRunning())
        log(kTag, "📡 Controller server on port " + std::to_string(controlServer_->port()));
    else
        log(kTag, "⚠️ Controller server not listening (port " + std::to_string(controlServer_->port()) + ")");
    return {};
}

void VellorEngine::stop() {
    stopPlayback();
    silenceBeforeTeardown();
    audioEngine_->stop();
    controlServer_->stop();
    log(kTag, "Engine stopped");
}

// ---------------------------------------------------------------- loading

void VellorEngine::clearSongParts() {
    for (auto& [name, seq] : sequencers_) seq->stop();
    sequencers_.clear();
    humanizers_.clear();
    instrumentModes_.clear();
    userMuted_.clear();
    solo_.forget();
    clickTrack_->setTransportStems({});
}

Status VellorEngine::loadInstrument(const Song& song, const std::string& key, const QString& name,
                                    const InstrumentConfig& config) {
    const PlaybackMode mode = config.effectiveMode();
    instrumentModes_[name] = mode;
    const int outputChannel = static_cast<int>(std::clamp<std::int64_t>(config.outputChannel, 0, std::numeric_limits<int>::max()));

    if (const auto file = songManager_->stemFileURL(key, song)) {
        if (const auto s = audioEngine_->registerStem(stemChannel(name), *file, outputChannel); !s)
            log(kTag, QStringLiteral("⚠️ %1: stem left out (%2)").arg(oneLine(name), oneLine(s.error())));
    }
    if (const auto folder = songManager_->sampleDirectory(key, song)) {
        if (const auto s = audioEngine_->registerInstrument(midiChannel(name), *folder, outputChannel); !s) return s;
    }
    if (const auto midi = songManager_->midiFileURL(key, song)) {
        auto part = readMidiPart(name, *midi, song.bpm);
        if (!part) return fail(part.error());
        if (part->has_value()) {
            auto humanizer = std::make_shared<Humanizer>(config.humanization);
            auto seq = std::make_unique<PerformanceSequencer>(humanizer, audioEngine_->frameClock());
            seq->setBeatsPerBar(static_cast<int>(std::min<std::int64_t>(beatsPerBar(), std::numeric_limits<int>::max())));
            seq->loadEvents(std::move(**part), song.bpm);
            // The sampler's voices start each note on its own frame, on the audio clock.
            if (const auto sampler = audioEngine_->sampler(midiChannel(name))) seq->setSink(sampler.get());
            humanizers_[name] = std::move(humanizer);
            sequencers_[name] = std::move(seq);
        }
    }
    applyModeRouting(name, mode);
    log(kTag, oneLine(name) + (mode != PlaybackMode::stem ? QStringLiteral(": 🎹 MIDI mode") : QStringLiteral(": 🎵 STEM mode")));
    return {};
}

Status VellorEngine::loadSong(const Song& record) {
    flushEffectsSave(); // edits not yet saved belong to the song they were made on
    stopPlayback();
    silenceBeforeTeardown();
    // What is held of the song's writes is its own, before anything of it
    // is corrected or saved: its record's change first.
    const Song song = songManager_->withHeldChange(record);
    const std::vector<SongFileWrite> held = heldWritesOf(song.id);
    // The controllers hear the loaded song once, at the end.
    holdStatus_ = true;
    struct Release {
        bool& held;
        ~Release() { held = false; }
    } release{holdStatus_};
    songManager_->setCurrentSong(song);
    clickOnly_ = false;
    clearSongParts();
    clickTrack_->setTimeSource(ClickTimeSource::transport());
    const float master = audioEngine_->masterVolume();

    // The song's tempo, offset and trim are there before anything plays.
    clickSync_->setExpectedBPM(song.bpm);
    entryClickBpm_.reset();
    loadBeatSync();
    for (const SongFileWrite& write : held)
        if (const auto* sync = std::get_if<songfiles::BeatSync>(&write.content)) takeBeatSync(*sync);
    loadTrim();
    cueSeconds_ = topSeconds();
    publishPosition(cueSeconds_);

    Status result;
    {
        // The new song's graph reaches the audio thread as one change.
        audio::AudioGraph::Batch batch(audioEngine_->graph());
        audioEngine_->clearAll();
        // The song's keys become the channels' names here, once.
        for (const auto& [key, config] : song.instruments) {
            result = loadInstrument(song, key, QString::fromStdString(key), config);
            if (!result) break;
        }
        if (result) {
            audioEngine_->buildEffectsProcessors();
            // The song's sound is set before the graph reaches the audio thread.
            loadEffectsChains(song);
            for (const SongFileWrite& write : held)
                if (const auto* chains = std::get_if<EffectsChainMap>(&write.content))
                    for (const auto& [channel, chain] : *chains) useEffectsChain(channel, chain);
        } else {
            clearSongParts();
            audioEngine_->clearAll();
        }
    }
    audioEngine_->setMasterVolume(master);
    if (const auto started = audioEngine_->start(); !started && result) {
        result = started;
        clearSongParts();
        audioEngine_->clearAll();
        audioEngine_->setMasterVolume(master);
    }
    holdStatus_ = false;
    if (!result) {
        effectsChains_.clear();
        effectsChainsFromFile_ = false;
        emit mutesChanged();
        emit effectsChainsReset();
        emit songChanged();
        return result;
    }
    lengthenToStems();
    updateClickStems();
    emit mutesChanged();
    emit masterVolumeChanged();
    for (const auto& [name, mode] : instrumentModes_) emit volumeChanged(name);
    emit effectsChainsReset();
    emit songChanged();
    broadcastStatus();
    log(kTag, "🎵 Loaded: " + oneLine(song.title) + " (" + std::to_string(song.instruments.size()) + " instruments)");
    return {};
}

Result<Song> VellorEngine::checkSongPackage(const Song& listed) {
    const auto refuse = [&](const QString& why) { return fail(couldNotLoad(listed, why)); };
    const auto package = songManager_->songDirectory(listed);
    if (!package) return refuse(QStringLiteral("its id cannot name a package"));
    const QFileInfo folder(*package);
    if (!folder.isDir()) return refuse(QStringLiteral("its package %1 is missing").arg(folder.fileName()));
    const auto read = songManager_->checkSongFile(listed);
    if (!read) return refuse(read.error());
    const Song& song = *read;

    for (const auto& [key, config] : song.instruments) {
        // Each file the load would open, opened the same way now; a file
        // that is not there is left out by the load, not refused.
        const auto present = [&](const std::optional<std::string>& rel) -> std::optional<QString> {
            if (!rel) return std::nullopt;
            const auto path = pathInPackage(*package, *rel);
            if (!path) return QString(); // outside the package
            const QFileInfo info(*path);
            if (!info.exists() && !info.isSymLink()) return std::nullopt;
            return *path;
        };
        const auto unreadable = [&](const std::string& rel, const QString& why) {
            return refuse(QStringLiteral("%1 cannot be read (%2)").arg(oneLine(QString::fromStdString(rel)), why));
        };
        if (const auto stem = present(config.stemFile)) {
            if (stem->isEmpty()) return unreadable(*config.stemFile, QStringLiteral("outside the song's folder"));
            if (auto checked = checkRegularFile(*stem, *package); !checked)
                return unreadable(*config.stemFile, checked.error().reason);
            if (auto probed = audio::probeAudioFile(*stem); !probed) return unreadable(*config.stemFile, oneLine(probed.error()));
        }
        if (const auto midi = present(config.midiFile)) {
            if (midi->isEmpty()) return unreadable(*config.midiFile, QStringLiteral("outside the song's folder"));
            if (auto part = readMidiPart(QString::fromStdString(key), *midi, song.bpm); !part)
                return unreadable(*config.midiFile, oneLine(part.error()));
        }
        if (const auto samples = present(config.sampleDir)) {
            const QFileInfo info(*samples);
            if (samples->isEmpty() || !info.isDir() || !info.isReadable() || !info.isExecutable())
                return unreadable(*config.sampleDir, QStringLiteral("not a folder that can be opened"));
        }
    }
    return song;
}

Status VellorEngine::loadRemoteSong(const Song& listed) {
    const auto checked = checkSongPackage(listed);
    // What its song.json holds now, not the library's copy read before.
    const Song& song = checked ? *checked : listed;
    Status loaded = checked ? Status() : Status(fail(checked.error()));
    if (loaded) {
        const std::optional<Song> before = clickOnly_ ? std::nullopt : songManager_->currentSong();
        loaded = loadSong(song);
        if (!loaded) {
            loaded = fail(couldNotLoad(song, loaded.error()));
            // Its parts are gone: the song loaded before comes back, stopped.
            if (!before || !loadSong(*before)) {
                songManager_->setCurrentSong(std::nullopt);
                emit songChanged();
                broadcastStatus();
            }
        }
    }
    if (!loaded) {
        log(kTag, QStringLiteral("⚠️ ") + loaded.error());
        broadcastMessage(ServerMessage::error(loaded.error().toStdString()));
    }
    return loaded;
}

// ---------------------------------------------------------------- transport

TransportPosition positionAtSeconds(double seconds, double bpm, std::int64_t beatsPerBar) {
    TransportPosition p;
    p.seconds = seconds;
    if (!(seconds > 0) || !std::isfinite(seconds) || !isPositiveFinite(bpm)) return p;
    const double beats = seconds * bpm / 60.0;
    if (!std::isfinite(beats)) return p;
    const std::int64_t total = saturatingCast<std::int64_t>(std::floor(beats));
    const std::int64_t perBar = std::max<std::int64_t>(1, beatsPerBar);
    p.bar = total / perBar;
    p.beat = total % perBar;
    return p;
}

TransportState VellorEngine::state() const {
    switch (phase_) {
    case TransportPhase::stopped: break;
    case TransportPhase::countingIn: return TransportState::loading;
    case TransportPhase::playing: return TransportState::playing;
    case TransportPhase::paused: return TransportState::paused;
    }
    return TransportState::stopped;
}

void VellorEngine::setPhase(TransportPhase p) {
    const bool changed = p != phase_;
    phase_ = p;
    if (isRunning()) startPositionTicks();
    else stopPositionTicks();
    const bool countInEnded = p != TransportPhase::countingIn && countIn_;
    if (countInEnded) countIn_.reset();
    if (changed) emit stateChanged();
    if (countInEnded) emit countInChanged();
}

void VellorEngine::publishPosition(double seconds) {
    position_ = positionAtSeconds(seconds, tempo(), beatsPerBar());
    emit positionChanged();
}

void VellorEngine::startPositionTicks() {
    if (positionTimer_) return;
    positionTimer_ = scheduler_.every(kPositionInterval, [this] { positionTick(); }, &lifetime_);
}

void VellorEngine::stopPositionTicks() {
    if (positionTimer_) scheduler_.cancel(*positionTimer_);
    positionTimer_.reset();
}

void VellorEngine::positionTick() {
    if (phase_ == TransportPhase::countingIn) {
        emit positionChanged();
        return;
    }
    if (phase_ != TransportPhase::playing) return;
    const double t = playbackTime();
    publishPosition(t);
    if (phase_ != TransportPhase::playing || !reachedEnd(t)) return;
    stopPlayback();
    emit playbackEnded();
}

bool VellorEngine::reachedEnd(double t) const {
    if (clickOnly_) return false;
    // The render faded the output to silence on the trim end's frame.
    if (trimEndFrame_ && audioEngine_->graph().renderedFrames() >= *trimEndFrame_) return true;
    const auto& song = songManager_->currentSong();
    if (!song || !(t > 0)) return false;
    // Whatever a record says, every stem plays to its last sample: the tick
    // that sees the end comes after it, never before.
    const double length = std::max(isPositiveFinite(song->duration) ? song->duration : 0.0, loadedStemsSeconds());
    // Stems of no length and no MIDI part: nothing to play, it ends at once.
    // (A song without stems at all plays on, its click with it.)
    if (!(length > 0)) return sequencers_.empty() && hasStemPlayers();
    return t >= length;
}

bool VellorEngine::hasStemPlayers() const {
    return std::any_of(instrumentModes_.begin(), instrumentModes_.end(), [this](const auto& i) { return stem(i.first) != nullptr; });
}

double VellorEngine::loadedStemsSeconds() const {
    double longest = 0.0;
    for (const auto& [name, mode] : instrumentModes_)
        if (const auto player = stem(name)) longest = std::max(longest, player->duration());
    return longest;
}

void VellorEngine::lengthenToStems() {
    const auto& current = songManager_->currentSong();
    const double stems = loadedStemsSeconds();
    if (!current || !(stems > current->duration + SongManager::kLengthTolerance)) return;
    // Its song.json takes the length and nothing else, in what it holds now;
    // the song loaded then holds what the file holds (another program's
    // edits included), with what is held of it on top.
    const Song recorded = *current;
    const auto lengthened = songManager_->lengthenTo(recorded, stems);
    if (!lengthened) {
        log(kTag, QStringLiteral("⚠️ %1 lasts %2 s (its longest stem), but its song.json was not corrected: %3")
                      .arg(oneLine(QString::fromStdString(recorded.title)), fmt::qfixed(stems, 2), oneLine(lengthened.error())));
        return;
    }
    Song taken = *lengthened;
    taken.instruments = recorded.instruments; // the graph's, as it was built
    if (taken == recorded) return;
    songManager_->setCurrentSong(taken);
    Song otherwise = taken;
    otherwise.duration = recorded.duration;
    // Another program's tempo or metre: the click and the beat tracker follow.
    if (otherwise != recorded) {
        clickSync_->setExpectedBPM(taken.bpm);
        applyClickTempo();
    }
}

double VellorEngine::topSeconds() const {
    if (clickOnly_ || !trim_ || !std::isfinite(trim_->startTime)) return 0.0;
    return std::max(0.0, trim_->startTime);
}

double VellorEngine::tempo() const {
    if (clickOnly_) return clickOnlyBpm_;
    const auto& song = songManager_->currentSong();
    return song ? song->bpm : 0.0;
}

double VellorEngine::secondsPerBeat() const {
    const double bpm = tempo();
    return isPositiveFinite(bpm) ? 60.0 / bpm : 0.0;
}

std::int64_t VellorEngine::beatsPerBar() const {
    if (clickOnly_) return std::max<std::int64_t>(1, clickOnlyBeats_);
    const auto& song = songManager_->currentSong();
    return song ? std::max<std::int64_t>(1, song->timeSignature.beats) : 4;
}

std::shared_ptr<StemPlayer> VellorEngine::stem(const QString& name) const {
    return audioEngine_->stemPlayer(stemChannel(name));
}

std::optional<double> VellorEngine::stemPositionAt(std::int64_t frame, bool anyMode) const {
    if (clickOnly_) return std::nullopt;
    for (const auto& [name, mode] : instrumentModes_) {
        if (!anyMode && mode != PlaybackMode::stem) continue;
        const auto player = stem(name);
        if (!player) continue;
        // A stem that has run to its end stands still there; the song goes on.
        if (const auto pos = player->positionWithin(frame)) return pos;
    }
    return std::nullopt;
}

void VellorEngine::updateClickStems() {
    std::vector<std::shared_ptr<audio::FilePlayerNode>> nodes;
    for (const auto& [name, mode] : instrumentModes_)
        if (mode == PlaybackMode::stem)
            if (const auto player = stem(name)) nodes.push_back(player->node());
    clickTrack_->setTransportStems(std::move(nodes));
}

void VellorEngine::dropSongSettings() {
    entryClickBpm_.reset();
    clearBeatSync();
    setTrim(std::nullopt);
    cueSeconds_ = 0;
    publishPosition(0);
    effectsChains_.clear();
    effectsChainsFromFile_ = false;
}

void VellorEngine::loadClickOnly(const QString& title, double bpm, int beatsPerBar) {
    flushEffectsSave();
    stopPlayback();
    silenceBeforeTeardown();
    if (const auto& song = songManager_->currentSong())
        for (const QString& name : instrumentNames(*song)) setMuted(name, true);
    clickOnly_ = true;
    clickOnlyTitle_ = title.toStdString();
    clickOnlyBpm_ = ranges::clamp(isPositiveFinite(bpm) ? bpm : kDefaultTempo, ranges::kTempo);
    clickOnlyBeats_ = static_cast<std::int64_t>(ranges::clamp(beatsPerBar, ranges::kBeatsPerBar));
    // A click-only item has no offset, no override, no trim and no chains
    // of its own; the song's graph stays, silent.
    dropSongSettings();
    for (const auto& [key, effects] : audioEngine_->effectsProcessors()) effects->applyNeutralDefaults();
    emit effectsChainsReset();
    emit songChanged();
    broadcastStatus();
}

void VellorEngine::unloadSong() {
    flushEffectsSave();
    stopPlayback();
    silenceBeforeTeardown();
    songManager_->setCurrentSong(std::nullopt);
    clickOnly_ = false;
    clickOnlyTitle_.clear();
    clearSongParts();
    const float master = audioEngine_->masterVolume();
    audioEngine_->clearAll();
    audioEngine_->setMasterVolume(master);
    dropSongSettings();
    emit mutesChanged();
    emit effectsChainsReset();
    emit songChanged();
    broadcastStatus();
    log(kTag, "🧹 Nothing loaded");
}

void VellorEngine::play() {
    if (phase_ == TransportPhase::playing) return;
    // Between two entries of a live setlist, play starts the next one.
    if (phase_ == TransportPhase::stopped && liveSetlist_.playWaiting && liveSetlist_.playWaiting()) return;
    if (!songManager_->currentSong() && !clickOnly_) {
        // An entry that cannot play says why; nothing else plays in its place.
        if (const auto why = liveSetlist_.playRefusal ? liveSetlist_.playRefusal() : std::nullopt) {
            log(kTag, QStringLiteral("⚠️ ") + *why);
            broadcastMessage(ServerMessage::error(why->toStdString()));
        }
        return;
    }
    const auto notBefore = endFadeForStart();
    if (phase_ == TransportPhase::paused && !pausedInCountIn_) {
        resumePlayback(notBefore);
        return;
    }
    const double from = phase_ == TransportPhase::paused ? pauseTimeSeconds_ : cueSeconds_;
    cueSeconds_ = from;
    pausedInCountIn_ = false;
    if (clickTrack_->countInBars() > 0) {
        startCountIn(notBefore);
        return;
    }
    startPlaybackNow(std::nullopt, notBefore);
}

namespace {
std::int64_t noSooner(std::int64_t frame, std::optional<std::int64_t> notBefore) {
    return notBefore ? std::max(frame, *notBefore) : frame;
}
} // namespace

void VellorEngine::startCountIn(std::optional<std::int64_t> notBefore) {
    setPhase(TransportPhase::countingIn);
    publishPosition(clickOnly_ ? 0.0 : cueSeconds_);
    broadcastStatus();
    log(kTag, "🥁 Starting count-in...");
    dropBeatAnnouncements();
    const std::int64_t at = noSooner(audioEngine_->startTimeNow().frame, notBefore);
    openOutput(at); // the count-in is heard, whatever fade went before
    clickTrack_->startCountIn(at); // its completion starts playback on the downbeat
    const auto timing = clickTrack_->countInTiming();
    if (phase_ != TransportPhase::countingIn || !timing) return;
    countIn_ = CountInProgress{0, saturatingCast<int>(static_cast<double>(timing->beats)), timing->beatsPerBar, timing->bpm};
    emit countInChanged();
    announceCountInBeat(1);
}

void VellorEngine::onCountInComplete(std::int64_t downbeat) {
    if (phase_ != TransportPhase::countingIn) return;
    startPlaybackNow(downbeat);
    emit countInCompleted(downbeat);
}

std::int64_t VellorEngine::leadFrame() {
    return audioEngine_->getSyncTime(kStartLeadSeconds).value_or(audioEngine_->startTimeNow()).frame;
}

void VellorEngine::startParts(double seconds, std::int64_t at) {
    if (clickOnly_) return;
    const double perBeat = secondsPerBeat();
    const double fromBeat = perBeat > 0 ? seconds / perBeat : 0.0;
    // A song's top is heard from its first sample; in the middle of the
    // music a stem's first sample would be a step from silence, so it rises.
    // MIDI parts begin on their notes and the click on its ticks: whole.
    const auto onset = startsAtTheTop(seconds) ? audio::Onset::whole : audio::Onset::rise;
    for (const auto& [name, mode] : instrumentModes_) {
        if (mode != PlaybackMode::stem) {
            if (auto it = sequencers_.find(name); it != sequencers_.end()) it->second->playAt(at, fromBeat);
        } else if (const auto player = stem(name)) {
            player->stop();
            player->play(seconds, audio::AudioTime{at}, onset);
        }
    }
}

bool VellorEngine::startsAtTheTop(double seconds) const {
    const auto& graph = audioEngine_->graph();
    const std::int64_t frame = graph.secondsToFrames(std::max(0.0, seconds));
    return frame == 0 || frame == graph.secondsToFrames(topSeconds());
}

void VellorEngine::stopParts() {
    for (const auto& [name, mode] : instrumentModes_) {
        if (auto it = sequencers_.find(name); it != sequencers_.end()) it->second->stop();
        if (const auto player = stem(name)) player->stop();
    }
}

void VellorEngine::startPlaybackNow(std::optional<std::int64_t> frame, std::optional<std::int64_t> notBefore) {
    if (!songManager_->currentSong() && !clickOnly_) return;
    if (clickOnly_) {
        // The click alone, from the top, on its own clock.
        const std::int64_t at = noSooner(frame ? *frame : audioEngine_->startTimeNow().frame, notBefore);
        clickTrack_->setTimeSource(ClickTimeSource::frameClockSince(at));
        cueSeconds_ = 0;
        beginRun(at, 0.0);
        log(kTag, "▶️ Playing");
        return;
    }
    const std::int64_t at = noSooner(frame ? *frame : leadFrame(), notBefore);
    for (const auto& [name, seq] : sequencers_)
        if (instrumentModes_[name] != PlaybackMode::stem) seq->rehumanize();
    startParts(cueSeconds_, at);
    beginRun(at, cueSeconds_);
    log(kTag, "▶️ Playing");
}

void VellorEngine::beginRun(std::int64_t frame, double seconds) {
    runStartFrame_ = frame;
    runStartSeconds_ = seconds;
    openOutput(frame);
    if (!clickOnly_) clickTrack_->setTransportAnchor(frame, seconds);
    if (clickTrack_->isEnabled()) clickTrack_->startClickAt(frame);
    setPhase(TransportPhase::playing);
    publishPosition(seconds);
    announceBeatsFrom(seconds);
    broadcastStatus();
}

void VellorEngine::endRun() {
    dropBeatAnnouncements();
    clickTrack_->stopClick();
    clickTrack_->setTransportAnchor(std::nullopt);
    runStartFrame_.reset();
    trimEndFrame_.reset();
}

void VellorEngine::openOutput(std::int64_t from) {
    cancelFade();
    trimEndFrame_.reset();
    auto& graph = audioEngine_->graph();
    // The song is heard up to its trim end's frame and no further: the
    // render fades it out onto that frame.
    if (runStartFrame_ && !clickOnly_ && trim_ && std::isfinite(trim_->endTime))
        trimEndFrame_ = *runStartFrame_ + graph.secondsToFrames(trim_->endTime - runStartSeconds_);
    graph.openOutput(from, trimEndFrame_.value_or(audio::AudioGraph::kNoFrame));
}

void VellorEngine::cancelFade() {
    if (fadeTask_) scheduler_.cancel(*fadeTask_);
    fadeTask_.reset();
    fadeThen_ = nullptr;
}

void VellorEngine::fadeOutThen(std::function<void(std::int64_t fadeStart)> then) {
    cancelFade();
    dropBeatAnnouncements();
    fadeRequest_ = audioEngine_->graph().fadeOutNow();
    fadeThen_ = std::move(then);
    const Scheduler::Duration asked = scheduler_.now();
    // The parts play on under the fade; once the render has made the
    // silent frame, they stop. An output that renders nothing any more
    // plays nothing: they stop after a while all the same. Nothing opens
    // the output again: what sounds next is what starts next.
    fadeTask_ = scheduler_.every(
        kFadeCheckInterval,
        [this, asked] {
            const auto& g = audioEngine_->graph();
            const auto silent = g.outputSilentFrom(fadeRequest_);
            if (silent && g.renderedFrames() >= *silent) settleFade(*silent - g.fadeFrames());
            else if (scheduler_.now() - asked > kFadeWaitLimit) settleFade();
        },
        &lifetime_);
}

void VellorEngine::settleFade(std::optional<std::int64_t> fadeStart) {
    if (!fadeTask_) return;
    auto then = std::move(fadeThen_);
    cancelFade();
    if (then) then(fadeStart.value_or(audioEngine_->graph().renderedFrames()));
}

void VellorEngine::silenceBeforeTeardown() {
    if (!fadeTask_) return;
    settleFade(audioEngine_->awaitSilence(fadeRequest_, kSilenceWaitLimit));
}

std::optional<std::int64_t> VellorEngine::endFadeForStart() {
    if (!fadeTask_) return std::nullopt;
    // Asked before the start's own request: the graph's open after a stop
    // then ends that fade in time, whether the render has taken it or not.
    const std::int64_t from = audioEngine_->graph().firstFrameAfterFade();
    cancelFade(); // a pause's hold is not needed: the start says where it goes on
    stopParts();
    endRun();
    return from;
}

void VellorEngine::pause() {
    if (phase_ == TransportPhase::countingIn) {
        // The count-in is dropped before anything started; play counts in afresh.
        fadeOutThen([this](std::int64_t) { endRun(); });
        pausedInCountIn_ = true;
        pauseTimeSeconds_ = cueSeconds_;
        setPhase(TransportPhase::paused);
        broadcastStatus();
        log(kTag, "⏸️ Paused during the count-in");
        return;
    }
    if (phase_ != TransportPhase::playing) return;
    // The output fades from the next block it renders; a resume goes on from
    // where the fade began, so nothing faded out is lost.
    const double reachedBeat =
        static_cast<double>(position_.bar) * static_cast<double>(beatsPerBar()) + static_cast<double>(position_.beat);
    pauseTimeSeconds_ = positionAt(audioEngine_->graph().renderedFrames()).value_or(secondsPerBeat() * reachedBeat);
    if (nextBeat_ > 0) pausedAfterBeat_ = nextBeat_ - 1;
    const double askedAt = pauseTimeSeconds_;
    fadeOutThen([this, askedAt](std::int64_t fadeStart) {
        // A move made while the fade ran stands; else the pause holds where the fade began.
        if (const auto at = positionAt(fadeStart); at && pauseTimeSeconds_ == askedAt) pauseTimeSeconds_ = *at;
        for (const auto& [name, mode] : instrumentModes_) {
            if (auto it = sequencers_.find(name); it != sequencers_.end()) it->second->pause();
            if (const auto player = stem(name)) player->pause();
        }
        endRun();
    });
    setPhase(TransportPhase::paused);
    publishPosition(pauseTimeSeconds_);
    broadcastStatus();
    log(kTag, "⏸️ Paused at " + fmt::fixed(pauseTimeSeconds_, 2) + "s (bar " + std::to_string(position_.bar + 1) + "." +
                  std::to_string(position_.beat + 1) + ")");
}

void VellorEngine::resumePlayback(std::optional<std::int64_t> notBefore) {
    if (clickOnly_) {
        const std::int64_t at = noSooner(audioEngine_->startTimeNow().frame, notBefore);
        const auto back = audioEngine_->graph().secondsToFrames(pauseTimeSeconds_);
        clickTrack_->setTimeSource(ClickTimeSource::frameClockSince(at - back));
        beginRun(at, pauseTimeSeconds_);
        log(kTag, "▶️ Resumed at " + fmt::fixed(pauseTimeSeconds_, 2) + "s");
        return;
    }
    const std::int64_t at = noSooner(leadFrame(), notBefore);
    // MIDI parts continue where the stems do.
    startParts(pauseTimeSeconds_, at);
    beginRun(at, pauseTimeSeconds_);
    log(kTag, "▶️ Resumed at " + fmt::fixed(pauseTimeSeconds_, 2) + "s (bar " + std::to_string(position_.bar + 1) + ")");
}

void VellorEngine::locate(double seconds, std::optional<std::int64_t> frame) {
    if (!std::isfinite(seconds) || clickOnly_) return;
    pausedAfterBeat_.reset(); // a move announces the beats where it lands
    seconds = std::max(0.0, seconds);
    switch (phase_) {
    case TransportPhase::stopped:
    case TransportPhase::countingIn: cueSeconds_ = seconds; break;
    case TransportPhase::paused: pauseTimeSeconds_ = seconds; break;
    case TransportPhase::playing: {
        // Every part restarts on one frame at the new position, at once.
        const std::int64_t at = frame ? *frame : audioEngine_->startTimeNow().frame;
        startParts(seconds, at);
        runStartFrame_ = at;
        runStartSeconds_ = seconds;
        openOutput(at);
        clickTrack_->setTransportAnchor(at, seconds);
        if (clickTrack_->isClicking()) clickTrack_->startClickAt(at);
        announceBeatsFrom(seconds);
        break;
    }
    }
    publishPosition(seconds);
    broadcastStatus();
}

// ---------------------------------------------------------------- beats as heard

Scheduler::Duration VellorEngine::untilHeard(std::int64_t frame) const {
    const auto& graph = audioEngine_->graph();
    double seconds = 0;
    if (const auto heard = graph.playTimeNanoseconds(frame))
        seconds = static_cast<double>(*heard - audio::AudioGraph::monotonicNow()) * 1e-9;
    else
        seconds = graph.framesToSeconds(frame - graph.renderedFrames()); // an offline render: as it is rendered
    return Scheduler::seconds(std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0);
}

void VellorEngine::announceBeatsFrom(double seconds) {
    dropBeatAnnouncements();
    const double perBeat = secondsPerBeat();
    if (perBeat <= 0 || !runStartFrame_) return;
    // A run that starts on a beat (the top of the song) announces that beat;
    // a resume never announces again a beat heard before its pause.
    nextBeat_ = saturatingCast<std::int64_t>(std::ceil(seconds / perBeat - 1e-9));
    if (pausedAfterBeat_) nextBeat_ = std::max(nextBeat_, *pausedAfterBeat_ + 1);
    pausedAfterBeat_.reset();
    announceNextBeat();
}

void VellorEngine::announceNextBeat() {
    const double perBeat = secondsPerBeat();
    if (perBeat <= 0 || !runStartFrame_ || phase_ != TransportPhase::playing) return;
    const auto& graph = audioEngine_->graph();
    auto frameOf = [&](std::int64_t beat) {
        const double at = static_cast<double>(beat) * perBeat - runStartSeconds_;
        return *runStartFrame_ + saturatingRound<std::int64_t>(at * graph.sampleRate());
    };
    // A main thread held up past a beat skips it rather than bunching beats.
    const std::int64_t now = graph.renderedFrames();
    const auto halfBeat = graph.secondsToFrames(perBeat / 2);
    for (int skipped = 0; skipped < 64 && frameOf(nextBeat_) + halfBeat < now; ++skipped) ++nextBeat_;
    const std::int64_t beat = nextBeat_;
    beatTask_ = scheduler_.after(
        untilHeard(frameOf(beat)),
        [this, beat, perBeat] {
            beatTask_.reset();
            const std::int64_t perBar = beatsPerBar();
            nextBeat_ = beat + 1;
            emit beatPlayed(beat / perBar, beat % perBar, static_cast<double>(beat) * perBeat);
            announceNextBeat();
        },
        &lifetime_);
}

void VellorEngine::announceCountInBeat(std::int64_t n) {
    const auto timing = clickTrack_->countInTiming();
    if (!timing || n > timing->beats || phase_ != TransportPhase::countingIn) return;
    const std::int64_t frame =
        timing->startFrame + saturatingRound<std::int64_t>(static_cast<double>(n - 1) * timing->framesPerBeat);
    const int perBar = clickTrack_->beatsPerBar();
    beatTask_ = scheduler_.after(
        untilHeard(frame),
        [this, n, total = timing->beats, perBar] {
            beatTask_.reset();
            if (countIn_) {
                countIn_->beat = saturatingCast<int>(static_cast<double>(n));
                emit countInChanged();
            }
            emit countInBeatPlayed(saturatingCast<int>(static_cast<double>(n)), saturatingCast<int>(static_cast<double>(total)),
                                   perBar);
            announceCountInBeat(n + 1);
        },
        &lifetime_);
}

void VellorEngine::dropBeatAnnouncements() {
    if (beatTask_) scheduler_.cancel(*beatTask_);
    beatTask_.reset();
}

void VellorEngine::stopPlayback() {
    emit stopRequested();
    pausedAfterBeat_.reset();
    // The parts, the click and the count-in play on under a fade of a few
    // milliseconds and stop on its silence. Standing still, nothing of the
    // transport sounds: they stop at once.
    if (phase_ != TransportPhase::stopped || fadeTask_) {
        fadeOutThen([this](std::int64_t) {
            stopParts();
            endRun();
        });
    } else {
        stopParts();
        endRun();
    }
    pauseTimeSeconds_ = 0;
    // The next start is from the top: the trim start, whoever starts it.
    cueSeconds_ = topSeconds();
    pausedInCountIn_ = false;
    // Whoever hears of the stop reads where the next start begins.
    position_ = positionAtSeconds(cueSeconds_, tempo(), beatsPerBar());
    setPhase(TransportPhase::stopped);
    publishPosition(cueSeconds_);
    broadcastStatus();
    log(kTag, "⏹️ Stopped");
}

Status VellorEngine::stepSetlist(int step) {
    const Status stepped = liveSetlist_.step(step);
    if (!stepped) {
        log(kTag, QStringLiteral("⚠️ ") + stepped.error());
        broadcastMessage(ServerMessage::error(stepped.error().toStdString()));
    }
    return stepped;
}

Status VellorEngine::stepLibrarySetlist(int step) {
    const std::optional<Song> before = songManager_->currentSong();
    const int index = songManager_->setlistIndex();
    const auto song = step > 0 ? songManager_->nextSong() : songManager_->previousSong();
    // The song stays current until another one loads.
    songManager_->setCurrentSong(before);
    if (!song) return {};
    const Status loaded = loadRemoteSong(*song);
    if (!loaded) songManager_->setSetlistIndex(index);
    return loaded;
}

Status VellorEngine::nextSong() {
    if (liveSetlist_.step) return stepSetlist(1);
    return stepLibrarySetlist(1);
}

Status VellorEngine::previousSong() {
    if (liveSetlist_.step) return stepSetlist(-1);
    return stepLibrarySetlist(-1);
}

std::optional<double> VellorEngine::positionAt(std::int64_t frame) const {
    if (const auto pos = stemPositionAt(frame, false)) return pos;
    if (runStartFrame_)
        return runStartSeconds_ + audioEngine_->graph().framesToSeconds(std::max<std::int64_t>(0, frame - *runStartFrame_));
    return std::nullopt;
}

double VellorEngine::playbackTime() const {
    // Paused or stopped, the parts may still play under the fade: the
    // transport stands where the pause or stop put it.
    if (phase_ == TransportPhase::paused || phase_ == TransportPhase::stopped) return pauseTimeSeconds_;
    return positionAt(audioEngine_->graph().renderedFrames()).value_or(pauseTimeSeconds_);
}

// ---------------------------------------------------------------- levels, mutes, modes

void VellorEngine::setMasterVolume(float volume) {
    if (!std::isfinite(volume)) return;
    volume = static_cast<float>(ranges::clamp(volume, ranges::kLevel));
    const bool changed = volume != audioEngine_->masterVolume();
    audioEngine_->setMasterVolume(volume);
    if (!changed) return;
    levelLog_.post(QStringLiteral("master volume"), QStringLiteral("🔊 Master volume: ") + percent(volume));
    emit masterVolumeChanged();
    broadcastStatus();
}

float VellorEngine::masterVolume() const { return audioEngine_->masterVolume(); }

float VellorEngine::volume(const QString& instrument) const {
    return audioEngine_->getVolume(instrument + QStringLiteral("_stem"));
}

float VellorEngine::outputLevel() const { return audioEngine_->outputLevel(); }

void VellorEngine::setOutputLevel(float level) { audioEngine_->setOutputLevel(level); }

bool VellorEngine::hasEffectsProcessor(const QString& channel) const {
    return audioEngine_->effectsProcessors().count(channel) != 0;
}

EffectsChain VellorEngine::effectsChain(const QString& channel) const {
    const auto it = effectsChains_.find(channel);
    return it != effectsChains_.end() ? it->second : EffectsChain{};
}

void VellorEngine::useEffectsChain(const QString& channel, const EffectsChain& chain) {
    effectsChains_[channel] = chain;
    const auto& processors = audioEngine_->effectsProcessors();
    if (const auto it = processors.find(channel); it != processors.end() && it->second)
        it->second->apply(chain, tempo()); // every edit: no log line
    else if (channel == QLatin1String("master"))
        audioEngine_->applyEffectsChain(chain, channel, tempo()); // puts the processor in
}

void VellorEngine::setEffectsChain(const QString& channel, const EffectsChain& edited) {
    EffectsChain chain = edited;
    RangeCheck(QStringLiteral("effects chain")).effects(channel, chain);
    useEffectsChain(channel, chain);
    if (effectsSaveTask_) scheduler_.cancel(*effectsSaveTask_);
    effectsSaveTask_ = scheduler_.after(
        kEffectsSaveDelay,
        [this] {
            effectsSaveTask_.reset();
            saveEffectsChains();
        },
        &lifetime_);
    emit effectsChainChanged(channel);
}

void VellorEngine::dropPendingEffectsSave() {
    if (effectsSaveTask_) scheduler_.cancel(*effectsSaveTask_);
    effectsSaveTask_.reset();
}

void VellorEngine::flushEffectsSave() {
    flushBeatSyncSave(); // a controller's offset too belongs to the song it was made on
    if (!effectsSaveTask_) return;
    dropPendingEffectsSave();
    saveEffectsChains();
}

void VellorEngine::saveEffectsChains() {
    dropPendingEffectsSave();
    if (const auto write = currentSongWrite(effectsChains_)) writeSongFile(*write);
}

Status VellorEngine::openEffectsProcessor(const QString& channel) {
    if (channel != QLatin1String("master") || hasEffectsProcessor(channel)) {
        audioEngine_->enableEffectsProcessor(channel);
        return {};
    }
    {
        // The processor and its chain reach the audio thread together.
        audio::AudioGraph::Batch batch(audioEngine_->graph());
        audioEngine_->enableMasterEffectsProcessor();
        const auto& master = audioEngine_->effectsProcessors().at(channel);
        master->applyNeutralDefaults();
        if (const auto it = effectsChains_.find(channel); it != effectsChains_.end()) master->apply(it->second, tempo());
    }
    return audioEngine_->restartIfNeeded();
}

void VellorEngine::loadEffectsChains(const Song& song) {
    const auto folder = songManager_->songDirectory(song);
    std::optional<EffectsChainMap> chains;
    if (folder) {
        // A value that cannot be read costs only its field (or its channel),
        // with a line naming it; a file that cannot be read at all applies
        // nothing and is kept aside by the next save.
        RangeCheck check(QDir(*folder).dirName() + QLatin1Char('/') + songfiles::kEffectsFile);
        auto read = songfiles::loadEffects(*folder, check.unreadable());
        if (!read)
            check.note(read.error() + QStringLiteral("; no effects chain applied, and the next save keeps it aside"));
        else if (*read)
            chains = std::move(**read);
        if (chains)
            for (auto& [channel, chain] : *chains) check.effects(channel, chain);
    }
    effectsChainsFromFile_ = chains.has_value();
    effectsChains_ = chains ? std::move(*chains) : EffectsChainMap{};
    for (const auto& [key, effects] : audioEngine_->effectsProcessors()) effects->applyNeutralDefaults();
    for (const auto& [channel, chain] : effectsChains_) audioEngine_->applyEffectsChain(chain, channel, song.bpm);
}

std::optional<float> VellorEngine::gainReductionDb(const QString& channel) const {
    return audioEngine_->gainReductionDb(channel);
}

float VellorEngine::takeOutputPeak() { return audioEngine_->takeMainMixPeak(); }

void VellorEngine::setVolume(const QString& instrument, float volume) {
    if (!std::isfinite(volume)) return;
    volume = static_cast<float>(ranges::clamp(volume, ranges::kLevel));
    const bool changed = volume != audioEngine_->getVolume(stemChannel(instrument));
    audioEngine_->setVolume(stemChannel(instrument), volume);
    audioEngine_->setVolume(midiChannel(instrument), volume);
    if (!changed) return;
    levelLog_.post(QStringLiteral("volume of ") + instrument, QStringLiteral("🎚️ ") + oneLine(instrument) + QStringLiteral(" volume: ") + percent(volume));
    emit volumeChanged(instrument);
    broadcastStatus();
}

void VellorEngine::setMuted(const QString& instrument, bool muted) {
    const bool changed = muted != userMuted_.contains(instrument);
    if (muted)
        userMuted_.insert(instrument);
    else
        userMuted_.remove(instrument);
    audioEngine_->setMuted(stemChannel(instrument), muted);
    audioEngine_->setMuted(midiChannel(instrument), muted);
    if (!changed) return;
    log(kTag, oneLine(instrument) + (muted ? QStringLiteral(": 🔇 MUTED") : QStringLiteral(": 🔊 UNMUTED")));
    if (!settingSolo_) {
        const auto& song = songManager_->currentSong();
        solo_.mutesChanged(song && !clickOnly_ ? instrumentNames(*song) : QStringList(), userMuted_);
    }
    emit mutesChanged();
    broadcastStatus();
}

void VellorEngine::setSoloed(const QString& instrument, bool soloed) {
    const auto& song = songManager_->currentSong();
    if (!song || clickOnly_) return;
    const QStringList names = instrumentNames(*song);
    if (!names.contains(instrument)) return;
    const QSet<QString> after = solo_.press(names, instrument, soloed, userMuted_);
    settingSolo_ = true;
    for (const QString& name : names) setMuted(name, after.contains(name));
    settingSolo_ = false;
}

bool VellorEngine::isSoloed(const QString& instrument) const {
    const auto& song = songManager_->currentSong();
    return song && !clickOnly_ && SoloMutes::isSoloed(instrumentNames(*song), instrument, userMuted_);
}

void VellorEngine::keepMutesBeforeSolo(QSet<QString> before) {
    const auto& song = songManager_->currentSong();
    if (!song || clickOnly_) return;
    solo_.keep(instrumentNames(*song), userMuted_, std::move(before));
}

void VellorEngine::setClickEnabled(bool enabled) {
    clickTrack_->setEnabled(enabled);
    if (enabled && phase_ == TransportPhase::playing && !clickTrack_->isClicking()) clickTrack_->startClick();
}


void VellorEngine::applyModeRouting(const QString& name, PlaybackMode mode) {
    const bool muted = userMuted_.contains(name);
    if (mode == PlaybackMode::stem) {
        audioEngine_->setMuted(stemChannel(name), muted);
        audioEngine_->setMuted(midiChannel(name), true);
    } else {
        audioEngine_->setMuted(stemChannel(name), true);
        audioEngine_->setMuted(midiChannel(name), muted);
    }
}

std::optional<PlaybackMode> VellorEngine::instrumentMode(const QString& instrument) const {
    auto it = instrumentModes_.find(instrument);
    if (it == instrumentModes_.end()) return std::nullopt;
    return it->second;
}

void VellorEngine::setPlaybackMode(const QString& instrument, PlaybackMode mode) {
    const bool playing = phase_ == TransportPhase::playing;
    const InstrumentConfig* config = nullptr;
    if (const auto& song = songManager_->currentSong())
        if (auto it = song->instruments.find(instrument.toStdString()); it != song->instruments.end()) config = &it->second;
    const auto current = instrumentMode(instrument);

    PlaybackMode resolved = mode;
    switch (mode) {
    case PlaybackMode::stem:
        resolved = config && config->canPlayStem() ? PlaybackMode::stem : current.value_or(PlaybackMode::midi);
        break;
    case PlaybackMode::midi:
        resolved = config && config->canPlayMIDI() ? PlaybackMode::midi : current.value_or(PlaybackMode::stem);
        break;
    case PlaybackMode::hybrid: resolved = config ? config->effectiveMode() : PlaybackMode::stem; break;
    }

    const std::int64_t at = audioEngine_->startTimeNow().frame;
    const double position = playing ? stemPositionAt(at, true).value_or(0.0) : 0.0;
    instrumentModes_[instrument] = resolved;
    applyModeRouting(instrument, resolved);
    if (playing && position > 0) {
        if (const auto player = stem(instrument)) {
            player->stop();
            // Back in step with the other stems on the same frame.
            if (resolved == PlaybackMode::stem) player->play(position, audio::AudioTime{at});
        }
    }
    updateClickStems();
    log(kTag, oneLine(instrument) + QStringLiteral(": switched to %1 mode (pos: %2s)")
                                        .arg(resolved == PlaybackMode::stem ? QStringLiteral("🎵 STEM") : QStringLiteral("🎹 MIDI"),
                                             fmt::qfixed(position, 1)));
    broadcastStatus();
}

std::optional<HumanizationProfile> VellorEngine::humanization(const QString& instrument) const {
    auto it = humanizers_.find(instrument);
    if (it == humanizers_.end()) return std::nullopt;
    return it->second->profile;
}

void VellorEngine::setHumanization(const QString& instrument, const HumanizationProfile& profile) {
    const auto it = humanizers_.find(instrument);
    if (it == humanizers_.end()) return;
    HumanizationProfile held = profile;
    RangeCheck(QStringLiteral("humanizer")).humanization(oneLine(instrument).toStdString(), held);
    it->second->profile = held;
}

void VellorEngine::setFeel(const QString& instrument, double feel) {
    if (auto profile = humanization(instrument)) {
        profile->feel = feel;
        setHumanization(instrument, *profile);
    }
}

// ---------------------------------------------------------------- status

EngineStatus VellorEngine::status() const {
    EngineStatus s;
    s.state = state();
    // The position now, not the last tick's.
    const auto at = phase_ == TransportPhase::playing ? positionAtSeconds(playbackTime(), tempo(), beatsPerBar()) : position_;
    s.currentBar = at.bar;
    s.currentBeat = at.beat;
    s.masterVolume = finiteOr(audioEngine_->masterVolume(), 0.0);
    s.clickEnabled = clickTrack_->isEnabled();
    s.clickVolume = clickTrack_->volume();
    s.countInBars = clickTrack_->countInBars();
    s.countInAudible = clickTrack_->countInAudible();
    s.clickBpm = finiteOr(clickTrack_->bpm(), 0.0);
    s.beatOffset = finiteOr(clickTrack_->beatOffset(), 0.0);
    if (tapTempo_.bpm() > 0) s.tapBpm = tapTempo_.bpm();
    if (trim_ && !clickOnly_) {
        s.trimStart = trim_->startTime;
        s.trimEnd = trim_->endTime;
    }
    if (clickOnly_) {
        // The click-only item, not the song whose graph stays behind it.
        s.currentSong = clickOnlyTitle_;
        s.bpm = finiteOr(clickOnlyBpm_, 0.0);
    } else if (const auto& song = songManager_->currentSong()) {
        s.currentSong = song->title;
        s.bpm = finiteOr(song->bpm, 0.0);
        for (const auto& [key, config] : song->instruments) {
            // The status goes out as JSON, with the song's own key.
            const QString name = QString::fromStdString(key);
            InstrumentStatus i;
            i.name = key;
            i.volume = static_cast<float>(finiteOr(audioEngine_->getVolume(stemChannel(name)), VellorAudioEngine::kDefaultVolume));
            i.isMuted = userMuted_.contains(name);
            i.humanization = config.humanization;
            i.playbackMode = instrumentMode(name).value_or(config.effectiveMode());
            i.canPlayMIDI = config.canPlayMIDI();
            i.canPlayStem = config.canPlayStem();
            s.instruments.push_back(std::move(i));
        }
    }
    return s;
}

void VellorEngine::broadcastStatus() {
    if (!holdStatus_) statusPacer_.request();
}

void VellorEngine::broadcastMessage(const ServerMessage& message) {
    // A status still waiting goes first: controllers see things in order.
    statusPacer_.flush();
    controlServer_->broadcastMessage(message);
}

// ---------------------------------------------------------------- remote plumbing

std::optional<Song> VellorEngine::selectLibrarySong(const QString& id) {
    const std::string key = id.toStdString(); // the library's ids are the song files' own
    std::optional<Song> song = songManager_->songWithId(key);
    if (!song) {
        log(kTag, "⚠️ Song not found: " + oneLine(key));
        broadcastMessage(ServerMessage::error("Song not found: " + oneLine(key)));
    }
    return song;
}

void VellorEngine::setCountInBars(std::int64_t bars) {
    clickTrack_->setCountInBars(static_cast<int>(std::clamp<std::int64_t>(bars, static_cast<std::int64_t>(ranges::kCountInBars.lo),
                                                                        static_cast<std::int64_t>(ranges::kCountInBars.hi))));
    broadcastStatus();
}

std::optional<double> VellorEngine::currentSongBpm() const {
    if (const auto& song = songManager_->currentSong()) return song->bpm;
    return std::nullopt;
}

} // namespace vellor
