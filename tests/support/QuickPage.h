#pragma once
// QML pages in tests: a page built from QML text, shown in a view on the
// software renderer (offscreen), and items found by name in the visual tree.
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

} // namespace vellor::test
