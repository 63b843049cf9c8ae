#pragma once
// The mixer's top bar: what is loaded (a song with artist, tempo and key, or
// a click-only setlist entry), the elapsed time, the bar and beat (counted
// from 1), and the scrub bar, which follows the pointer while the button is
// held and moves the song only when it is released (a ScrubDrag, as the
// song page's bar).
//
// Main thread only.
#include "app/state/AppStateModel.h"
#include "app/ui/ScrubDrag.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vellor::mixer {

class MixerTopBarModel : public vellor::AppStateModel {
    Q_OBJECT
    QML_ELEMENT
    // "song", "clickOnly" or "none": which name block shows.
    Q_PROPERTY(QString nameBlock READ nameBlock NOTIFY loadedChanged)
    // The title in upper case (the song's, or the entry's).
    Q_PROPERTY(QString title READ title NOTIFY loadedChanged)
    Q_PROPERTY(QString artist READ artist NOTIFY loadedChanged)
    // "92 BPM": the tempo with its fraction cut off (the entry's effective one).
    Q_PROPERTY(QString tempoText READ tempoText NOTIFY loadedChanged)
    // The key; "" when absent or empty.
    Q_PROPERTY(QString keyText READ keyText NOTIFY loadedChanged)
    Q_PROPERTY(QString timeText READ timeText NOTIFY positionChanged)
    Q_PROPERTY(int bar READ bar NOTIFY positionChanged)
    Q_PROPERTY(int beat READ beat NOTIFY positionChanged)
    // The scrub bar shows (a song is selected and no click-only entry plays).
    Q_PROPERTY(bool showScrub READ showScrub NOTIFY loadedChanged)
    Q_PROPERTY(bool isScrubbing READ isScrubbing NOTIFY scrubChanged)
    // The progress shown: the pointer's while scrubbing, else playback's.
    Q_PROPERTY(double progress READ progress NOTIFY scrubChanged)
public:
    using AppStateModel::AppStateModel;

    QString nameBlock() const;
    QString title() const;
    QString artist() const;
    QString tempoText() const;
    QString keyText() const;
    QString timeText() const;
    int bar() const;
    int beat() const;
    bool showScrub() const;
    bool isScrubbing() const { return scrub_.scrubbing(); }
    double progress() const { return scrub_.shownProgress(); }

    // The pointer is down or moves at x in a scrub bar `width` wide.
    Q_INVOKABLE void scrubTo(double x, double width);
    // The pointer is released: one seek to the last position.
    Q_INVOKABLE void endScrub();
    // The drag is cancelled (Escape, the pointer taken away): no seek.
    Q_INVOKABLE void cancelScrub();

signals:
    void loadedChanged();
    void positionChanged();
    void scrubChanged();

protected:
    void attach(AppState& app) override;

private:
    ui::ScrubDrag scrub_;
};

} // namespace vellor::mixer
