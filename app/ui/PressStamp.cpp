/*
 * Watches one item through an event filter and keeps the time stamp of its newest press until
 * take() hands it out once.
 */
#include "app/ui/PressStamp.h"

#include <QInputEvent>

#include <utility>

namespace vellor::ui {

void PressStamp::setItem(QQuickItem* item) {
    if (item == item_) return;
    if (item_) item_->removeEventFilter(this);
    item_ = item;
    // A press on the former item must not pass for one on the new item.
    stamp_.reset();
    if (item_) item_->installEventFilter(this);
    emit itemChanged();
}

double PressStamp::take() {
    const auto stamp = std::exchange(stamp_, std::nullopt);
    return stamp ? static_cast<double>(*stamp) : -1.0;
}

bool PressStamp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == item_ && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin)) {
        // An event made up without a time (0) says nothing of its press.
        const quint64 stamp = static_cast<QInputEvent*>(event)->timestamp();
        stamp_ = stamp > 0 ? std::optional<quint64>(stamp) : std::nullopt;
    }
    // The press is only observed; the item still handles it.
    return false;
}

} // namespace vellor::ui
