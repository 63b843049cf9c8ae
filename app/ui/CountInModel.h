#pragma once
// The count-in as a screen shows it (CountInOverlay): the engine's count-in
// under way as the output plays it (VellorEngine::countIn), as typed values,
// then "GO!" for kGoDisplay once it ends in playback. Whoever started the
// count-in (a screen, a key, a remote controller), every screen follows the
// engine's countInChanged and stateChanged; nothing is kept here but the
// short "GO!" that follows it.
//
// The metre and tempo are those the click counts in: for a click-only
// entry the entry's, for a song its click tempo (an override included).
//
// Main thread only; the "GO!" runs on the application state's scheduler.
#include "app/state/AppStateModel.h"
#include "engine/Transport/VellorEngine.h"
#include "platform/core/Scheduler.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

namespace vellor::ui {

class CountInModel : public vellor::AppStateModel {
    Q_OBJECT
    QML_ELEMENT
    // On screen: from the first count-in beat heard until the "GO!" is over;
    // a stop or pause takes it off at once.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // The count-in has ended in playback: "GO!" shows.
    Q_PROPERTY(bool go READ go NOTIFY changed)
    // The bar (from 1) and the beat within it (from 1) last heard; 0 before the first.
    Q_PROPERTY(int bar READ bar NOTIFY changed)
    Q_PROPERTY(int beat READ beat NOTIFY changed)
    // The click's beats per bar it counts in (one dot each, at most 64).
    Q_PROPERTY(int beatsPerBar READ beatsPerBar NOTIFY changed)
    Q_PROPERTY(int bars READ bars NOTIFY changed)
    // The tempo it counts at.
    Q_PROPERTY(double bpm READ bpm NOTIFY changed)
    // "bar.beat" ("1.3") while counting, "GO!" at its end, else empty.
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    // "120 BPM": the tempo it counts at, whole.
    Q_PROPERTY(QString tempoText READ tempoText NOTIFY changed)
public:
    static constexpr auto kGoDisplay = std::chrono::milliseconds(400);

    using AppStateModel::AppStateModel;

    bool shown() const { return shown_; }
    bool go() const { return go_; }
    int bar() const;
    int beat() const;
    int beatsPerBar() const;
    int bars() const { return progress_.bars(); }
    double bpm() const { return progress_.bpm; }
    QString countText() const;
    QString tempoText() const;

signals:
    void changed();

protected:
    void attach(AppState& app) override;

private:
    // The engine's count-in and phase into what shows.
    void follow();
    void endGo();
    void cancelGo();

    // The count-in shown (the engine's, kept while "GO!" follows it).
    CountInProgress progress_;
    bool shown_ = false;
    bool go_ = false;
    std::optional<Scheduler::TaskId> goTask_;
};

} // namespace vellor::ui
