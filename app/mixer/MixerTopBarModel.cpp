/*
 * Turns the application state into the texts and numbers of the mixer's top bar. Apart from the
 * scrub bar nothing is stored: each getter reads the state afresh, and attach() groups the state's
 * signals into one for what is loaded, one for the position and one for scrubbing. Where both a
 * song and a click-only entry could supply a value, the song wins. Without a state the getters
 * fall back to neutral values.
 */
#include "app/mixer/MixerTopBarModel.h"

#include "app/mixer/TransportLogic.h"
#include "app/state/AppState.h"
#include "app/ui/ChannelDisplay.h"

namespace vellor::mixer {

void MixerTopBarModel::attach(AppState& app) {
    // A braced list like this needs one common type, so only signals with the same signature can
    // share a loop.
    for (auto signal : {&AppState::selectedSongChanged, &AppState::activeDummyEntryChanged, &AppState::isDummyModeChanged})
        connect(&app, signal, this, &MixerTopBarModel::loadedChanged);
    for (auto signal : {&AppState::playbackTimeChanged, &AppState::currentBarChanged, &AppState::currentBeatChanged})
        connect(&app, signal, this, &MixerTopBarModel::positionChanged);
    for (auto signal : {&ui::ScrubDrag::scrubbingChanged, &ui::ScrubDrag::shownProgressChanged})
        connect(&scrub_, signal, this, &MixerTopBarModel::scrubChanged);
    scrub_.setApp(&app);
    // QML may have read the fallback values before the state was given; these two signals make it
    // read again.
    emit loadedChanged();
    emit positionChanged();
}

// Tests the song before the entry, in the same order as the getters below, so the block shown and
// its texts come from the same source.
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
    if (const auto& s = app()->selectedSong()) return ui::bpmText(s->bpm);
    if (const auto& e = app()->activeDummyEntry()) return ui::bpmText(e->effectiveBpm());
    return {};
}

// An absent key and an empty one both end up as "", so the view has a single case to hide.
QString MixerTopBarModel::keyText() const {
    if (!app()) return {};
    std::optional<std::string> key;
    if (const auto& s = app()->selectedSong()) key = s->key;
    else if (const auto& e = app()->activeDummyEntry()) key = e->key;
    return key ? QString::fromStdString(*key) : QString();
}

QString MixerTopBarModel::timeText() const { return ui::formatTime(app() ? app()->playbackTime() : 0.0); }
// The state counts bars and beats from 0: currentBar() 0 and currentBeat() 3 show as bar 1, beat
// 4.
int MixerTopBarModel::bar() const { return app() ? app()->currentBar() + 1 : 1; }
int MixerTopBarModel::beat() const { return app() ? app()->currentBeat() + 1 : 1; }

// Depends on the song and on dummy mode, and both of their signals raise loadedChanged, the notify
// signal of this property.
bool MixerTopBarModel::showScrub() const { return app() && !app()->isDummyMode() && app()->selectedSong(); }

void MixerTopBarModel::scrubTo(double x, double width) { scrub_.dragTo(x, width); }

void MixerTopBarModel::endScrub() { scrub_.endDrag(); }

void MixerTopBarModel::cancelScrub() { scrub_.cancelDrag(); }

} // namespace vellor::mixer
