#pragma once
// When the pointer pressed an item, by the press event's own time stamp
// (QInputEvent::timestamp(): milliseconds on the window system's clock), for
// an action that is timed by the press rather than by when the main thread
// got to it (tap tempo: taps handled late, in a burst, keep their spacing).
//     VButton { id: tapButton
//         PressStamp { id: tapPress; item: tapButton }
//         onClicked: model.handleTapTempo(tapPress.take()) }
// A click that came from no press (the keyboard, code) finds no stamp.
// Main thread only.
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vellor::ui {

class PressStamp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* item READ item WRITE setItem NOTIFY itemChanged)
public:
    using QObject::QObject;

    QQuickItem* item() const { return item_; }
    void setItem(QQuickItem* item);

    // The stamp of the last press (mouse or touch) on the item, in
    // milliseconds, and forgets it; -1 when none came since the last take
    // (or the event had no stamp).
    Q_INVOKABLE double take();

signals:
    void itemChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QQuickItem> item_;
    std::optional<quint64> stamp_;
};

} // namespace vellor::ui
