#pragma once
// The library's views in a real scene (software renderer, offscreen) over the
// whole application state on offline audio devices and a hand-driven clock,
// with its song packages in a temporary library.
#include "app/library/LibraryModule.h"
#include "tests/app/state/AppScreenRig.h"

namespace vellor::library::test {

using namespace vellor::test;

class LibraryRig : public AppScreenRig<&library::initialize> {
protected:
    // Shows `type` of the library module, `size` big, over the running state.
    QQuickItem* show(const char* type, QSize size) {
        QQuickItem* root = showOnState(QByteArray("import QtQuick\nimport Vellor.Library\n") + type + " { width: " +
                                       QByteArray::number(size.width()) + "; height: " +
                                       QByteArray::number(size.height()) + " }");
        settle();
        return root;
    }
    // Presses the item's centre, or `at` in it, where the scene draws it.
    void click(QQuickItem* target, Qt::MouseButton button = Qt::LeftButton, QPointF at = {-1, -1}) {
        ASSERT_TRUE(target);
        ASSERT_TRUE(waitFor([&] { return sceneSettled(view.get()); }));
        const QPointF p = at.x() < 0 ? QPointF(target->width() / 2, target->height() / 2) : at;
        QTest::mouseClick(view.get(), button, {}, target->mapToScene(p).toPoint());
        settle();
    }
    void grab(const char* name) {
        pumpEvents(std::chrono::milliseconds(60));
        const QImage shot = view->grabWindow();
        EXPECT_TRUE(shot.save(outputDir() + QLatin1Char('/') + QLatin1String(name)));
    }
};

} // namespace vellor::library::test
