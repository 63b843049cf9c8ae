#pragma once
// What each remote-control command does to the engine.
//
// The control server decodes a controller's message into a ControlCommand
// and hands it, on the main thread, to handleRemoteCommand(), which
// dispatches on the command's type and action and calls the engine through
// RemoteControlledEngine. That interface names exactly the engine operations
// remote commands need; the engine facade VellorEngine implements it
// (forwarding the click operations to its ClickTrackGenerator, the taps to
// its beat tracker ClickSync and the library look-up to its SongManager),
// and tests drive the dispatch with a recording fake.
//
// Values from controllers are checked before they reach the engine: a
// command carrying a non-finite value is refused with a log line; channel,
// master and click volumes, count-in bars, the click offset and humaniser
// values are held to the ranges every other source has (ValueRanges.h), with
// a log line. A command whose required fields are missing, or whose action is
// unknown (an unknown playback mode included), does nothing.
#include "engine/Models/EngineStatus.h"
#include "engine/Models/Song.h"
#include "engine/Network/ControlProtocol.h"
#include "platform/core/Result.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vellor {

class RemoteControlledEngine {
public:
    virtual ~RemoteControlledEngine() = default;

    // Transport. play() starts (with the count-in when bars are set) or
    // resumes from a pause; each transition broadcasts the status itself.
    virtual TransportState state() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stopPlayback() = 0;

    // Songs. nextSong()/previousSong() load the neighbour in the library's
    // current setlist (nothing without one). selectLibrarySong() returns the
    // library song with that id; an unknown id returns none and answers the
    // controllers with an error. loadRemoteSong() loads a song a controller
    // asked for: one whose package cannot be loaded changes nothing (the
    // song loaded before stays, playing if it was) and is answered to the
    // controllers with an error. Load errors come back; remote commands drop
    // them (the controllers have been answered).
    virtual Status nextSong() = 0;
    virtual Status previousSong() = 0;
    virtual std::optional<Song> selectLibrarySong(const QString& id) = 0;
    virtual Status loadRemoteSong(const Song& song) = 0;

    // Levels, mutes and modes; each ends with a status broadcast. An
    // instrument goes by its channel name (its key in the song).
    virtual void setMasterVolume(float volume) = 0;
    virtual void setVolume(const QString& instrument, float volume) = 0;
    virtual void setMuted(const QString& instrument, bool muted) = 0;
    // The instrument's mode in force; none for a name without one.
    virtual std::optional<PlaybackMode> instrumentMode(const QString& instrument) const = 0;
    virtual void setPlaybackMode(const QString& instrument, PlaybackMode mode) = 0;

    // The live humaniser's profile; none for an instrument without a MIDI part.
    virtual std::optional<HumanizationProfile> humanization(const QString& instrument) const = 0;
    virtual void setHumanization(const QString& instrument, const HumanizationProfile& profile) = 0;

    // Click and count-in (the click generator).
    virtual bool isClickEnabled() const = 0;
    virtual void setClickEnabled(bool enabled) = 0;
    virtual void startClick() = 0;
    virtual void stopClick() = 0;
    virtual void setClickVolume(float volume) = 0;
    virtual void setCountInBars(std::int64_t bars) = 0;
    // The click's beat offset, at once; kept in the song's beat sync as a
    // nudge on screen is, by one write for a burst of them, made off the
    // main thread.
    virtual void setClickBeatOffset(double seconds) = 0;
    // The current song's tempo; none without a current song.
    virtual std::optional<double> currentSongBpm() const = 0;

    // The beat tracker (ClickSync): a beat now, on the engine's clock, and a
    // fresh count of bars and beats. Neither touches the click, the song or
    // the mixer's tap tempo, and neither sends a status.
    virtual void tapBeat() = 0;
    virtual void resetBeatCount() = 0;

    // Sends the engine status to every connected controller.
    virtual void broadcastStatus() = 0;
    // A line about a value a slider moves (a level, an offset): written
    // once the value comes to rest, not for every step.
    virtual void logSettled(const QString& key, const QString& line) = 0;
};

// Tempo used for a click offset without a current song (or with a song
// whose tempo is not a positive number).
inline constexpr double kRemoteFallbackBpm = 150.0;

// Executes one decoded command. Never throws.
void handleRemoteCommand(RemoteControlledEngine& engine, const ControlCommand& command);

} // namespace vellor
