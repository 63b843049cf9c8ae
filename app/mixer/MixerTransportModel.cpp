/*
 * Passes the transport bar's buttons on to the application state and the engine, and reads back
 * from them what the bar shows. The model itself holds just two flags, the tap flash and the save
 * confirmation, each switched on by an event and off by a delayed call on the state's scheduler.
 * Button methods change no property here; the bar redraws when the state's or engine's own signals
 * come back through attach().
 */
#include "app/mixer/MixerTransportModel.h"

#include "app/state/AppState.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Numeric.h"

#include <QPointer>

namespace vellor::mixer {

void MixerTransportModel::attach(AppState& app) {
    for (auto signal : {&AppState::isPlayingChanged, &AppState::isPausedChanged, &AppState::isDummyModeChanged,
                        &AppState::mixerLockedChanged, &AppState::isLiveModeChanged})
        connect(&app, signal, this, &MixerTransportModel::transportChanged);
    connect(&app, &AppState::countInBarsChanged, this, &MixerTransportModel::countInChanged);
    connect(&app, &AppState::countInAudioEnabledChanged, this, &MixerTransportModel::countInChanged);
    // The flash hangs on the engine's signal and not on handleTapTempo(), so a tap that reaches
    // the engine by another way flashes the button as well.
    connect(&app.engine(), &VellorEngine::tapped, this, &MixerTransportModel::flashTap);
    emit transportChanged();
    emit countInChanged();
}

// The paused test is separate because the state's playing flag alone does not rule out a pause.
bool MixerTransportModel::playing() const { return app() && app()->isPlaying() && !app()->isPaused(); }
bool MixerTransportModel::paused() const { return app() && app()->isPaused(); }
bool MixerTransportModel::dummy() const { return app() && app()->isDummyMode(); }
bool MixerTransportModel::locked() const { return app() && app()->mixerLocked(); }
bool MixerTransportModel::liveMode() const { return app() && app()->isLiveMode(); }
int MixerTransportModel::countInBars() const { return app() ? app()->countInBars() : 0; }
bool MixerTransportModel::countInAudio() const { return app() && app()->countInAudioEnabled(); }

QString MixerTransportModel::countInAudioHelp() const {
    return countInAudio() ? QStringLiteral("Count-in audio ON (click to mute)")
                          : QStringLiteral("Count-in audio OFF (visual only)");
}

QString MixerTransportModel::lockHelp() const {
    return locked() ? QStringLiteral("Mixer locked — click to unlock") : QStringLiteral("Lock mixer");
}

double MixerTransportModel::tapBpm() const { return app() ? app()->engine().tapBpm() : 0.0; }

// Any tempo above 0 replaces the label; 0, which is also the value without a state, keeps "TAP".
QString MixerTransportModel::tapText() const { return tapBpm() > 0 ? wholeBpmText(tapBpm()) : QStringLiteral("TAP"); }

// Stop and play ignore the mixer lock; of the three transport buttons, only pause respects it.
void MixerTransportModel::stop() {
    if (app() && !dummy()) app()->stop();
}

void MixerTransportModel::play() {
    if (app() && !dummy()) app()->play();
}

void MixerTransportModel::pressPause() {
    if (!app() || locked() || dummy()) return;
    if (app()->isPaused()) app()->resume();
    else app()->pause();
}

void MixerTransportModel::cycleCountIn() {
    if (app()) app()->setCountInBars(nextCountInBars(app()->countInBars()));
}

void MixerTransportModel::toggleCountInAudio() {
    if (app()) app()->setCountInAudioEnabled(!app()->countInAudioEnabled());
}

// Must work while the mixer is locked, since this is also how the bar unlocks it.
void MixerTransportModel::toggleLock() {
    if (app()) app()->setMixerLocked(!app()->mixerLocked());
}

void MixerTransportModel::showLive() {
    if (app()) app()->setCurrentView(AppState::AppView::live);
}
void MixerTransportModel::showSetlist() {
    if (app()) app()->setCurrentView(AppState::AppView::setlist);
}
void MixerTransportModel::showLibrary() {
    if (app()) app()->setCurrentView(AppState::AppView::library);
}

// ---------------------------------------------------------------- tap tempo

void MixerTransportModel::handleTapTempo(double pressStampMs) {
    if (!app()) return;
    // A NaN stamp fails this comparison too and is timed now, like the default of -1; 1250.0 goes
    // to the engine as 1250. Casting a double beyond the 64-bit range directly would be undefined
    // behaviour.
    if (pressStampMs >= 0) app()->engine().tapPressedAt(saturatingCast<std::uint64_t>(pressStampMs));
    else app()->engine().tap();
}

// tapChanged is also the notify signal of the tempo and its text, so the first emit refreshes the
// label along with the flash, and the second ends the flash after 0.08 s.
void MixerTransportModel::flashTap() {
    tapFlash_ = true;
    emit tapChanged();
    app()->scheduler().after(
        Scheduler::seconds(kTapFlashSeconds),
        [this] {
            tapFlash_ = false;
            emit tapChanged();
        },
        this);
}

// ---------------------------------------------------------------- saving the mix

void MixerTransportModel::saveMixerSnapshot() {
    if (!app()) return;
    const auto& song = app()->selectedSong();
    // Title copied now, because the selection may be a different one when the result arrives.
    const QString what = song ? QString::fromStdString(song->title) : QStringLiteral("click-only");
    // The model may be gone by the time the save reports back. The callback therefore captures a
    // QPointer, which turns null on destruction, and logs the outcome without touching any member.
    const QPointer<MixerTransportModel> self(this);
    // A failure is told in the save banner, over this bar.
    app()->saveMix([self, what](Status saved) {
        if (saved) log("Mixer", QStringLiteral("💾 Saved mixer snapshot for ") + what);
        else log("Mixer", QStringLiteral("❌ Could not save mixer snapshot for %1: %2").arg(what, saved.error()));
        if (self && saved) self->confirmSaved();
    });
}

// Shows the confirmation for 1.5 s, with one timer at a time. If every save started its own, saves
// at 0, 1 and 2 s would let the second timer hide the third message at 2.5 s; with the check
// below, the save at 1 s starts none and the third stays until 3.5 s.
void MixerTransportModel::confirmSaved() {
    // A confirmation already on screen keeps its own time.
    if (showSaveConfirm_) return;
    showSaveConfirm_ = true;
    emit saveChanged();
    app()->scheduler().after(
        Scheduler::seconds(kConfirmSeconds),
        [this] {
            showSaveConfirm_ = false;
            emit saveChanged();
        },
        this);
}

} // namespace vellor::mixer
