/*
 * Mirrors the host's click switch and volume without keeping a copy of either: actions write to
 * the host, its clickChanged signal runs the method of that name here, and the getters are then
 * read again. Only the sync controls' visibility is kept here.
 */
#include "app/mixer/ClickStripModel.h"

namespace vellor::mixer {

ClickStripModel::ClickStripModel(QObject* parent) : LitStripModel(parent) {}

double ClickStripModel::volume() const { return host() ? double(host()->clickVolume()) : 1.0; }

void ClickStripModel::setVolume(double volume) {
    if (host()) host()->setClickVolume(static_cast<float>(volume));
}

bool ClickStripModel::isEnabled() const { return host() && host()->clickGeneratorEnabled(); }

bool ClickStripModel::clickActive() const {
    // isEnabled comes first because it is true only with a host, so the calls after it need no
    // null check.
    return isEnabled() && host()->isPlaying() && !host()->isPaused();
}

BeatLightLook ClickStripModel::look() const {
    return clickBeatLight(isEnabled(), clickActive(), host() && host()->beatPulse());
}

void ClickStripModel::faderMoved(double v) {
    later(0.0, [this, v] { setVolume(v); });
}

void ClickStripModel::toggleEnabled() {
    if (MixerHost* h = host()) h->setClickGeneratorEnabled(!h->clickGeneratorEnabled());
}

void ClickStripModel::toggleSyncControls() {
    showSync_ = !showSync_;
    emit showSyncControlsChanged();
}

void ClickStripModel::clickChanged() {
    emit volumeChanged();
    emit enabledChanged();
    emit lightChanged(false);
}

void ClickStripModel::onAppear() { clickChanged(); }

void ClickStripModel::follow(MixerHost& h) {
    connect(&h, &MixerHost::clickChanged, this, &ClickStripModel::clickChanged);
    followBeat(h);
}

} // namespace vellor::mixer
