#pragma once
// The mixer's transport bar: stop, play and pause; the count-in length and
// its audio switch; the mixer lock; tap tempo; saving the mix; and the
// buttons to the live, setlist and library screens.
//
// Play always starts playback (AppState.play()); continuing after a pause is
// the pause button's job, and pausing goes through AppState.pause(), so a
// pause during the count-in behaves as the application state defines it.
//
// Tap tempo: the engine keeps the tap series: from the third tap the button
// shows the tempo, from the fourth every tap applies it to the loaded song
// (its record and song.json), the click and the song's beat-sync file. A tap
// is timed by its press event's own time stamp (PressStamp), so taps the
// main thread handles late, in a burst, keep their spacing. The button
// flashes on every tap.
//
// Saving the mix writes "mix.json" of the selected song (atomic replace) and
// the snapshot into the active setlist entry, in the live copy and (on the
// setlist store's worker) on disk, click-only entries included; "Mix Saved!"
// shows once every write that applies succeeded. A failure is told in the
// save banner, which lies over this bar.
//
// Main thread only; delays run on the application state's scheduler.
#include "app/state/AppStateModel.h"
#include "app/mixer/TransportLogic.h"
#include "platform/core/Scheduler.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vellor::mixer {

class MixerTransportModel : public vellor::AppStateModel {
    Q_OBJECT
    QML_ELEMENT
    // Playing and not paused.
    Q_PROPERTY(bool playing READ playing NOTIFY transportChanged)
    Q_PROPERTY(bool paused READ paused NOTIFY transportChanged)
    // A click-only entry is loaded without a song.
    Q_PROPERTY(bool dummy READ dummy NOTIFY transportChanged)
    Q_PROPERTY(bool locked READ locked NOTIFY transportChanged)
    Q_PROPERTY(bool liveMode READ liveMode NOTIFY transportChanged)
    Q_PROPERTY(int countInBars READ countInBars NOTIFY countInChanged)
    Q_PROPERTY(QString countInLabel READ countInLabel NOTIFY countInChanged)
    Q_PROPERTY(QString countInHelp READ countInHelp NOTIFY countInChanged)
    Q_PROPERTY(bool countInAudio READ countInAudio NOTIFY countInChanged)
    Q_PROPERTY(QString countInAudioHelp READ countInAudioHelp NOTIFY countInChanged)
    Q_PROPERTY(QString lockHelp READ lockHelp NOTIFY transportChanged)
    // "TAP", or the tapped tempo with its fraction cut off.
    Q_PROPERTY(QString tapText READ tapText NOTIFY tapChanged)
    Q_PROPERTY(double tapBpm READ tapBpm NOTIFY tapChanged)
    Q_PROPERTY(bool tapFlash READ tapFlash NOTIFY tapChanged)
    // "Mix Saved!" shows: every part of the last SAVE MIX was written (a
    // failure is told in the save banner).
    Q_PROPERTY(bool showSaveConfirm READ showSaveConfirm NOTIFY saveChanged)
public:
    static constexpr double kTapFlashSeconds = 0.08;
    static constexpr double kConfirmSeconds = 1.5;

    using AppStateModel::AppStateModel;

    bool playing() const;
    bool paused() const;
    bool dummy() const;
    bool locked() const;
    bool liveMode() const;
    int countInBars() const;
    QString countInLabel() const { return mixer::countInLabel(countInBars()); }
    QString countInHelp() const { return mixer::countInHelp(countInBars()); }
    bool countInAudio() const;
    QString countInAudioHelp() const;
    QString lockHelp() const;
    QString tapText() const;
    double tapBpm() const;
    bool tapFlash() const { return tapFlash_; }
    bool showSaveConfirm() const { return showSaveConfirm_; }

    Q_INVOKABLE void stop();
    Q_INVOKABLE void play();
    // Resumes while paused, else pauses (not while locked or click-only).
    Q_INVOKABLE void pressPause();
    Q_INVOKABLE void cycleCountIn();
    Q_INVOKABLE void toggleCountInAudio();
    Q_INVOKABLE void toggleLock();
    Q_INVOKABLE void showLive();
    Q_INVOKABLE void showSetlist();
    Q_INVOKABLE void showLibrary();
    // One tap, pressed at `pressStampMs` (the press event's time stamp,
    // milliseconds on the window system's clock); negative or not a number:
    // timed now.
    Q_INVOKABLE void handleTapTempo(double pressStampMs = -1);
    Q_INVOKABLE void saveMixerSnapshot();

signals:
    void transportChanged();
    void countInChanged();
    void tapChanged();
    void saveChanged();

protected:
    void attach(AppState& app) override;

private:
    void flashTap();
    void confirmSaved();

    bool tapFlash_ = false;
    bool showSaveConfirm_ = false;
};

} // namespace vellor::mixer
