#pragma once
// A screen in a real scene (software renderer, offscreen) over the whole
// application state (AppStateRig): the window whose QML sees it as `AppState`,
// and how a test settles it, finds, reads and presses its items and grabs it,
// and the rows every screen with the count-in overlay passes.
// `Initialize` registers the screen's QML module.
// Header only: programs that include it link Qt Quick and Qt Test themselves.
#include "app/state/StateModule.h"
#include "app/ui/CountInModel.h"
#include "app/ui/SheetGuard.h"
#include "tests/app/state/AppStateRig.h"
#include "tests/support/QuickPage.h"

#include <QImage>
#include <QQmlEngine>
#include <QQuickView>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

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

    // Lets timers due now, and the scene, catch up: the layouts done and
    // every row and Loader built (sceneSettled).
    void settle() {
        clock.runDue();
        pumpEvents(settleTime);
        EXPECT_TRUE(waitFor([&] { return sceneSettled(view.get()); })) << "the scene never settled";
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
    // Presses where the item is drawn: after the scene has caught up with
    // any change made since the last settle.
    void click(QQuickItem* item) {
        ASSERT_TRUE(item);
        ASSERT_TRUE(waitFor([&] { return sceneSettled(view.get()); }));
        ASSERT_TRUE(item->isVisible());
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centreOf(item));
        settle();
    }

    // What closing the window or Quit does first: whether an open sheet
    // with unsaved edits holds the application (it asks its question).
    bool quitWaits() {
        auto* guard = view->engine()->singletonInstance<ui::SheetGuard*>(qmlTypeId("Vellor.Ui", 1, 0, "SheetGuard"));
        return guard && guard->holdQuit();
    }

    // Grabs the window into the test output folder.
    void grab(const QString& fileName) {
        settle();
        const QImage image = view->grabWindow();
        ASSERT_FALSE(image.isNull());
        QDir().mkpath(outputDir());
        ASSERT_TRUE(image.save(QDir(outputDir()).filePath(fileName)));
    }

    // The screen's count-in overlay (objectName "countInOverlay") as it
    // shows now: on screen at all, its count, its dots (in all and lit) and
    // its tempo line.
    struct CountInShown {
        bool visible = false;
        QString count;
        int dots = 0;
        int lit = 0;
        QString tempo;
    };
    // Its view-model: what it shows, as values.
    ui::CountInModel* countInModel() {
        QQuickItem* overlay = find("countInOverlay");
        return overlay ? overlay->property("model").value<ui::CountInModel*>() : nullptr;
    }
    CountInShown countInShown() {
        CountInShown shown;
        QQuickItem* overlay = find("countInOverlay");
        if (!overlay) return shown;
        shown.visible = overlay->isVisible();
        shown.count = text(findItem(overlay, QStringLiteral("countInText")));
        shown.tempo = text(findItem(overlay, QStringLiteral("countInTempo")));
        if (QQuickItem* dots = findItem(overlay, QStringLiteral("countInDots")))
            for (QQuickItem* dot : dots->childItems()) {
                if (!dot->objectName().startsWith(QStringLiteral("beatDot"))) continue;
                ++shown.dots;
                shown.lit += dot->property("lit").toBool();
            }
        return shown;
    }

    // One count-in over the screen on show: `makeCurrent` makes the song or
    // entry current, which counts in `bars` bars; at its second beat the
    // overlay shows "1.2" with `dots` dots (two lit) and `tempo`, as the
    // engine plays it; then it ends as `end` says and the overlay goes.
    enum class CountInEnd { completes, stop, pause };
    struct CountInRow {
        const char* name;
        std::function<void()> makeCurrent;
        int bars;
        int dots;
        const char* tempo;
        CountInEnd end;
        const char* grab; // "" for none
    };
    void expectCountInRows(const std::vector<CountInRow>& rows) {
        for (const CountInRow& row : rows) {
            SCOPED_TRACE(row.name);
            row.makeCurrent();
            app->setCountInBars(row.bars);
            settle();
            EXPECT_TRUE(waitFor([&] { return !countInShown().visible; }));
            app->play();
            const auto& engineCountIn = app->engine().countIn();
            ASSERT_TRUE(until([&] { return engineCountIn && engineCountIn->beat == 2; }, 10));
            EXPECT_EQ(engineCountIn->beatsPerBar, row.dots);
            settle();
            QQuickItem* overlay = find("countInOverlay");
            ASSERT_TRUE(waitFor([&] { return overlay->opacity() == 1.0; })) << overlay->opacity();
            const CountInShown during = countInShown();
            EXPECT_TRUE(during.visible);
            EXPECT_EQ(during.count, "1.2");
            EXPECT_EQ(during.dots, row.dots);
            EXPECT_EQ(during.lit, 2);
            EXPECT_EQ(during.tempo, row.tempo);
            if (*row.grab) {
                pumpEvents(std::chrono::milliseconds(300)); // the dots' growth
                grab(QString::fromLatin1(row.grab));
            }
            ui::CountInModel* model = countInModel();
            ASSERT_TRUE(model);
            switch (row.end) {
            case CountInEnd::completes:
                ASSERT_TRUE(until([&] { return model->go(); }, 10));
                settle();
                EXPECT_EQ(countInShown().count, "GO!");
                ASSERT_TRUE(until([&] { return !model->shown(); }, 2));
                break;
            case CountInEnd::stop:
                app->stop();
                EXPECT_FALSE(model->shown());
                break;
            case CountInEnd::pause:
                app->pause();
                EXPECT_FALSE(model->shown());
                break;
            }
            EXPECT_TRUE(waitFor([&] { return !overlay->isVisible(); }));
            app->stop();
        }
    }

    std::unique_ptr<QQuickView> view;
    std::chrono::milliseconds settleTime{30};
};

} // namespace vellor::test
