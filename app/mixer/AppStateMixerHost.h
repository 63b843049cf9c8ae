#pragma once
// The mixer host of the application: the engine half on the application
// state's engine, the rest on the application state itself. The mixer screen
// makes one over the application's AppState and hands it to its strips.
//
// The engine has no signal for its user mutes; the strips hear of a change
// from this host's own setMuted and, for mutes set elsewhere (a song's saved
// mix, a setlist entry's mix, a remote controller), whenever the application
// state publishes something and the set differs from the last one seen.
#include "app/mixer/EngineMixerHost.h"

#include <set>
#include <string>

namespace vellor {
class AppState;
}

namespace vellor::mixer {

class AppStateMixerHost : public EngineMixerHost {
    Q_OBJECT
public:
    explicit AppStateMixerHost(AppState& app, QObject* parent = nullptr);

    Scheduler& scheduler() override;
    const Song* selectedSong() const override;
    bool isPlaying() const override;
    bool isPaused() const override;
    bool beatPulse() const override;
    bool mixerLocked() const override;
    std::optional<QString> selectedEffectsChannel() const override;
    void openEffectsPanel(const QString& channel) override;
    void closeEffectsPanel() override;
    std::optional<int> activeSetlistEntryIndex() const override;
    // The application state's click flag (which also switches the generator).
    void setClickEnabled(bool enabled) override;
    void setMuted(const QString& instrument, bool muted) override;
    float outputLevel() const override;

    double activeBeatOffset() const override;
    std::optional<double> activeClickBpm() const override;
    void nudgeBeatOffset(double seconds) override;
    void setBeatOffset(double seconds) override;
    void nudgeClickBpm(double delta) override;
    void resetClickBpm() override;

private:
    void checkMutes();

    AppState& app_;
    std::set<std::string> lastMutes_;
};

} // namespace vellor::mixer
