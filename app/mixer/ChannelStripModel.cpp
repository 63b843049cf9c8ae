#include "app/mixer/ChannelStripModel.h"

#include "app/ui/ChannelDisplay.h"

namespace vellor::mixer {

ChannelStripModel::ChannelStripModel(QObject* parent) : LitStripModel(parent) {}

void ChannelStripModel::setInstrumentName(const QString& name) {
    if (name == name_) return;
    name_ = name;
    emit instrumentNameChanged();
    emit soloChanged();
    emit eqSelectedChanged();
}

QColor ChannelStripModel::stripColor() const { return ui::channelColor(name_); }

QString ChannelStripModel::shortName() const { return ui::stripShortName(name_); }

void ChannelStripModel::setVolume(double volume) {
    if (volume == volume_) return;
    volume_ = volume;
    emit volumeChanged();
    if (host()) host()->setVolume(name_, static_cast<float>(volume_));
}

QString ChannelStripModel::volumeDB() const { return stripGainText(volume_); }

bool ChannelStripModel::isActive() const {
    return host() && host()->isPlaying() && !host()->isPaused() && !muted_;
}

bool ChannelStripModel::isSoloed() const {
    if (!host() || !host()->selectedSong()) return false;
    MixerHost* h = host();
    return mixer::isSoloed(instruments(), name_, [h](const QString& n) { return h->isUserMuted(n); });
}

bool ChannelStripModel::eqSelected() const { return host() && host()->selectedEffectsChannel() == name_; }

bool ChannelStripModel::locked() const { return host() && host()->mixerLocked(); }

BeatLightLook ChannelStripModel::look() const {
    return channelBeatLight(muted_, isActive(), host() && host()->beatPulse());
}

void ChannelStripModel::faderMoved(double v) {
    later(0.0, [this, v] { setVolume(v); });
}

void ChannelStripModel::toggleMute() {
    setMutedCopy(!muted_);
    if (host()) host()->setMuted(name_, muted_);
}

void ChannelStripModel::toggleSolo() {
    if (!host() || !host()->selectedSong()) return;
    for (const auto& [key, muted] : soloPress(instruments(), name_, isSoloed())) host()->setMuted(key, muted);
    setMutedCopy(false);
}

void ChannelStripModel::pressEq() {
    if (!host()) return;
    if (eqSelected())
        host()->closeEffectsPanel();
    else
        host()->openEffectsPanel(name_);
}

void ChannelStripModel::syncFromEngine() {
    if (!host()) return;
    setVolume(double(host()->channelVolume(name_ + QStringLiteral("_stem"))));
    setMutedCopy(host()->isUserMuted(name_));
    // Another song's mix may have changed the mutes the solo look follows.
    emit soloChanged();
}

void ChannelStripModel::setMutedCopy(bool muted) {
    if (muted == muted_) return;
    muted_ = muted;
    emit mutedChanged();
    emit lightChanged(false);
}

void ChannelStripModel::onAppear() { syncFromEngine(); }

void ChannelStripModel::onSongIdChanged() {
    later(kReadBackDelay, [this] { syncFromEngine(); });
}

void ChannelStripModel::follow(MixerHost& h) {
    followBeat(h);
    connect(&h, &MixerHost::mixerLockedChanged, this, &ChannelStripModel::lockedChanged);
    connect(&h, &MixerHost::selectedEffectsChannelChanged, this, &ChannelStripModel::eqSelectedChanged);
    connect(&h, &MixerHost::mutesChanged, this, &ChannelStripModel::soloChanged);
    connect(&h, &MixerHost::selectedSongChanged, this, &ChannelStripModel::soloChanged);
    emit soloChanged();
    emit eqSelectedChanged();
    emit lockedChanged();
}

} // namespace vellor::mixer
