#include "app/mixer/EngineMixerHost.h"

#include "engine/Transport/VellorEngine.h"

namespace vellor::mixer {

EngineMixerHost::EngineMixerHost(VellorEngine& engine, QObject* parent) : MixerHost(parent), engine_(&engine) {}

void EngineMixerHost::setVolume(const QString& instrument, float volume) {
    engine_->setVolume(instrument.toStdString(), volume);
}

void EngineMixerHost::setMuted(const QString& instrument, bool muted) {
    engine_->setMuted(instrument.toStdString(), muted);
    emit mutesChanged();
}

bool EngineMixerHost::isUserMuted(const QString& instrument) const {
    return engine_->userMuted().count(instrument.toStdString()) != 0;
}

float EngineMixerHost::channelVolume(const QString& channel) const { return engine_->audioEngine().getVolume(channel); }

void EngineMixerHost::setMasterVolume(float volume) { engine_->setMasterVolume(volume); }

float EngineMixerHost::masterVolume() const { return engine_->audioEngine().masterVolume(); }

float EngineMixerHost::outputLevel() const { return engine_->audioEngine().outputLevel(); }

bool EngineMixerHost::clickGeneratorEnabled() const { return engine_->clickTrack().isEnabled(); }

void EngineMixerHost::setClickGeneratorEnabled(bool enabled) { engine_->clickTrack().setEnabled(enabled); }

float EngineMixerHost::clickVolume() const { return engine_->clickTrack().volume(); }

void EngineMixerHost::setClickVolume(float volume) { engine_->clickTrack().setVolume(volume); }

void EngineMixerHost::startClick() { engine_->clickTrack().startClick(); }

void EngineMixerHost::stopClick() { engine_->clickTrack().stopClick(); }

} // namespace vellor::mixer
