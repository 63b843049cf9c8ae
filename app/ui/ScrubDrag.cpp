/*
 * Chooses between the playback progress and the dragged position, and moves the song only in
 * endDrag(). The first dragTo() opens the drag; stop() closes it after a seek and after a cancel
 * alike.
 */
#include "app/ui/ScrubDrag.h"

#include "app/state/AppState.h"

#include <algorithm>

namespace vellor::ui {

void ScrubDrag::setApp(AppState* app) {
    if (app == app_) return;
    // Without this the former application's progress would still be announced here.
    if (app_) disconnect(app_, nullptr, this, nullptr);
    app_ = app;
    if (app_)
        connect(app_, &AppState::playbackProgressChanged, this, [this] {
            if (!scrubbing_) emit shownProgressChanged();
        });
    emit shownProgressChanged();
}

double ScrubDrag::shownProgress() const {
    if (scrubbing_) return scrubProgress_;
    return app_ ? std::clamp(app_->playbackProgress(), 0.0, 1.0) : 0.0;
}

void ScrubDrag::dragTo(double x, double width) {
    if (!scrubbing_) {
        scrubbing_ = true;
        if (app_) app_->setScrubbing(true);
        emit scrubbingChanged();
    }
    // An x of 150 in a width of 200 gives 0.75; negative positions are caught below.
    double p = width > 0 ? std::min(1.0, x / width) : 0.0;
    if (!(p > 0)) p = 0; // also NaN
    scrubProgress_ = p;
    emit shownProgressChanged();
}

void ScrubDrag::endDrag() {
    if (!scrubbing_) return;
    if (app_) app_->seekTo(scrubProgress_);
    stop();
}

void ScrubDrag::cancelDrag() {
    if (scrubbing_) stop();
}

void ScrubDrag::stop() {
    scrubbing_ = false;
    if (app_) app_->setScrubbing(false);
    emit scrubbingChanged();
    emit shownProgressChanged();
}

} // namespace vellor::ui
