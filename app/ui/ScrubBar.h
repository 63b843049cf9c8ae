#pragma once
// The song page's scrub bar, a painted item: a track, the progress as a
// green-to-teal bar, and a white knob at the position (none at 0). What it
// shows and how a drag seeks is a ScrubDrag's (the mixer's bar shares it).
//
// Repaints only when what it draws changes: while a song plays, when the end
// of the progress moves a whole pixel, and only around it. Main thread only.
#include "app/ui/ScrubDrag.h"

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace vellor::ui {

class ScrubBar : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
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
    bool scrubbing() const { return drag_.scrubbing(); }
    double shownProgress() const { return drag_.shownProgress(); }

    void paint(QPainter* painter) override;

    // The pointer at x (item coordinates) during a drag, and its end. The
    // bar takes the keys while it is pressed: Escape cancels the drag.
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
    void keyPressEvent(QKeyEvent* event) override;

private:
    static constexpr int kNoKnob = -1;          // at 0: no knob
    static constexpr int kNothingPainted = -2;  // before the first paint
    // Where the progress ends, in whole pixels (kNoKnob at 0).
    int progressPixel() const;
    void followProgress();

    ScrubDrag drag_;
    int paintedPixel_ = kNothingPainted;
};

} // namespace vellor::ui
