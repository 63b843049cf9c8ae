/*
 * Forwards the mixer's volume, mute, solo, master and click calls to the engine and holds no
 * values itself. The engine's change signals are connected straight to the host's, so a change
 * made elsewhere reaches listeners just like one made through this object. The engine is not owned
 * and must outlive this object's calls.
 */
#include "app/mixer/EngineMixerHost.h"

#include "engine/Transport/VellorEngine.h"

namespace vellor::mixer {

EngineMixerHost::EngineMixerHost(VellorEngine& engine, QObject* parent) : MixerHost(parent), engine_(&engine) {
    connect(&engine, &VellorEngine::mutesChanged, this, &MixerHost::mutesChanged);
    connect(&engine, &VellorEngine::volumeChanged, this, &MixerHost::volumeChanged);
    connect(&engine, &VellorEngine::masterVolumeChanged, this, &MixerHost::masterVolumeChanged);
    // Switch and volume share one signal, so a listener has to refresh both.
    connect(&engine, &VellorEngine::clickEnabledChanged, this, &MixerHost::clickChanged);
    connect(&engine, &VellorEngine::clickVolumeChanged, this, &MixerHost::clickChanged);
}

void EngineMixerHost::setVolume(const QString& instrument, float volume) { engine_->setVolume(instrument, volume); }

void EngineMixerHost::setMuted(const QString& instrument, bool muted) { engine_->setMuted(instrument, muted); }

void EngineMixerHost::setSoloed(const QString& instrument, bool soloed) { engine_->setSoloed(instrument, soloed); }

bool EngineMixerHost::isUserMuted(const QString& instrument) const { return engine_->isMuted(instrument); }

float EngineMixerHost::channelVolume(const QString& channel) const {
    QString instrument = channel;
    // Both suffixes are five characters long, so one chop serves either: "bass_stem" becomes
    // "bass". At most one suffix is removed, and a name without one passes unchanged.
    if (instrument.endsWith(QLatin1String("_stem")) || instrument.endsWith(QLatin1String("_midi"))) instrument.chop(5);
    return engine_->volume(instrument);
}

void EngineMixerHost::setMasterVolume(float volume) { engine_->setMasterVolume(volume); }

float EngineMixerHost::masterVolume() const { return engine_->masterVolume(); }

float EngineMixerHost::outputLevel() const { return engine_->outputLevel(); }

bool EngineMixerHost::clickGeneratorEnabled() const { return engine_->isClickEnabled(); }

void EngineMixerHost::setClickGeneratorEnabled(bool enabled) { engine_->setClickEnabled(enabled); }

float EngineMixerHost::clickVolume() const { return engine_->clickVolume(); }

void EngineMixerHost::setClickVolume(float volume) { engine_->setClickVolume(volume); }

} // namespace vellor::mixer
