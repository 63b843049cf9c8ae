/*
 * Presents one stem's strip by asking the host for each value when it is read; the only state
 * added here is the instrument name. Controls write to the host, whose signals, connected in
 * follow, come back as this model's change signals and make the getters be read again. Without a
 * host the getters give fixed defaults and nothing is written.
 */
#include "app/mixer/ChannelStripModel.h"

#include "app/ui/ChannelDisplay.h"
#include "engine/Transport/SoloMutes.h"

namespace vellor::mixer {

namespace {
constexpr double kNoHostVolume = 0.8;
}

ChannelStripModel::ChannelStripModel(QObject* parent) : LitStripModel(parent) {}

// Volume, mutes and panel selection are looked up by name, so a new name makes them all stale and
// each is announced. The lock does not depend on the name.
void ChannelStripModel::setInstrumentName(const QString& name) {
    if (name == name_) return;
    name_ = name;
    emit instrumentNameChanged();
    emit volumeChanged();
    mutesChanged();
    emit eqSelectedChanged();
}

QColor ChannelStripModel::stripColor() const { return ui::channelColor(name_); }

QString ChannelStripModel::shortName() const { return ui::stripShortName(name_); }

double ChannelStripModel::volume() const {
    // Reading takes the channel id with its suffix, while setVolume passes the bare name;
    // EngineMixerHost strips the suffix, so both reach the same instrument.
    return host() ? double(host()->channelVolume(name_ + QStringLiteral("_stem"))) : kNoHostVolume;
}

void ChannelStripModel::setVolume(double volume) {
    if (host()) host()->setVolume(name_, static_cast<float>(volume));
}

QString ChannelStripModel::volumeDB() const { return stripGainText(volume()); }

bool ChannelStripModel::isMuted() const { return host() && host()->isUserMuted(name_); }

bool ChannelStripModel::isActive() const {
    return host() && host()->isPlaying() && !host()->isPaused() && !isMuted();
}

// Depends on the mutes of all the song's stems, so a mute on another strip can change the result.
// That is why mutesChanged announces solo as well.
bool ChannelStripModel::isSoloed() const {
    if (!host() || !host()->selectedSong()) return false;
    const QStringList names = instruments();
    QSet<QString> muted;
    for (const QString& n : names)
        if (host()->isUserMuted(n)) muted.insert(n);
    return SoloMutes::isSoloed(names, name_, muted);
}

bool ChannelStripModel::eqSelected() const { return host() && host()->selectedEffectsChannel() == name_; }

bool ChannelStripModel::locked() const { return host() && host()->mixerLocked(); }

BeatLightLook ChannelStripModel::look() const {
    return channelBeatLight(isMuted(), isActive(), host() && host()->beatPulse());
}

void ChannelStripModel::faderMoved(double v) {
    later(0.0, [this, v] { setVolume(v); });
}

void ChannelStripModel::toggleMute() {
    if (host()) host()->setMuted(name_, !isMuted());
}

void ChannelStripModel::toggleSolo() {
    if (!host() || !host()->selectedSong()) return;
    host()->setSoloed(name_, !isSoloed());
}

void ChannelStripModel::pressEq() {
    if (!host()) return;
    if (eqSelected())
        host()->closeEffectsPanel();
    else
        host()->openEffectsPanel(name_);
}

void ChannelStripModel::mutesChanged() {
    emit mutedChanged();
    emit soloChanged();
    emit lightChanged(false);
}

void ChannelStripModel::onAppear() {
    emit volumeChanged();
    mutesChanged();
}

void ChannelStripModel::follow(MixerHost& h) {
    followBeat(h);
    connect(&h, &MixerHost::mixerLockedChanged, this, &ChannelStripModel::lockedChanged);
    connect(&h, &MixerHost::selectedEffectsChannelChanged, this, &ChannelStripModel::eqSelectedChanged);
    connect(&h, &MixerHost::mutesChanged, this, &ChannelStripModel::mutesChanged);
    connect(&h, &MixerHost::selectedSongChanged, this, &ChannelStripModel::mutesChanged);
    // The name is compared when the signal arrives, so the filter stays right after a rename.
    connect(&h, &MixerHost::volumeChanged, this, [this](const QString& instrument) {
        if (instrument == name_) emit volumeChanged();
    });
    emit soloChanged();
    emit eqSelectedChanged();
    emit lockedChanged();
}

} // namespace vellor::mixer
