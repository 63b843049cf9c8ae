#include "app/mixer/MixerTopBarModel.h"

#include "app/mixer/TransportLogic.h"
#include "app/state/AppState.h"
#include "app/ui/ChannelDisplay.h"

#include <algorithm>
#include <cmath>

namespace vellor::mixer {

void MixerTopBarModel::attach(AppState& app) {
    for (auto signal : {&AppState::selectedSongChanged, &AppState::activeDummyEntryChanged, &AppState::isDummyModeChanged})
        connect(&app, signal, this, &MixerTopBarModel::loadedChanged);
    for (auto signal : {&AppState::playbackTimeChanged, &AppState::currentBarChanged, &AppState::currentBeatChanged})
        connect(&app, signal, this, &MixerTopBarModel::positionChanged);
    connect(&app, &AppState::playbackProgressChanged, this, &MixerTopBarModel::scrubChanged);
    emit loadedChanged();
    emit positionChanged();
    emit scrubChanged();
}

QString MixerTopBarModel::nameBlock() const {
    if (!app()) return QStringLiteral("none");
    if (app()->selectedSong()) return QStringLiteral("song");
    if (app()->activeDummyEntry()) return QStringLiteral("clickOnly");
    return QStringLiteral("none");
}

QString MixerTopBarModel::title() const {
    if (!app()) return {};
    if (const auto& s = app()->selectedSong()) return QString::fromStdString(s->title).toUpper();
    if (const auto& e = app()->activeDummyEntry()) return QString::fromStdString(e->songTitle).toUpper();
    return {};
}

QString MixerTopBarModel::artist() const {
    if (!app()) return {};
    if (const auto& s = app()->selectedSong()) return QString::fromStdString(s->artist);
    if (const auto& e = app()->activeDummyEntry()) return QString::fromStdString(e->songArtist);
    return {};
}

QString MixerTopBarModel::tempoText() const {
    if (!app()) return {};
    if (const auto& s = app()->selectedSong()) return wholeBpmText(s->bpm) + QStringLiteral(" BPM");
    if (const auto& e = app()->activeDummyEntry()) return wholeBpmText(e->effectiveBpm()) + QStringLiteral(" BPM");
    return {};
}

QString MixerTopBarModel::keyText() const {
    if (!app()) return {};
    std::optional<std::string> key;
    if (const auto& s = app()->selectedSong()) key = s->key;
    else if (const auto& e = app()->activeDummyEntry()) key = e->key;
    return key ? QString::fromStdString(*key) : QString();
}

QString MixerTopBarModel::timeText() const { return ui::formatTime(app() ? app()->playbackTime() : 0.0); }
int MixerTopBarModel::bar() const { return app() ? app()->currentBar() + 1 : 1; }
int MixerTopBarModel::beat() const { return app() ? app()->currentBeat() + 1 : 1; }

bool MixerTopBarModel::showScrub() const { return app() && !app()->isDummyMode() && app()->selectedSong(); }

double MixerTopBarModel::progress() const {
    if (isScrubbing_) return scrubProgress_;
    return app() ? app()->playbackProgress() : 0.0;
}

void MixerTopBarModel::scrubTo(double x, double width) {
    if (!app()) return;
    if (!isScrubbing_) {
        isScrubbing_ = true;
        app()->setScrubbing(true);
    }
    const double p = width > 0 ? x / width : 0.0;
    scrubProgress_ = std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
    emit scrubChanged();
}

void MixerTopBarModel::endScrub() {
    if (!app() || !isScrubbing_) return;
    app()->seekTo(scrubProgress_);
    isScrubbing_ = false;
    app()->setScrubbing(false);
    emit scrubChanged();
}

} // namespace vellor::mixer
