#pragma once
// Mixer hosts for the tests, in two halves the way the application has them:
// - FakeAppState<EngineHalf>: the application state's part (selected song,
//   transport flags, lock, effects selection, setlist entry, click tempo and
//   beat offset with the tempo clamped to 20...400), with setters for the
//   test to play the rest of the application, on a manual clock;
// - FakeEngine: the engine's part as it behaves (stored channel volumes
//   defaulting to 0.8, the set of user mutes, the click generator's flag and
//   volume, each change told by its signal), where no real engine is wanted.
// FakeMixerHost joins the two; FakeAppState<EngineMixerHost> puts the fake
// application state over a real engine.
#include "app/mixer/MixerHost.h"
#include "engine/Transport/SoloMutes.h"

#include <QSet>
#include <QTimer>

#include <algorithm>
#include <map>

namespace vellor::mixer::test {

inline Song makeSong(const std::string& id, std::initializer_list<const char*> instruments, double bpm = 120.0) {
    Song song;
    song.id = id;
    song.title = id;
    song.bpm = bpm;
    for (const char* name : instruments) {
        InstrumentConfig config;
        config.name = name;
        config.stemFile = std::string("stems/") + name + ".wav";
        song.instruments.emplace(name, config);
    }
    return song;
}

class FakeEngine : public MixerHost {
public:
    // Changes made by someone else (a saved mix, a remote controller).
    void setGenerator(bool enabled, float volume) {
        clickEnabled = enabled;
        clickVol = volume;
        emit clickChanged();
    }
    void setMaster(float volume) {
        master = volume;
        emit masterVolumeChanged();
    }
    void setOutputLevel(float level) {
        level_ = level;
        emit outputLevelChanged();
    }

    QSet<QString> userMuted;
    float master = 1.0f;
    bool clickEnabled = false; // the generator's flag
    float clickVol = 1.0f;

    void setVolume(const QString& instrument, float volume) override {
        volumes_[instrument + QStringLiteral("_stem")] = volume;
        volumes_[instrument + QStringLiteral("_midi")] = volume;
        emit volumeChanged(instrument);
    }
    void setMuted(const QString& instrument, bool muted) override {
        if (muted)
            userMuted.insert(instrument);
        else
            userMuted.remove(instrument);
        solo_.mutesChanged(instruments(), userMuted);
        emit mutesChanged();
    }
    // The engine's solo rule and memory, on this fake's mutes.
    void setSoloed(const QString& instrument, bool soloed) override {
        if (!instruments().contains(instrument)) return;
        userMuted = solo_.press(instruments(), instrument, soloed, userMuted);
        emit mutesChanged();
    }
    bool isUserMuted(const QString& instrument) const override { return userMuted.contains(instrument); }
    float channelVolume(const QString& channel) const override {
        const auto it = volumes_.find(channel);
        return it == volumes_.end() ? 0.8f : it->second;
    }
    void setMasterVolume(float volume) override { setMaster(volume); }
    float masterVolume() const override { return master; }
    float outputLevel() const override { return level_; }

    bool clickGeneratorEnabled() const override { return clickEnabled; }
    void setClickGeneratorEnabled(bool enabled) override { setGenerator(enabled, clickVol); }
    float clickVolume() const override { return clickVol; }
    void setClickVolume(float volume) override { setGenerator(clickEnabled, volume); }

private:
    QStringList instruments() const { return selectedSong() ? instrumentNames(*selectedSong()) : QStringList(); }

    float level_ = 0.0f;
    std::map<QString, float> volumes_;
    SoloMutes solo_;
};

template <typename EngineHalf>
class FakeAppState : public EngineHalf {
public:
    using EngineHalf::EngineHalf;

    ManualScheduler clock;

    // ---- what the test plays ----
    void selectSong(std::optional<Song> song) {
        song_ = std::move(song);
        emit this->selectedSongChanged();
    }
    void setTransport(bool playing, bool paused) {
        playing_ = playing;
        paused_ = paused;
        // As the engine: the position ticks 20 times a second while playing.
        if (playing && !paused) {
            if (!ticking_) QObject::connect(&ticks_, &QTimer::timeout, this, [this] { emit this->positionChanged(); });
            ticking_ = true;
            ticks_.start(50);
        } else {
            ticks_.stop();
        }
        emit this->transportChanged();
    }
    void flipBeat() {
        pulse_ = !pulse_;
        emit this->beatPulseChanged();
    }
    void setMixerLocked(bool locked) {
        locked_ = locked;
        emit this->mixerLockedChanged();
    }
    void setEntryIndex(std::optional<int> index) {
        entry_ = index;
        emit this->activeSetlistEntryIndexChanged();
    }

    // ---- what the test reads ----
    std::optional<QString> effectsChannel;
    double beatOffset = 0.0;
    std::optional<double> clickBpm;

    // ---- MixerHost ----
    Scheduler& scheduler() override { return clock; }
    const Song* selectedSong() const override { return song_ ? &*song_ : nullptr; }
    bool isPlaying() const override { return playing_; }
    bool isPaused() const override { return paused_; }
    bool beatPulse() const override { return pulse_; }
    bool mixerLocked() const override { return locked_; }
    std::optional<QString> selectedEffectsChannel() const override { return effectsChannel; }
    void openEffectsPanel(const QString& channel) override {
        effectsChannel = channel;
        emit this->selectedEffectsChannelChanged();
    }
    void closeEffectsPanel() override {
        effectsChannel.reset();
        emit this->selectedEffectsChannelChanged();
    }
    std::optional<int> activeSetlistEntryIndex() const override { return entry_; }

    double activeBeatOffset() const override { return beatOffset; }
    std::optional<double> activeClickBpm() const override { return clickBpm; }
    void nudgeBeatOffset(double seconds) override { setBeatOffset(beatOffset + seconds); }
    void setBeatOffset(double seconds) override {
        beatOffset = seconds;
        emit this->beatSyncChanged();
    }
    void nudgeClickBpm(double delta) override {
        const double base = clickBpm ? *clickBpm : (song_ ? song_->bpm : 120.0);
        clickBpm = std::max(std::min(base + delta, 400.0), 20.0);
        emit this->beatSyncChanged();
    }
    void resetClickBpm() override {
        clickBpm.reset();
        emit this->beatSyncChanged();
    }

private:
    std::optional<Song> song_;
    bool playing_ = false, paused_ = false, pulse_ = false, locked_ = false;
    std::optional<int> entry_;
    QTimer ticks_;
    bool ticking_ = false;
};

using FakeMixerHost = FakeAppState<FakeEngine>;

} // namespace vellor::mixer::test
