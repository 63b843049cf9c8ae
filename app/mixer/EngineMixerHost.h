#pragma once
// The engine half of the mixer host: channel volumes and user mutes, the
// master volume and the output level, and the click, all on the engine
// facade, whose change signals it passes on. The application state's half
// (selected song, transport flags, lock, effects selection, beat sync,
// timers) is left to a subclass.
#include "app/mixer/MixerHost.h"

namespace vellor {
class VellorEngine;
}

namespace vellor::mixer {

class EngineMixerHost : public MixerHost {
    Q_OBJECT
public:
    explicit EngineMixerHost(VellorEngine& engine, QObject* parent = nullptr);

    void setVolume(const QString& instrument, float volume) override;
    void setMuted(const QString& instrument, bool muted) override;
    void setSoloed(const QString& instrument, bool soloed) override;
    bool isUserMuted(const QString& instrument) const override;
    float channelVolume(const QString& channel) const override;
    void setMasterVolume(float volume) override;
    float masterVolume() const override;
    float outputLevel() const override;

    bool clickGeneratorEnabled() const override;
    void setClickGeneratorEnabled(bool enabled) override;
    float clickVolume() const override;
    void setClickVolume(float volume) override;

protected:
    VellorEngine& engine() const { return *engine_; }

private:
    VellorEngine* engine_;
};

} // namespace vellor::mixer
