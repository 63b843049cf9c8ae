/*
 * Brings a strip to life once it is both created and given a host, in whichever order these
 * happen. setHost and appear both end in start, which waits for the second of them and then runs
 * onAppear, follow and songChanged in that order.
 */
#include "app/mixer/StripModel.h"

#include "app/mixer/StripLogic.h"

namespace vellor::mixer {

StripModel::StripModel(QObject* parent) : QObject(parent) {}

void StripModel::setHost(MixerHost* host) {
    if (host == host_) return;
    // Without this the old host would go on driving the strip.
    if (host_) disconnect(host_, nullptr, this, nullptr);
    host_ = host;
    // Lets start run again, so that the new host is read and followed too.
    appeared_ = false;
    emit hostChanged();
    start();
}

void StripModel::appear() {
    completed_ = true;
    start();
}

void StripModel::componentComplete() { appear(); }

void StripModel::start() {
    if (!completed_ || !host_ || appeared_) return;
    appeared_ = true;
    connect(host_, &MixerHost::selectedSongChanged, this, &StripModel::songChanged);
    onAppear();
    follow(*host_);
    emit songChanged();
}

bool StripModel::hasSong() const { return host_ && host_->selectedSong(); }

QStringList StripModel::instruments() const {
    const Song* song = host_ ? host_->selectedSong() : nullptr;
    return song ? instrumentNames(*song) : QStringList();
}

std::optional<double> StripModel::songBpm() const {
    if (const Song* song = host_ ? host_->selectedSong() : nullptr) return song->bpm;
    return std::nullopt;
}

double StripModel::pulseSeconds() const { return beatPulseSeconds(songBpm()); }

void StripModel::later(double seconds, std::function<void()> fn) {
    if (!host_) return;
    // Passing this as the context ties the call to the model's lifetime.
    host_->scheduler().after(Scheduler::seconds(seconds), std::move(fn), this);
}

void LitStripModel::followBeat(MixerHost& h) {
    // Play and stop change the look without easing; only the beat pulse asks for an animated
    // change.
    connect(&h, &MixerHost::transportChanged, this, [this] { emit lightChanged(false); });
    connect(&h, &MixerHost::beatPulseChanged, this, [this] { emit lightChanged(true); });
    connect(&h, &MixerHost::positionChanged, this, &LitStripModel::positionTick);
    emit lightChanged(false);
}

} // namespace vellor::mixer
