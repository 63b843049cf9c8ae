#pragma once
// The song page's scrub bar, a painted item: a track, the progress as a
// green-to-teal bar, and a white knob at the position (none at 0). It shows
// the application's playback progress, and while it is dragged the pointer's
// position instead: the drag starts on the press (a plain click seeks too),
// sets the application's isScrubbing so the playback loop holds the
// position, and seeks only when released. Positions outside the bar clamp
// to 0 and 1; a bar without width takes 0.
//
// Repaints only when what it draws changes. Main thread only.
#include "app/state/AppState.h"
#include <QPointer>
#include <QQuickPaintedItem>


namespace vellor::song {

class ScrubBar : public QQuickPaintedItem {
    Q_OBJECT
    // The application state (an AppState).
    Q_PROPERTY(QObject* app READ appObject WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(bool scrubbing READ scrubbing NOTIFY scrubbingChanged)
    // What the bar shows: the dragged position while scrubbing, else the
    // playback progress.
    Q_PROPERTY(double shownProgress READ shownProgress NOTIFY shownProgressChanged)
public:
    static constexpr double kKnob = 8;
    static constexpr double kKnobScrubbing = 12;

    explicit ScrubBar(QQuickItem* parent = nullptr);

    QObject* appObject() const;
    void setApp(QObject* app);
    bool scrubbing() const { return scrubbing_; }
    double shownProgress() const;

    void paint(QPainter* painter) override;

    // The pointer at x (item coordinates) during a drag, and its end.
    void dragTo(double x);
    void endDrag();

signals:
    void appChanged();
    void scrubbingChanged();
    void shownProgressChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;

private:
    void followProgress();

    QPointer<AppState> app_;
    bool scrubbing_ = false;
    double scrubProgress_ = 0;
    double painted_ = -1;
};

} // namespace vellor::song
