#pragma once
// The mixer host of the application: the engine half on the application
// state's engine, the rest on the application state itself. The mixer screen
// makes one over the application's AppState and hands it to its strips.
#include "app/mixer/EngineMixerHost.h"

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
    float outputLevel() const override;

    double activeBeatOffset() const override;
    std::optional<double> activeClickBpm() const override;
    void nudgeBeatOffset(double seconds) override;
    void setBeatOffset(double seconds) override;
    void nudgeClickBpm(double delta) override;
    void resetClickBpm() override;

private:
    AppState& app_;
};

} // namespace vellor::mixer
