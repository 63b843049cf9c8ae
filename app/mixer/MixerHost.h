#pragma once
// What the mixer's strips use of the application state and the engine
// facade, and nothing more: the selected song, the transport flags, the
// mixer lock and the effects selection of the application state; channel
// volumes and mutes, the master volume and the output level of the engine;
// the click generator; and the click tempo and beat-offset operations.
//
// The strips keep no copies: they show what they read here, every change
// they make goes through here, and the signals (whoever made the change: a
// strip, a saved mix, a remote controller) are what redraws them.
//
// Main thread only.
#include "engine/Models/Song.h"
#include "platform/core/Scheduler.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vellor::mixer {

class MixerHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The mixer host comes from the application state")
public:
    using QObject::QObject;
    ~MixerHost() override = default;

    // Timers of the faders' writes.
    virtual Scheduler& scheduler() = 0;

    // ---- application state ----
    // The song loaded in the mixer; null when none (nothing, or a click-only
    // setlist entry, is loaded).
    virtual const Song* selectedSong() const = 0;
    virtual bool isPlaying() const = 0;
    virtual bool isPaused() const = 0;
    // Flips once on every new beat of the playback position.
    virtual bool beatPulse() const = 0;
    virtual bool mixerLocked() const = 0;
    // The channel whose effects panel is open (an instrument name or "master").
    virtual std::optional<QString> selectedEffectsChannel() const = 0;
    // Selects the channel and opens its effects panel.
    virtual void openEffectsPanel(const QString& channel) = 0;
    // Empties the selection, which closes the panel.
    virtual void closeEffectsPanel() = 0;
    virtual std::optional<int> activeSetlistEntryIndex() const = 0;

    // ---- engine ----
    // Volume and mute of both channels of an instrument.
    virtual void setVolume(const QString& instrument, float volume) = 0;
    virtual void setMuted(const QString& instrument, bool muted) = 0;
    // Solo (every other instrument muted) or un-solo (the mutes from before
    // the solo back), as the engine keeps them.
    virtual void setSoloed(const QString& instrument, bool soloed) = 0;
    // Whether the instrument is in the engine's set of user mutes.
    virtual bool isUserMuted(const QString& instrument) const = 0;
    // The volume last stored for a graph channel ("vocals_stem"), 0.8 when none.
    virtual float channelVolume(const QString& channel) const = 0;
    virtual void setMasterVolume(float volume) = 0;
    virtual float masterVolume() const = 0;
    // The level the master meter shows.
    virtual float outputLevel() const = 0;

    // ---- click generator ----
    virtual bool clickGeneratorEnabled() const = 0;
    // Off also stops a running click; on while playing starts it.
    virtual void setClickGeneratorEnabled(bool enabled) = 0;
    virtual float clickVolume() const = 0;
    virtual void setClickVolume(float volume) = 0;

    // ---- click tempo and beat offset of the selected song ----
    virtual double activeBeatOffset() const = 0;
    // Empty: the click follows the song's tempo.
    virtual std::optional<double> activeClickBpm() const = 0;
    virtual void nudgeBeatOffset(double seconds) = 0;
    virtual void setBeatOffset(double seconds) = 0;
    virtual void nudgeClickBpm(double delta) = 0;
    virtual void resetClickBpm() = 0;

signals:
    // The selected song was replaced (another song, none, or a changed copy).
    void selectedSongChanged();
    // isPlaying or isPaused changed.
    void transportChanged();
    void beatPulseChanged();
    // The playback position moved: each position tick while playing.
    void positionChanged();
    void mixerLockedChanged();
    void selectedEffectsChannelChanged();
    void activeSetlistEntryIndexChanged();
    // The engine's set of user mutes changed.
    void mutesChanged();
    // An instrument's volume changed.
    void volumeChanged(const QString& instrument);
    void masterVolumeChanged();
    // The click's on/off or volume changed.
    void clickChanged();
    void outputLevelChanged();
    // activeBeatOffset or activeClickBpm changed.
    void beatSyncChanged();
};

} // namespace vellor::mixer
