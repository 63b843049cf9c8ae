#pragma once
// A mixer host that keeps the engine's and the application state's values
// the way they behave (stored channel volumes defaulting to 0.8, the set of
// user mutes, the click generator's flag and volume, the beat offset and the
// clamped click tempo), with setters for the test to play the rest of the
// application, on a manual clock.
#include "app/mixer/MixerHost.h"

#include <QSet>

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

class FakeMixerHost : public MixerHost {
public:
    ManualScheduler clock;

    // ---- what the test plays ----
    void selectSong(std::optional<Song> song) {
        song_ = std::move(song);
        emit selectedSongChanged();
    }
    void setTransport(bool playing, bool paused) {
        playing_ = playing;
        paused_ = paused;
        emit transportChanged();
    }
    void flipBeat() {
        pulse_ = !pulse_;
        emit beatPulseChanged();
    }
    void setMixerLocked(bool locked) {
        locked_ = locked;
        emit mixerLockedChanged();
    }
    void setOutputLevel(float level) {
        level_ = level;
        emit outputLevelChanged();
    }
    void setEntryIndex(std::optional<int> index) {
        entry_ = index;
        emit activeSetlistEntryIndexChanged();
    }
    // A saved mix applied by someone else.
    void storeVolume(const QString& channel, float volume) { volumes_[channel] = volume; }
    void setGenerator(bool enabled, float volume) {
        clickEnabled = enabled;
        clickVol = volume;
    }

    // ---- what the test reads ----
    QSet<QString> userMuted;
    std::map<QString, float> volumes() const { return volumes_; }
    float master = 1.0f;
    bool clickEnabled = false; // the generator's flag
    float clickVol = 1.0f;
    bool clickRunning = false;
    bool appClickEnabled = false; // the application state's mirror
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
        emit selectedEffectsChannelChanged();
    }
    void closeEffectsPanel() override {
        effectsChannel.reset();
        emit selectedEffectsChannelChanged();
    }
    std::optional<int> activeSetlistEntryIndex() const override { return entry_; }
    void setClickEnabled(bool enabled) override { appClickEnabled = enabled; }

    void setVolume(const QString& instrument, float volume) override {
        volumes_[instrument + QStringLiteral("_stem")] = volume;
        volumes_[instrument + QStringLiteral("_midi")] = volume;
    }
    void setMuted(const QString& instrument, bool muted) override {
        if (muted)
            userMuted.insert(instrument);
        else
            userMuted.remove(instrument);
        emit mutesChanged();
    }
    bool isUserMuted(const QString& instrument) const override { return userMuted.contains(instrument); }
    float channelVolume(const QString& channel) const override {
        const auto it = volumes_.find(channel);
        return it == volumes_.end() ? 0.8f : it->second;
    }
    void setMasterVolume(float volume) override { master = volume; }
    float masterVolume() const override { return master; }
    float outputLevel() const override { return level_; }

    bool clickGeneratorEnabled() const override { return clickEnabled; }
    void setClickGeneratorEnabled(bool enabled) override {
        clickEnabled = enabled;
        if (!enabled) clickRunning = false;
    }
    float clickVolume() const override { return clickVol; }
    void setClickVolume(float volume) override { clickVol = volume; }
    void startClick() override { clickRunning = clickEnabled; }
    void stopClick() override { clickRunning = false; }

    double activeBeatOffset() const override { return beatOffset; }
    std::optional<double> activeClickBpm() const override { return clickBpm; }
    void nudgeBeatOffset(double seconds) override { setBeatOffset(beatOffset + seconds); }
    void setBeatOffset(double seconds) override {
        beatOffset = seconds;
        emit beatSyncChanged();
    }
    void nudgeClickBpm(double delta) override {
        const double base = clickBpm ? *clickBpm : (song_ ? song_->bpm : 120.0);
        clickBpm = std::max(std::min(base + delta, 400.0), 20.0);
        emit beatSyncChanged();
    }
    void resetClickBpm() override {
        clickBpm.reset();
        emit beatSyncChanged();
    }

private:
    std::optional<Song> song_;
    bool playing_ = false, paused_ = false, pulse_ = false, locked_ = false;
    float level_ = 0.0f;
    std::optional<int> entry_;
    std::map<QString, float> volumes_;
};

} // namespace vellor::mixer::test
