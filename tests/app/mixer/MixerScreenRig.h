#pragma once
// The mixer screen in a real scene (software renderer, offscreen) over the
// whole application state on offline audio devices and a hand-driven clock,
// with its song packages in a temporary library.
#include "app/mixer/MixerModule.h"
#include "app/mixer/MixerScreenModel.h"
#include "tests/app/state/AppStateRig.h"
#include "tests/support/QuickPage.h"

#include <QImage>
#include <QQmlContext>
#include <QQuickView>

#include <memory>

namespace vellor::mixer::test {

using namespace vellor::test;

class MixerScreenRig : public AppStateRig {
protected:
    static void SetUpTestSuite() {
        useSoftwareRenderer();
        initialize();
    }
    void TearDown() override {
        view.reset();
        AppStateRig::TearDown();
    }

    // Shows the mixer screen of the running state, `size` big.
    QQuickItem* showMixer(QSize size = {1200, 720}) {
        view = std::make_unique<QQuickView>();
        view->rootContext()->setContextProperty(QStringLiteral("appState"), app.get());
        QQuickItem* root = showQml(*view, "import QtQuick\nimport Vellor.Mixer\nMixerView { width: " +
                                              QByteArray::number(size.width()) + "; height: " +
                                              QByteArray::number(size.height()) + " }");
        if (root) screen = root->property("screen").value<MixerScreenModel*>();
        settle();
        return root;
    }

    // Lets timers due now, and the scene, catch up.
    void settle() {
        clock.runDue();
        pumpEvents(std::chrono::milliseconds(30));
    }

    QQuickItem* find(const char* name) {
        QQuickItem* item = findItem(view ? view->rootObject() : nullptr, QString::fromLatin1(name));
        EXPECT_NE(item, nullptr) << name;
        return item;
    }
    QQuickItem* findIn(QQuickItem* parent, const char* name) {
        QQuickItem* item = findItem(parent, QString::fromLatin1(name));
        EXPECT_NE(item, nullptr) << name;
        return item;
    }
    static QString text(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }

    QPoint centreOf(QQuickItem* item) { return item->mapToScene({item->width() / 2, item->height() / 2}).toPoint(); }
    void click(QQuickItem* item) {
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->isVisible());
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centreOf(item));
        settle();
    }
    // An item inside a popup (a sheet) is in the window's overlay.
    QQuickItem* findInWindow(const char* name) {
        QQuickItem* item = findItem(view->contentItem(), QString::fromLatin1(name));
        EXPECT_NE(item, nullptr) << name;
        return item;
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
    MixerScreenModel* screen = nullptr;
};

} // namespace vellor::mixer::test
