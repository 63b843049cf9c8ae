#include "app/mixer/ClickStripModel.h"

namespace vellor::mixer {

ClickStripModel::ClickStripModel(QObject* parent) : LitStripModel(parent) {}

void ClickStripModel::setVolume(double volume) {
    if (volume == volume_) return;
    volume_ = volume;
    emit volumeChanged();
    if (appeared() && host()) host()->setClickVolume(static_cast<float>(volume_));
}

bool ClickStripModel::clickActive() const {
    return enabled_ && host() && host()->isPlaying() && !host()->isPaused();
}

BeatLightLook ClickStripModel::look() const {
    return clickBeatLight(enabled_, clickActive(), host() && host()->beatPulse());
}

void ClickStripModel::setEnabledCopy(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    emit enabledChanged();
    emit lightChanged(false);
}

void ClickStripModel::faderMoved(double v) {
    later(0.0, [this, v] { setVolume(v); });
}

void ClickStripModel::toggleEnabled() {
    setEnabledCopy(!enabled_);
    MixerHost* h = host();
    if (!h) return;
    h->setClickGeneratorEnabled(enabled_);
    h->setClickEnabled(enabled_);
    if (enabled_) {
        h->setClickVolume(static_cast<float>(volume_));
        // Paused or not: the click starts whenever playback is under way.
        if (h->isPlaying()) h->startClick();
    } else {
        h->stopClick();
    }
}

void ClickStripModel::toggleSyncControls() {
    showSync_ = !showSync_;
    emit showSyncControlsChanged();
}

void ClickStripModel::onAppear() {
    MixerHost* h = host();
    setEnabledCopy(h->clickGeneratorEnabled());
    volume_ = double(h->clickVolume());
    emit volumeChanged();
    h->setClickVolume(static_cast<float>(volume_));
}

void ClickStripModel::delayedReadBack() {
    MixerHost* h = host();
    if (!h) return;
    setEnabledCopy(h->clickGeneratorEnabled());
    h->setClickEnabled(enabled_);
    volume_ = double(h->clickVolume());
    emit volumeChanged();
    h->setClickVolume(static_cast<float>(volume_));
}

void ClickStripModel::onSongIdChanged() {
    // Every change runs its own read-back; none replaces another.
    later(kReadBackDelay, [this] { delayedReadBack(); });
}

void ClickStripModel::follow(MixerHost& h) {
    lastEntryIndex_ = h.activeSetlistEntryIndex();
    connect(&h, &MixerHost::activeSetlistEntryIndexChanged, this, [this] {
        const auto index = host()->activeSetlistEntryIndex();
        if (index == lastEntryIndex_) return;
        lastEntryIndex_ = index;
        later(kReadBackDelay, [this] { delayedReadBack(); });
    });
    followBeat(h);
}

} // namespace vellor::mixer
