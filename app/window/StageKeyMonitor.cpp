#include "app/window/StageKeyMonitor.h"

#include "app/ui/SheetGuard.h"

#include <QCoreApplication>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QWindow>

namespace vellor::window {

StageKeyMonitor::StageKeyMonitor(StageKeyTarget& target, const ui::SheetGuard* sheets, QObject* parent)
    : QObject(parent), target_(target), sheets_(sheets) {
    QCoreApplication::instance()->installEventFilter(this);
}

StageKeyMonitor::~StageKeyMonitor() {
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool textInputHasFocus(QWindow* window) {
    QObject* focus = window ? window->focusObject() : nullptr;
    if (!focus) return false;
    // Editable text items answer that input methods are enabled; read-only
    // text, buttons and lists do not.
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(focus, &query);
    return query.value(Qt::ImEnabled).toBool();
}

bool StageKeyMonitor::keysHeld(QWindow* window) const {
    return (sheets_ && sheets_->anyOpen()) || textInputHasFocus(window);
}

bool StageKeyMonitor::eventFilter(QObject* watched, QEvent* event) {
    // A key event reaches the window first and then its items; acting on the
    // window's delivery sees each key once, before any item does.
    if (event->type() != QEvent::KeyPress || !watched->isWindowType()) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const StageKeyAction action =
        routeStageKey(key->key(), keysHeld(static_cast<QWindow*>(watched)), target_.stageState());
    using Kind = StageKeyAction::Kind;
    // A held key repeats: only its first press acts, so resting a finger on
    // the space bar cannot flap the transport or race through the setlist.
    if (key->isAutoRepeat()) return action.consumed();
    switch (action.kind) {
    case Kind::pass:
    case Kind::consume: break;
    case Kind::pause: target_.pause(); break;
    case Kind::resume: target_.resume(); break;
    case Kind::play: target_.play(); break;
    case Kind::stepTo: target_.stepToEntry(action.entry); break;
    }
    return action.consumed();
}

} // namespace vellor::window
