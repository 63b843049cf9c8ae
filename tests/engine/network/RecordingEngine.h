/*
 * Turns calls on the engine interface into lines of text in `calls`, and keeps the resulting state
 * in plain public fields that the getters and status() read back. Tests compare that list whole,
 * so the wording and number format of an entry are part of the contract. Getters and logSettled()
 * leave no entry. Where a change is announced the order is fixed: record, change the field, then
 * publish(), which builds a fresh EngineStatus for onStatus, so a listener sees the new state and
 * finds the call already listed.
 */
#pragma once
// A stand-in for the engine facade that remote commands drive: it records
// every call in order, keeps the little state a status shows, and publishes
// a status where the engine would (after transport, level, mute, mode and
// load changes, and when asked). It keeps the names as the records do
// (std::string), converting what the engine's interface hands it.
#include "engine/Network/RemoteCommands.h"
#include "platform/core/Log.h"

#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vellor::test {

class RecordingEngine : public RemoteControlledEngine {
public:
    std::vector<std::string> calls;
    std::function<void(const EngineStatus&)> onStatus; // where published statuses go

    // The state from here down is public so a test can set up a starting point directly, with no
    // entry in `calls` and no status published.
    TransportState transport = TransportState::stopped;
    std::vector<Song> library;
    std::optional<Song> current;
    float master = 1.0f;
    std::map<std::string, float> volumes;
    std::set<std::string> muted;
    std::map<std::string, PlaybackMode> modes;
    std::map<std::string, HumanizationProfile> humanizers;
    bool clickOn = false;
    float clickVolume = 1.0f;
    std::int64_t countInBars = 0;

    TransportState state() const override { return transport; }
    void play() override {
        record("play");
        // Publishes even when already playing: setTransport() does not compare old and new state.
        setTransport(TransportState::playing);
    }
    void pause() override {
        record("pause");
        // The call is recorded in every state, but only a playing engine becomes paused. Pausing a
        // stopped one adds "pause" and publishes nothing.
        if (transport == TransportState::playing) setTransport(TransportState::paused);
    }
    void stopPlayback() override {
        record("stopPlayback");
        setTransport(TransportState::stopped);
    }

    Status nextSong() override {
        record("nextSong");
        return {};
    }
    Status previousSong() override {
        record("previousSong");
        return {};
    }
    std::optional<Song> selectLibrarySong(const QString& songId) override {
        const std::string id = songId.toStdString();
        record("selectLibrarySong " + id);
        // Returns a copy of the first song with this id, or nothing for an unknown id. `current`
        // is left alone: loading is the separate loadRemoteSong() step.
        for (const auto& s : library)
            if (s.id == id) return s;
        return std::nullopt;
    }
    Status loadRemoteSong(const Song& song) override {
        record("loadRemoteSong " + song.id);
        current = song;
        // Mutes and modes belong to the song being replaced; volumes and humanizers carry over.
        // Both are cleared before setTransport(), whose single status must already show the new
        // song without them.
        muted.clear();
        modes.clear();
        setTransport(TransportState::stopped);
        return {};
    }

    void setMasterVolume(float v) override {
        record("setMasterVolume " + text(v));
        master = v;
        publish();
    }
    void setVolume(const QString& name, float v) override {
        const std::string n = name.toStdString();
        record("setVolume " + n + " " + text(v));
        volumes[n] = v;
        publish();
    }
    void setMuted(const QString& name, bool m) override {
        const std::string n = name.toStdString();
        record("setMuted " + n + " " + text(m));
        if (m)
            muted.insert(n);
        else
            muted.erase(n);
        publish();
    }
    std::optional<PlaybackMode> instrumentMode(const QString& n) const override {
        // Answers only from modes set on this engine. Nothing is returned for an instrument left
        // at its song's own mode, although status() shows that mode.
        auto it = modes.find(n.toStdString());
        return it == modes.end() ? std::nullopt : std::optional(it->second);
    }
    void setPlaybackMode(const QString& name, PlaybackMode m) override {
        const std::string n = name.toStdString();
        record("setPlaybackMode " + n + " " + std::string(toString(m)));
        modes[n] = m;
        publish();
    }

    std::optional<HumanizationProfile> humanization(const QString& n) const override {
        auto it = humanizers.find(n.toStdString());
        return it == humanizers.end() ? std::nullopt : std::optional(it->second);
    }
    void setHumanization(const QString& name, const HumanizationProfile& p) override {
        const std::string n = name.toStdString();
        record("setHumanization " + n + " timing=" + text(p.timingVariance) + " velocity=" +
               text(p.velocityVariance) + " pushPull=" + text(p.pushPull) + " feel=" + text(p.feel));
        // Kept for humanization() to read back. No status is published here.
        humanizers[n] = p;
    }

    bool isClickEnabled() const override { return clickOn; }
    void setClickEnabled(bool on) override {
        record("setClickEnabled " + text(on));
        // The click setters change state silently; the new value goes out with the next status,
        // for example after broadcastStatus().
        clickOn = on;
    }
    void startClick() override { record("startClick"); }
    void stopClick() override { record("stopClick"); }
    void setClickVolume(float v) override {
        record("setClickVolume " + text(v));
        clickVolume = v;
    }
    void setCountInBars(std::int64_t bars) override {
        record("setCountInBars " + text(bars));
        countInBars = bars;
    }
    void setClickBeatOffset(double s) override { record("setClickBeatOffset " + text(s)); }
    std::optional<double> currentSongBpm() const override {
        // Nothing means no song is loaded. A loaded song with bpm 0 gives 0, so callers have to
        // handle both cases.
        return current ? std::optional(current->bpm) : std::nullopt;
    }

    void tapBeat() override { record("tapBeat"); }
    void resetBeatCount() override { record("resetBeatCount"); }
    void broadcastStatus() override {
        record("broadcastStatus");
        publish();
    }
    // Written at once here: the real engine waits for the value to rest.
    void logSettled(const QString&, const QString& line) override { log("VellorEngine", line); }

    EngineStatus status() const {
        EngineStatus s;
        s.state = transport;
        // Without a song the title and tempo keep their EngineStatus defaults and the instrument
        // list stays empty.
        if (current) {
            s.currentSong = current->title;
            s.bpm = current->bpm;
        }
        s.masterVolume = master;
        s.clickEnabled = clickOn;
        s.clickVolume = clickVolume;
        s.countInBars = countInBars;
        if (current)
            for (const auto& [name, config] : current->instruments) {
                InstrumentStatus i;
                i.name = name;
                // 0.8 is the level shown until setVolume() has stored one for this name.
                i.volume = volumes.count(name) ? volumes.at(name) : 0.8f;
                i.isMuted = muted.count(name) > 0;
                i.humanization = config.humanization;
                // A mode set on the engine wins over the one the song's configuration implies.
                i.playbackMode = modes.count(name) ? modes.at(name) : config.effectiveMode();
                i.canPlayMIDI = config.canPlayMIDI();
                i.canPlayStem = config.canPlayStem();
                s.instruments.push_back(i);
            }
        return s;
    }

private:
    template <class T>
    static std::string text(T v) {
        // Default stream formatting gives the short forms tests expect: 0.7f becomes "0.7", 1.0f
        // becomes "1" and true becomes "1".
        std::ostringstream out;
        out << v;
        return out.str();
    }
    void record(std::string call) { calls.push_back(std::move(call)); }
    void publish() {
        // An empty std::function would throw when called, so an engine without a listener skips
        // building the status.
        if (onStatus) onStatus(status());
    }
    void setTransport(TransportState s) {
        transport = s;
        publish();
    }
};

} // namespace vellor::test
