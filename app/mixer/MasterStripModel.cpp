#include "app/mixer/MasterStripModel.h"

#include "app/ui/ControlMath.h"

namespace vellor::mixer {

MasterStripModel::MasterStripModel(QObject* parent) : StripModel(parent) {}

void MasterStripModel::setVolume(double volume) {
    if (volume == volume_) return;
    volume_ = volume;
    emit volumeChanged();
    if (host()) host()->setMasterVolume(static_cast<float>(volume_));
}

QString MasterStripModel::gainText() const { return ui::masterGainText(volume_); }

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

void MasterStripModel::syncFromEngine() {
    if (host()) setVolume(double(host()->masterVolume()));
}

void MasterStripModel::onAppear() { syncFromEngine(); }

void MasterStripModel::onSongIdChanged() {
    later(kReadBackDelay, [this] { syncFromEngine(); });
}

void MasterStripModel::follow(MixerHost& h) {
    connect(&h, &MixerHost::outputLevelChanged, this, &MasterStripModel::outputLevelChanged);
    connect(&h, &MixerHost::selectedEffectsChannelChanged, this, &MasterStripModel::eqSelectedChanged);
    emit outputLevelChanged();
    emit eqSelectedChanged();
}

} // namespace vellor::mixer
