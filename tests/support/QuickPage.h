#pragma once
// QML pages in tests: a page built from QML text, shown in a view on the
// software renderer (offscreen), items found by name in the visual tree,
// whether the scene has caught up with its items, whether an item has come to
// rest, and whether a press on an item would reach it.
// Header only: programs that include it link Qt Quick, Qt Quick Test and Qt
// Test themselves.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

namespace vellor::test {

// Every window from now on renders with the software backend, as the
// offscreen tests do. Call before the first window is made.
inline void useSoftwareRenderer() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

// Loads `qml` (a whole QML document) into `view`, sized to its root item,
// shows it and waits until it is exposed. Null, with a test failure, when the
// document does not load.
inline QQuickItem* showQml(QQuickView& view, const QByteArray& qml) {
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    QQmlComponent component(view.engine());
    component.setData(qml, QUrl(QStringLiteral("qrc:/test/Page.qml")));
    QObject* root = component.create();
    if (!root) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    view.setContent(QUrl(), nullptr, root);
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    return qobject_cast<QQuickItem*>(root);
}

// The first item below `parent` in the visual tree with this object name
// (a Repeater's delegates are not its QObject children, so findChild misses them).
inline QQuickItem* findItem(QQuickItem* parent, const QString& name) {
    if (!parent) return nullptr;
    for (QQuickItem* child : parent->childItems()) {
        if (child->objectName() == name) return child;
        if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
}

// Whether the window's scene has caught up with its items: no layout waits
// for the next frame (a positioner, a list refilling, a sheet sizing itself
// to new content) and no list delegate or asynchronous Loader is still being
// built between frames. Until then a row may be missing or half made (its
// name not yet bound), and a control may not yet stand where the next frame
// draws it. A test reads or presses items once this holds (waitFor); on a
// busy machine it can take many turns of the event loop.
inline bool sceneSettled(const QQuickWindow* window) {
    if (!window) return true;
    const QQmlIncubationController* building = window->incubationController();
    return !QQuickTest::qIsPolishScheduled(window) && !(building && building->incubatingObjectCount() > 0);
}

// Whether `item` has come to rest: no list it lies in is moving its rows (a
// move, rows displaced, added or removed: a row on its way may lie under
// another), and no sheet over the window is fading out (a modal one takes
// presses until it has gone). Each of these runs on its own clock, so a test
// waits for it (waitFor) rather than for a time.
inline bool cameToRest(const QQuickItem* item) {
    const auto running = [](const QObject* owner, const char* transition) {
        const QObject* t = owner->property(transition).value<QObject*>();
        return t && t->property("running").toBool();
    };
    for (const QQuickItem* a = item; a; a = a->parentItem()) {
        if (!a->inherits("QQuickItemView")) continue;
        for (const char* t : {"populate", "add", "addDisplaced", "move", "moveDisplaced", "remove", "removeDisplaced",
                              "displaced"})
            if (running(a, t)) return false;
    }
    // Sheets and menus lie in the window's overlay, each popup's item a child of it.
    if (const QQuickWindow* window = item ? item->window() : nullptr)
        for (const QQuickItem* layer : window->contentItem()->childItems())
            if (layer->inherits("QQuickOverlay"))
                for (const QQuickItem* popupItem : layer->childItems())
                    if (const QObject* popup = popupItem->parent(); popup && popup->inherits("QQuickPopup") && running(popup, "exit"))
                        return false;
    return true;
}

// Whether a press at the centre of `item` reaches it now: the item is visible
// and the point lies inside every ancestor that clips. Layouts settle and
// animations run between events, so a control that has just moved may lie
// for a moment below the edge of a clipped fold that is still opening; a
// test clicks once this holds (waitFor), as a player would.
inline bool centreReachable(const QQuickItem* item) {
    if (!item || !item->isVisible()) return false;
    const QPointF centre(item->width() / 2, item->height() / 2);
    for (const QQuickItem* a = item->parentItem(); a; a = a->parentItem())
        if (a->clip() && !a->contains(item->mapToItem(a, centre))) return false;
    return true;
}

} // namespace vellor::test
