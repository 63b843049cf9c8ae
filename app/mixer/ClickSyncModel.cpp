/*
 * Turns the host's beat offset and click tempo override into readout texts and passes button
 * presses on to it. A change of beat sync or of the selected song raises the one signal that
 * covers all readouts, which then ask the host again.
 */
#include "app/mixer/ClickSyncModel.h"

#include "app/mixer/MixerHost.h"
#include "app/mixer/StripLogic.h"

namespace vellor::mixer {

ClickSyncModel::ClickSyncModel(QObject* parent) : QObject(parent) {}

void ClickSyncModel::setHost(MixerHost* host) {
    if (host == host_) return;
    // The old host is disconnected first, or it would keep raising changed for values no longer
    // read here. A destroyed host already reads as null through the QPointer.
    if (host_) disconnect(host_, nullptr, this, nullptr);
    host_ = host;
    if (host_) {
        connect(host_, &MixerHost::beatSyncChanged, this, &ClickSyncModel::changed);
        connect(host_, &MixerHost::selectedSongChanged, this, &ClickSyncModel::changed);
    }
    emit hostChanged();
    emit changed();
}

double ClickSyncModel::offset() const { return host_ ? host_->activeBeatOffset() : 0.0; }

double ClickSyncModel::songTempo() const {
    const Song* song = host_ ? host_->selectedSong() : nullptr;
    return song ? song->bpm : 120.0;
}

std::optional<double> ClickSyncModel::clickBpmOverride() const {
    return host_ ? host_->activeClickBpm() : std::nullopt;
}

QString ClickSyncModel::offsetText() const { return beatOffsetText(offset()); }

bool ClickSyncModel::offsetSet() const { return offset() != 0.0; }

// With a song at 120, an override of 126 shows 126; without an override 120 is shown.
QString ClickSyncModel::tempoText() const { return clickTempoText(clickBpmOverride().value_or(songTempo())); }

bool ClickSyncModel::tempoOverridden() const { return clickBpmOverride().has_value(); }

QString ClickSyncModel::tempoDifferenceText() const {
    const auto bpm = clickBpmOverride();
    return bpm ? clickTempoDifferenceText(*bpm, songTempo()) : QString();
}

void ClickSyncModel::nudgeBeatOffset(double seconds) {
    if (host_) host_->nudgeBeatOffset(seconds);
}

void ClickSyncModel::resetBeatOffset() {
    if (host_) host_->setBeatOffset(0.0);
}

void ClickSyncModel::nudgeClickBpm(double delta) {
    if (host_) host_->nudgeClickBpm(delta);
}

void ClickSyncModel::resetClickBpm() {
    if (host_) host_->resetClickBpm();
}

} // namespace vellor::mixer
