#pragma once
// QML pages in tests: a page built from QML text, shown in a view on the
// software renderer (offscreen), items found by name in the visual tree, and
// whether a press on an item would reach it.
// Header only: programs that include it link Qt Quick and Qt Test themselves.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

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
