/*
 * Shows the host's master volume and output level and opens or closes the effects panel for the
 * master channel. Values are read from the host each time; its signals are relayed as this model's
 * own. Without a host the volume reads 1 and the level 0.
 */
#include "app/mixer/MasterStripModel.h"

#include "app/ui/ControlMath.h"

namespace vellor::mixer {

MasterStripModel::MasterStripModel(QObject* parent) : StripModel(parent) {}

double MasterStripModel::volume() const { return host() ? double(host()->masterVolume()) : 1.0; }

void MasterStripModel::setVolume(double volume) {
    if (host()) host()->setMasterVolume(static_cast<float>(volume));
}

QString MasterStripModel::gainText() const { return ui::masterGainText(volume()); }

double MasterStripModel::outputLevel() const { return host() ? double(host()->outputLevel()) : 0.0; }

bool MasterStripModel::eqSelected() const {
    return host() && host()->selectedEffectsChannel() == QLatin1String(kChannel);
}

void MasterStripModel::faderMoved(double v) {
    later(0.0, [this, v] { setVolume(v); });
}

void MasterStripModel::pressEq() {
    if (!host()) return;
    if (eqSelected())
        host()->closeEffectsPanel();
    else
        host()->openEffectsPanel(QLatin1String(kChannel));
}

void MasterStripModel::onAppear() { emit volumeChanged(); }

// Connecting tells nothing about the host's present state, so the level and the EQ selection are
// announced once by hand; the volume is announced in onAppear.
void MasterStripModel::follow(MixerHost& h) {
    connect(&h, &MixerHost::outputLevelChanged, this, &MasterStripModel::outputLevelChanged);
    connect(&h, &MixerHost::masterVolumeChanged, this, &MasterStripModel::volumeChanged);
    connect(&h, &MixerHost::selectedEffectsChannelChanged, this, &MasterStripModel::eqSelectedChanged);
    emit outputLevelChanged();
    emit eqSelectedChanged();
}

} // namespace vellor::mixer
