/*
 * Connects a mixer to the application state by forwarding its reads and edits to AppState and
 * passing AppState's change signals on as the host's own. No state is copied here: each getter
 * asks app_ when called, so a listener reading back after a signal gets the value AppState then
 * holds. app_ is a plain reference, so the AppState must outlive this object.
 */
#include "app/mixer/AppStateMixerHost.h"

#include "app/state/AppState.h"

namespace vellor::mixer {

AppStateMixerHost::AppStateMixerHost(AppState& app, QObject* parent)
    : EngineMixerHost(app.engine(), parent), app_(app) {
    connect(&app, &AppState::selectedSongChanged, this, &MixerHost::selectedSongChanged);
    // Playing and paused share one signal that does not say which of them changed, so listeners
    // read both again.
    connect(&app, &AppState::isPlayingChanged, this, &MixerHost::transportChanged);
    connect(&app, &AppState::isPausedChanged, this, &MixerHost::transportChanged);
    connect(&app, &AppState::beatPulseChanged, this, &MixerHost::beatPulseChanged);
    connect(&app, &AppState::playbackTimeChanged, this, &MixerHost::positionChanged);
    connect(&app, &AppState::mixerLockedChanged, this, &MixerHost::mixerLockedChanged);
    connect(&app, &AppState::selectedEffectsChannelChanged, this, &MixerHost::selectedEffectsChannelChanged);
    connect(&app, &AppState::activeSetlistEntryIndexChanged, this, &MixerHost::activeSetlistEntryIndexChanged);
    connect(&app, &AppState::outputLevelChanged, this, &MixerHost::outputLevelChanged);
    // The beat offset and the click tempo are likewise announced together, as beatSyncChanged.
    connect(&app, &AppState::activeBeatOffsetChanged, this, &MixerHost::beatSyncChanged);
    connect(&app, &AppState::activeClickBpmChanged, this, &MixerHost::beatSyncChanged);
}

Scheduler& AppStateMixerHost::scheduler() { return app_.scheduler(); }

const Song* AppStateMixerHost::selectedSong() const {
    const auto& song = app_.selectedSong();
    // Null means no song is selected. The pointer is borrowed and nothing here keeps the song
    // alive, so do not hold it across a change of song.
    return song ? &*song : nullptr;
}

bool AppStateMixerHost::isPlaying() const { return app_.isPlaying(); }
bool AppStateMixerHost::isPaused() const { return app_.isPaused(); }
bool AppStateMixerHost::beatPulse() const { return app_.beatPulse(); }
bool AppStateMixerHost::mixerLocked() const { return app_.mixerLocked(); }

std::optional<QString> AppStateMixerHost::selectedEffectsChannel() const { return app_.selectedEffectsChannel(); }

void AppStateMixerHost::openEffectsPanel(const QString& channel) { app_.openEffectsPanel(channel); }

// Closing is simply having no channel selected.
void AppStateMixerHost::closeEffectsPanel() { app_.setSelectedEffectsChannel(std::nullopt); }

std::optional<int> AppStateMixerHost::activeSetlistEntryIndex() const { return app_.activeSetlistEntryIndex(); }

float AppStateMixerHost::outputLevel() const { return app_.outputLevel(); }

double AppStateMixerHost::activeBeatOffset() const { return app_.activeBeatOffset(); }
std::optional<double> AppStateMixerHost::activeClickBpm() const { return app_.activeClickBpm(); }
// This and the edits below hand their arguments on unchanged and do not look at mixerLocked(), so
// any limit on the values has to come from AppState.
void AppStateMixerHost::nudgeBeatOffset(double seconds) { app_.nudgeBeatOffset(seconds); }
void AppStateMixerHost::setBeatOffset(double seconds) { app_.setBeatOffset(seconds); }
void AppStateMixerHost::nudgeClickBpm(double delta) { app_.nudgeClickBpm(delta); }
void AppStateMixerHost::resetClickBpm() { app_.resetClickBpm(); }

} // namespace vellor::mixer
