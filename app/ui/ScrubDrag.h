#pragma once
// A drag along a scrub bar, whichever screen draws the bar: the bar shows the
// application's playback progress, and while it is dragged the pointer's
// position instead (a gesture of its own: the application's values go on
// following the engine, and the bar takes them back once the song has moved,
// so it never jumps back). The drag starts with the press (a plain click
// seeks too) and sets the application's isScrubbing; the song is moved once,
// when the drag ends. A drag cancelled (Escape, or the pointer taken away by
// the system) moves nothing: the bar goes back to the playback progress.
// Positions outside
// the bar clamp to 0 and 1; a bar without width takes 0.
//
// Main thread only.
#include <QObject>
#include <QPointer>

namespace vellor {
class AppState;
}

namespace vellor::ui {

class ScrubDrag : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    AppState* app() const { return app_; }
    void setApp(AppState* app);

    bool scrubbing() const { return scrubbing_; }
    // The dragged position while scrubbing, else the playback progress
    // (within 0 and 1).
    double shownProgress() const;

    // The pointer is down or moves at x in a bar `width` wide.
    void dragTo(double x, double width);
    // The pointer is released (or the drag is lost): one seek to the last
    // position.
    void endDrag();
    // The drag is cancelled: no seek.
    void cancelDrag();

signals:
    void scrubbingChanged();
    void shownProgressChanged();

private:
    void stop();

    QPointer<AppState> app_;
    bool scrubbing_ = false;
    double scrubProgress_ = 0;
};

} // namespace vellor::ui
