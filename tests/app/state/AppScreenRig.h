#pragma once
// A screen in a real scene (software renderer, offscreen) over the whole
// application state (AppStateRig): the window whose QML sees it as `AppState`,
// and how a test settles it, finds, reads and presses its items and grabs it.
// `Initialize` registers the screen's QML module.
// Header only: programs that include it link Qt Quick and Qt Test themselves.
#include "app/state/StateModule.h"
#include "tests/app/state/AppStateRig.h"
#include "tests/support/QuickPage.h"

#include <QImage>
#include <QQuickView>

#include <chrono>
#include <memory>

namespace vellor::test {

template <void (*Initialize)()>
class AppScreenRig : public AppStateRig {
protected:
    static void SetUpTestSuite() {
        useSoftwareRenderer();
        Initialize();
    }
    void TearDown() override {
        view.reset();
        AppStateRig::TearDown();
    }

    // Shows a QML document in a new window over the running state.
    QQuickItem* showOnState(const QByteArray& qml) {
        view = std::make_unique<QQuickView>();
        state::provideAppState(*view->engine(), *app);
        return showQml(*view, qml);
    }

    // Lets timers due now, and the scene, catch up.
    void settle() {
        clock.runDue();
        pumpEvents(settleTime);
    }

    // Items of the screen, or of its sheets in the window's overlay.
    QQuickItem* find(const QString& name) {
        QQuickItem* item = findItem(view ? view->contentItem() : nullptr, name);
        EXPECT_NE(item, nullptr) << name.toStdString();
        return item;
    }
    QQuickItem* find(const char* name) { return find(QString::fromLatin1(name)); }
    static QString text(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }

    QPoint centreOf(QQuickItem* item) { return item->mapToScene({item->width() / 2, item->height() / 2}).toPoint(); }
    void click(QQuickItem* item) {
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->isVisible());
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centreOf(item));
        settle();
    }

    // Grabs the window into the test output folder.
    void grab(const QString& fileName) {
        settle();
        const QImage image = view->grabWindow();
        ASSERT_FALSE(image.isNull());
        QDir().mkpath(outputDir());
        ASSERT_TRUE(image.save(QDir(outputDir()).filePath(fileName)));
    }

    std::unique_ptr<QQuickView> view;
    std::chrono::milliseconds settleTime{30};
};

} // namespace vellor::test
