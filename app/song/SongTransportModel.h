#pragma once
// The song page's transport: stop, play and pause by the transport's state,
// "Bar n · Beat n" with the selected song's tempo, the elapsed time, and the
// two buttons to the mixer. Everything is read from and done through the
// application state, which owns the transport.
//
//   state                  play                      pause
//   stopped                plays; green on pale      nothing; grey
//   playing, counting in   nothing; black on green   pauses; grey
//   paused                 resumes; green on pale    nothing; black on orange
// Stop stops in every state. The mixer buttons only switch the screen.
//
// Main thread only.
#include "app/state/AppStateModel.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vellor::song {

class SongTransportModel : public vellor::AppStateModel {
    Q_OBJECT
    QML_ELEMENT
    // Playing and not paused: the play button is lit.
    Q_PROPERTY(bool playLit READ playLit NOTIFY stateChanged)
    // Paused: the pause button is lit.
    Q_PROPERTY(bool pauseLit READ pauseLit NOTIFY stateChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY positionChanged)
    // "120 BPM"; empty without a selected song.
    Q_PROPERTY(QString tempoText READ tempoText NOTIFY tempoChanged)
    Q_PROPERTY(QString timeText READ timeText NOTIFY timeChanged)
public:
    using AppStateModel::AppStateModel;

    bool playLit() const;
    bool pauseLit() const;
    QString positionText() const;
    QString tempoText() const;
    QString timeText() const;

    Q_INVOKABLE void pressPlay();
    Q_INVOKABLE void pressPause();
    Q_INVOKABLE void pressStop();
    Q_INVOKABLE void openMixer();

signals:
    void stateChanged();
    void positionChanged();
    void tempoChanged();
    void timeChanged();

protected:
    void attach(AppState& app) override;
};

} // namespace vellor::song
