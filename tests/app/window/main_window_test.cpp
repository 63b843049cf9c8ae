// The main window over the real application state: sizes, the screen each
// view selects, the sidebar, the import command, and the stage keys driving
// the transport and the live setlist (or reaching a focused text field), and
// words from outside shown as plain text on every screen.
// Rendered offscreen with the software renderer; grabs go to the test output.
#include "app/editor/SongEditorModel.h"
#include "app/ui/FileChooserModel.h"
#include "app/window/MainWindow.h"
#include "platform/core/Paths.h"
#include "tests/app/editor/RealAnalysis.h"
#include "tests/app/state/AppStateRig.h"
#include "tests/support/QuickPage.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QDateTime>
#include <QSettings>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <set>
#include <vector>

namespace vellor::test {
namespace {

using window::MainWindow;
using View = AppState::AppView;

class MainWindowTest : public AppStateRig {
protected:
    static void SetUpTestSuite() { useSoftwareRenderer(); }

    void TearDown() override {
        window.reset();
        AppStateRig::TearDown();
    }

    // Starts the state over the songs and opens the window on it (the user
    // went through setup before, unless `setupDone` is false).
    void open(const std::vector<std::string>& ids = {"alpha", "beta"}, bool setupDone = true) {
        QSettings().setValue(QStringLiteral("setupComplete"), setupDone);
        for (const auto& id : ids) writeSong({.id = id});
        start();
        window = std::make_unique<MainWindow>(*app);
        ASSERT_TRUE(window->open());
        win = window->host().window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
        win->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(win));
    }

    QQuickItem* item(const char* name) { return findItem(win->contentItem(), QString::fromLatin1(name)); }
    // The screen the detail column shows now (its object name; empty for none).
    QString detail() {
        auto* loader = item("detailLoader");
        auto* shown = loader ? qvariant_cast<QQuickItem*>(loader->property("item")) : nullptr;
        return shown ? shown->objectName() : QString();
    }
    void waitSplashGone() {
        pumpEvents(std::chrono::milliseconds(20));
        clock.advanceSeconds(2.5);
        ASSERT_TRUE(waitFor([&] { return !window->host().splashShowing(); }, std::chrono::seconds(20)));
        ASSERT_TRUE(waitFor([&] { return item("mainLayer")->opacity() == 1.0; }, std::chrono::seconds(20)));
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(win, Qt::Key(k), mods); }
    // Presses the item where the scene draws it.
    void click(QQuickItem* target) {
        ASSERT_TRUE(target);
        ASSERT_TRUE(waitFor([&] { return sceneSettled(win); }));
        QTest::mouseClick(win, Qt::LeftButton, {}, target->mapToScene({target->width() / 2, target->height() / 2}).toPoint());
    }
    void grab(const QString& name) {
        pumpEvents(std::chrono::milliseconds(50));
        EXPECT_TRUE(window->host().saveGrab(outputDir() + QStringLiteral("/window_%1.png").arg(name)));
    }

    // The first item of that name that is on screen (sheets and their
    // questions live in the window's overlay).
    QQuickItem* visible(const char* name) {
        std::function<QQuickItem*(QQuickItem*)> search = [&](QQuickItem* at) -> QQuickItem* {
            if (!at || !at->isVisible()) return nullptr;
            if (at->objectName() == QLatin1String(name)) return at;
            for (QQuickItem* child : at->childItems())
                if (QQuickItem* found = search(child)) return found;
            return nullptr;
        };
        return search(win->contentItem());
    }
    void quitFromMenu() {
        click(visible("menuBar_File"));
        QQuickItem* quit = nullptr;
        ASSERT_TRUE(waitFor([&] { return (quit = visible("quitMenuItem")) != nullptr; }));
        click(quit);
        pumpEvents(std::chrono::milliseconds(50));
    }
    QObject* editorSheet() {
        for (QObject* o : win->findChildren<QObject*>(QStringLiteral("songEditor")))
            if (o->property("visible").toBool()) return o;
        return nullptr;
    }
    // Opens the song editor from the page's pencil; its model.
    QObject* openEditor() {
        QQuickItem* pencil = visible("editSong");
        if (!pencil) return nullptr;
        click(pencil);
        QObject* sheet = nullptr;
        if (!waitFor([&] { return (sheet = editorSheet()) && sheet->property("opened").toBool(); })) return nullptr;
        return sheet->property("model").value<QObject*>();
    }
    QObject* trimModel() {
        for (QObject* o : win->findChildren<QObject*>(QStringLiteral("trimSheet")))
            if (o->property("opened").toBool()) return o->property("model").value<QObject*>();
        return nullptr;
    }
    // Drags the trim's IN marker to a fraction of the song.
    static void moveIn(QObject* trim, double fraction) {
        QMetaObject::invokeMethod(trim, "pressMarker", Q_ARG(int, 0), Q_ARG(double, 0.0));
        QMetaObject::invokeMethod(trim, "moveMarker", Q_ARG(double, fraction * 1000), Q_ARG(double, 1000.0));
        QMetaObject::invokeMethod(trim, "releaseMarker");
    }
    // Closes every open sheet, edits or not (as "Don't Save" would).
    void closeAllSheets() {
        const auto shown = [&] {
            std::vector<QObject*> out;
            for (const char* name : {"trimSheet", "songEditor"})
                for (QObject* o : win->findChildren<QObject*>(QString::fromLatin1(name)))
                    if (o->property("visible").toBool()) out.push_back(o);
            return out;
        };
        for (QObject* o : shown()) QMetaObject::invokeMethod(o, "close");
        // Gone once they have faded out.
        ASSERT_TRUE(waitFor([&] { return shown().empty(); }));
    }

    std::unique_ptr<MainWindow> window;
    QQuickWindow* win = nullptr;
};

TEST_F(MainWindowTest, OpensAtItsSizesWithTheFirstSongBehindTheSplash) {
    open();
    EXPECT_EQ(win->minimumSize(), QSize(1000, 700));
    EXPECT_EQ(win->size(), QSize(1200, 800));
    EXPECT_GT(win->maximumSize().width(), 100000); // no maximum
    // The library's first song is selected and loaded while the splash shows.
    ASSERT_TRUE(app->selectedSong());
    EXPECT_EQ(app->selectedSong()->id, app->songs().front().id);
    EXPECT_TRUE(logs.contains("[AppState] ✅ Loaded: "));
    EXPECT_TRUE(window->host().splashShowing());
    EXPECT_EQ(item("mainLayer")->opacity(), 0.0);
    grab(QStringLiteral("splash"));

    waitSplashGone();
    EXPECT_FALSE(item("splashLoader")->property("active").toBool());
    EXPECT_EQ(detail(), QStringLiteral("songDetailView"));
    // The page reads the song as a typed value.
    EXPECT_EQ(item("songTitle")->property("text").toString(), QStringLiteral("Song alpha"));
    for (const char* card : {"card_bass", "card_drums"}) EXPECT_NE(item(card), nullptr) << card;
    grab(QStringLiteral("song"));

    // The sidebar starts at 260 and its edge drags between 220 and 300.
    auto* sidebar = item("sidebar");
    ASSERT_TRUE(sidebar);
    EXPECT_EQ(sidebar->width(), 260);
    const int y = win->height() / 2;
    const auto drag = [&](int from, int to) {
        QTest::mousePress(win, Qt::LeftButton, {}, {from, y});
        for (int x = from; x != to; x += (to > from ? 10 : -10)) QTest::mouseMove(win, {x, y});
        QTest::mouseMove(win, {to, y});
        QTest::mouseRelease(win, Qt::LeftButton, {}, {to, y});
    };
    drag(int(sidebar->width()), 700);
    EXPECT_EQ(sidebar->width(), 300);
    drag(int(sidebar->width()), 40);
    EXPECT_EQ(sidebar->width(), 220);
}

TEST_F(MainWindowTest, AnEmptyLibrarySelectsNothingAndInvitesAnImport) {
    open({});
    EXPECT_FALSE(app->selectedSong());
    waitSplashGone();
    EXPECT_EQ(detail(), QStringLiteral("emptyLibraryView"));
    grab(QStringLiteral("empty_library"));
}

TEST_F(MainWindowTest, SetupWizardOpensAtLaunchUntilSetupIsDoneOrSkipped) {
    // No tools folder and setup never ran: the wizard opens over the window.
    open({"alpha"}, false);
    ASSERT_TRUE(MainWindow::setupNeeded());
    ASSERT_TRUE(app->selectedSong()); // after the first song was selected
    auto* sheet = win->findChild<QObject*>(QStringLiteral("setupSheet"));
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(waitFor([&] { return sheet->property("visible").toBool(); }));
    QQuickItem* skip = nullptr;
    ASSERT_TRUE(waitFor([&] { return (skip = item("skipSetup")) && skip->isVisible(); }));
    click(skip);
    EXPECT_TRUE(waitFor([&] { return !sheet->property("visible").toBool(); }));
    EXPECT_TRUE(QSettings().value(QStringLiteral("setupComplete")).toBool());
    EXPECT_FALSE(MainWindow::setupNeeded());
}

// Quit reaches past open sheets, by Ctrl+Q and by the File menu; a sheet
// with unsaved edits asks first, the latest opened first, and then a save
// that failed and is still held.
TEST_F(MainWindowTest, QuitWorksFromAnySheetAndAsksAboutUnsavedEdits) {
    open({"alpha"}, false);
    QSignalSpy quits(window->host().engine(), &QQmlEngine::quit);
    auto* setup = win->findChild<QObject*>(QStringLiteral("setupSheet"));
    ASSERT_TRUE(waitFor([&] { return setup->property("opened").toBool(); }));
    key(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits.count(), 1); // the wizard holds nothing to save
    quitFromMenu();
    EXPECT_EQ(quits.count(), 2);
    grab(QStringLiteral("quit_menu_over_wizard"));
    click(visible("skipSetup"));
    ASSERT_TRUE(waitFor([&] { return !setup->property("visible").toBool(); }));
    waitSplashGone();

    // The song editor with a changed title, and over it the trim sheet with IN moved.
    QObject* editor = openEditor();
    ASSERT_TRUE(editor);
    editor->setProperty("title", QStringLiteral("Song alpha (live)"));
    key(Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return visible("unsavedCancel") != nullptr; }));
    EXPECT_EQ(quits.count(), 2);
    grab(QStringLiteral("quit_asks_for_editor"));
    click(visible("unsavedCancel"));
    EXPECT_TRUE(waitFor([&] { return visible("unsavedCancel") == nullptr; }));
    EXPECT_EQ(quits.count(), 2);
    EXPECT_EQ(editor->property("title").toString(), "Song alpha (live)");

    click(visible("editorTrim"));
    QObject* trim = nullptr;
    ASSERT_TRUE(waitFor([&] { return (trim = trimModel()) && !trim->property("isLoading").toBool(); }));
    moveIn(trim, 0.25);
    quitFromMenu();
    ASSERT_TRUE(waitFor([&] { return visible("unsavedSave") != nullptr; }));
    click(visible("unsavedSave")); // the trim sheet's question: saved, closed
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(file("alpha", "trim.json")); }));
    ASSERT_TRUE(waitFor([&] { return visible("unsavedDontSave") != nullptr; })); // then the editor's
    EXPECT_EQ(quits.count(), 2);
    click(visible("unsavedDontSave"));
    EXPECT_TRUE(waitFor([&] { return quits.count() == 3; }));
    EXPECT_EQ(app->songs().front().title, "Song alpha"); // not saved

    // A save that failed and is still held asks too, naming it: "Cancel"
    // keeps running, "Retry" writes it and quits; closing the window with
    // another one held, "Don't Save" lets it go and quits.
    const QString away = folder("alpha") + QStringLiteral(".away");
    const auto failEffects = [&](double gain) {
        ASSERT_TRUE(QDir().rename(folder("alpha"), away));
        app->setEffectsChain(lowsBy(gain), QStringLiteral("bass"));
        clock.advanceSeconds(0.2);
        ASSERT_TRUE(QDir().rename(away, folder("alpha")));
    };
    failEffects(6);
    key(Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return visible("heldSavesCancel") != nullptr; }));
    EXPECT_TRUE(visible("alertMessage")->property("text").toString().contains("Effects changes to \"Song alpha\""));
    grab(QStringLiteral("quit_asks_for_held_saves"));
    click(visible("heldSavesCancel"));
    EXPECT_TRUE(waitFor([&] { return visible("heldSavesCancel") == nullptr; }));
    EXPECT_EQ(quits.count(), 3);
    quitFromMenu();
    ASSERT_TRUE(waitFor([&] { return visible("heldSavesRetry") != nullptr; }));
    click(visible("heldSavesRetry"));
    EXPECT_TRUE(waitFor([&] { return quits.count() == 4; }));
    EXPECT_EQ(songfiles::loadEffects(folder("alpha")).valueOr(std::nullopt), (EffectsChainMap{{"bass", lowsBy(6)}}));

    failEffects(-3);
    win->close();
    ASSERT_TRUE(waitFor([&] { return visible("heldSavesDontSave") != nullptr; }));
    EXPECT_EQ(quits.count(), 4);
    click(visible("heldSavesDontSave"));
    EXPECT_TRUE(waitFor([&] { return quits.count() == 5; }));
    EXPECT_EQ(app->heldSaves(), QStringList()); // a close now goes through
    EXPECT_EQ(songfiles::loadEffects(folder("alpha")).valueOr(std::nullopt), (EffectsChainMap{{"bass", lowsBy(6)}}));
}

// However many writes are held (a set of songs on a full disk), Quit's
// question keeps within the window, a small one too: its list scrolls (by
// the wheel as well) and its buttons are in reach; Escape answers Cancel.
// It lists as many as the banner counts.
TEST_F(MainWindowTest, QuitsQuestionAboutManyHeldSavesKeepsItsButtonsInTheWindow) {
    std::vector<std::string> ids;
    for (int i = 0; i < 20; ++i) ids.push_back("s" + std::to_string(10 + i));
    open(ids);
    QSignalSpy quits(window->host().engine(), &QQmlEngine::quit);
    waitSplashGone();
    // Each song's effects, tempo and click sync fail to save.
    for (const auto& id : ids) {
        select(id);
        const QString away = folder(id) + QStringLiteral(".away");
        ASSERT_TRUE(QDir().rename(folder(id), away));
        app->setEffectsChain(lowsBy(6), QStringLiteral("bass"));
        clock.advanceSeconds(0.2);
        for (int i = 0; i < 6; ++i) {
            clock.advanceSeconds(0.4);
            app->engine().tap();
        }
        ASSERT_TRUE(QDir().rename(away, folder(id)));
    }
    // Quit lists what the banner counts: each song's effects, and its tempo
    // with the click sync that failed with it.
    ASSERT_EQ(app->heldSaves().size(), 40);
    EXPECT_EQ(app->saveProblemMore(), "39 more problems");

    win->setMinimumSize(QSize(640, 480)); // as on a small screen
    for (const QSize size : {QSize(1200, 800), QSize(800, 500)}) {
        SCOPED_TRACE(size.height());
        win->resize(size);
        ASSERT_TRUE(waitFor([&] { return win->size() == size; }));
        key(Qt::Key_Q, Qt::ControlModifier);
        ASSERT_TRUE(waitFor([&] { return visible("heldSavesCancel") != nullptr; }));
        QObject* question = win->findChild<QObject*>(QStringLiteral("heldSavesQuestion"));
        ASSERT_TRUE(waitFor([&] { return question->property("opacity").toReal() == 1.0 && sceneSettled(win); }));
        // In the window, and clear of the save banner that lies over the sheets.
        const auto sceneRect = [](QQuickItem* i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
        const QRectF inWindow(0, 0, win->width(), win->height());
        ASSERT_TRUE(visible("saveProblemBanner"));
        const QRectF banner = sceneRect(visible("saveProblemBanner"));
        for (const char* name : {"alertHeading", "heldSavesDontSave", "heldSavesCancel", "heldSavesRetry"}) {
            QQuickItem* shown = visible(name);
            ASSERT_TRUE(shown) << name;
            const QRectF at = sceneRect(shown);
            EXPECT_TRUE(inWindow.contains(at) && !banner.intersects(at)) << name << " at " << at.y() << "+" << at.height();
        }
        grab(QStringLiteral("quit_asks_for_many_held_saves_%1").arg(size.height()));

        // The wheel over the list scrolls it.
        QQuickItem* list = visible("alertMessageView");
        ASSERT_TRUE(list);
        EXPECT_EQ(list->property("contentY").toReal(), 0);
        const QPointF centre = list->mapToScene({list->width() / 2, list->height() / 2});
        QWheelEvent wheel(centre, win->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        wheel.setTimestamp(ulong(QDateTime::currentMSecsSinceEpoch()));
        QCoreApplication::sendEvent(win, &wheel);
        EXPECT_TRUE(waitFor([&] { return list->property("contentY").toReal() > 0; }));

        key(Qt::Key_Escape);
        EXPECT_TRUE(waitFor([&] { return visible("heldSavesCancel") == nullptr; }));
        EXPECT_EQ(quits.count(), 0);
        EXPECT_EQ(app->heldSaves().size(), 40);
    }
    key(Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return visible("heldSavesDontSave") != nullptr; }));
    click(visible("heldSavesDontSave"));
    EXPECT_TRUE(waitFor([&] { return quits.count() == 1; }));
    EXPECT_EQ(app->heldSaves(), QStringList());
}

// Every sheet with edits keeps them on Escape and asks before it closes with
// the window (Escape answers that question as its Cancel does); its own
// Cancel button closes it at once and stores nothing. Without edits Escape
// closes it.
TEST_F(MainWindowTest, SheetsKeepEditsOnEscapeAndDropThemOnCancel) {
    open({"alpha"});
    waitSplashGone();
    enum class Way { escape, cancelButton, windowClose };
    struct Sheet {
        const char* name;
        const char* cancel;
        std::function<QObject*()> openWithEdit; // the model of the sheet, an edit made
        std::function<bool()> isOpen;
    };
    const Sheet sheets[] = {
        {"song editor", "editorCancel",
         [&] {
             QObject* m = openEditor();
             if (m) m->setProperty("title", QStringLiteral("Song alpha (live)"));
             return m;
         },
         [&] { return editorSheet() != nullptr; }},
        {"trim sheet", "trimCancel",
         [&]() -> QObject* {
             if (!openEditor()) return nullptr;
             click(visible("editorTrim"));
             QObject* m = nullptr;
             if (!waitFor([&] { return (m = trimModel()) && !m->property("isLoading").toBool(); })) return nullptr;
             moveIn(m, 0.3);
             return m;
         },
         [&] { return trimModel() != nullptr; }},
    };
    for (const Sheet& sheet : sheets) {
        for (const Way way : {Way::escape, Way::cancelButton, Way::windowClose}) {
            SCOPED_TRACE(std::string(sheet.name) + " " + std::to_string(int(way)));
            QObject* m = sheet.openWithEdit();
            ASSERT_TRUE(m);
            ASSERT_TRUE(m->property("hasUnsavedEdits").toBool());
            switch (way) {
            case Way::escape: key(Qt::Key_Escape); break;
            case Way::cancelButton: click(visible(sheet.cancel)); break;
            case Way::windowClose: win->close(); break;
            }
            pumpEvents(std::chrono::milliseconds(300));
            EXPECT_TRUE(win->isVisible());
            EXPECT_EQ(visible("unsavedCancel") != nullptr, way == Way::windowClose); // asked only by the window
            if (way == Way::cancelButton) {
                EXPECT_TRUE(waitFor([&] { return !sheet.isOpen(); }));
                EXPECT_EQ(app->songs().front().title, "Song alpha");
                EXPECT_FALSE(QFileInfo::exists(file("alpha", "trim.json")));
                if (std::string(sheet.name) == "song editor") continue;
                closeAllSheets(); // the song editor under the trim sheet
                continue;
            }
            EXPECT_TRUE(sheet.isOpen());
            EXPECT_TRUE(m->property("hasUnsavedEdits").toBool()); // the edit is kept
            if (way == Way::windowClose) {
                grab(QStringLiteral("window_close_asks"));
                // The question's Cancel, by Escape: the sheet stays with its edit.
                key(Qt::Key_Escape);
                ASSERT_TRUE(waitFor([&] { return visible("unsavedCancel") == nullptr; }));
                EXPECT_TRUE(win->isVisible());
                EXPECT_TRUE(m->property("hasUnsavedEdits").toBool());
            }
            closeAllSheets();
        }
    }
    // No edits: Escape closes.
    QObject* m = openEditor();
    ASSERT_TRUE(m);
    key(Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !editorSheet(); }));
}

TEST_F(MainWindowTest, EachViewShowsItsScreen) {
    open();
    waitSplashGone();
    PerformanceSetlist setlist("Friday");
    setlist.entries.emplace_back(song("alpha").id, "Song alpha", "Band", 120.0, 4.0, "");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* screen;
    };
    const Case cases[] = {
        {"library with a song", [&] { app->setCurrentView(View::library); }, "songDetailView"},
        {"mixer with a song", [&] { app->setCurrentView(View::mixer); }, "mixerView"},
        {"setlist", [&] { app->setCurrentView(View::setlist); }, "setlistView"},
        {"live without a setlist", [&] { app->setCurrentView(View::live); }, "setlistView"},
        {"settings", [&] { app->setCurrentView(View::settings); }, ""},
        {"live with a setlist", [&] { app->enterLiveMode(setlist); }, "liveView"},
        {"mixer without a song", [&] { app->exitLiveMode(); app->setSelectedSong(std::nullopt); app->setCurrentView(View::mixer); }, "mixerHint"},
        {"mixer with a click-only entry",
         [&] { app->loadDummyEntry(SetlistEntry::dummy("Intro", "", 100, TimeSignature::common, true, {}, {}, "")); },
         "mixerView"},
        // Songs listed but none of them selected: an invitation to pick one.
        {"library with songs, none selected", [&] { app->setCurrentView(View::library); }, "noSelectionView"},
    };
    for (const Case& c : cases) {
        c.arrange();
        EXPECT_TRUE(waitFor([&] { return detail() == QLatin1String(c.screen); })) << c.name << ": " << detail().toStdString();
        if (*c.screen) grab(QString::fromLatin1(c.screen));
    }
    // The live view is built with a setlist store of its own.
    app->enterLiveMode(setlist);
    ASSERT_TRUE(waitFor([&] { return detail() == QLatin1String("liveView"); }));
    auto* live = item("liveView");
    ASSERT_TRUE(live);
    EXPECT_NE(qvariant_cast<QObject*>(live->property("setlistManager")), nullptr);
}

// Words from outside (a song's title, artist, stem and section, a setlist's
// name, an entry's notes, the lyrics, an analyser's complaint) show as plain
// text on every screen: a title that is an HTML image of a listener on
// 127.0.0.1 shows as the characters it is, and nothing asks the listener
// for the image. Every text item each screen holds is plain text, the
// style's own labels included.
TEST_F(MainWindowTest, WordsFromOutsideShowAsPlainTextOnEveryScreen) {
    // What reaches the listener: the first line of each request.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    QStringList requests;
    QObject::connect(&listener, &QTcpServer::newConnection, &listener, [&] {
        while (QTcpSocket* socket = listener.nextPendingConnection())
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&requests, socket] {
                if (socket->canReadLine()) requests << QString::fromLatin1(socket->readLine()).trimmed();
            });
    });
    const auto image = [&](const char* file) {
        return QStringLiteral("<img src=\"http://127.0.0.1:%1/%2\">").arg(listener.serverPort()).arg(QLatin1String(file));
    };
    const QString tag = image("x.png");
    const std::string word = tag.toStdString();

    // The song's package: its title, artist, stem, section and lyrics all the tag.
    Song s = writeSong({.id = "alpha", .stems = {"bass"}});
    s.title = s.artist = word;
    s.instruments[word] = s.instruments.at("bass");
    s.instruments[word].name = word;
    s.instruments.erase("bass");
    s.structure = {SongSection{word, 1, 2, 1}};
    writeFile(file("alpha", "song.json"), json::toBytes(json::pretty(s.toJson())));
    writeFile(file("alpha", "lyrics.txt"), tag.toUtf8());
    PerformanceSetlist setlist(word);
    setlist.entries.emplace_back("alpha", word, word, 120.0, 4.0, word);
    QDir().mkpath(paths::setlistsDir());
    writeFile(paths::setlistsDir() + "/" + QString::fromStdString(setlist.id) + ".json",
              QByteArray::fromStdString(setlist.toFileText()));
    // An analyser that says the tag when asked for the tempo.
    const QString analyser = scratch.filePath(QStringLiteral("analyser"));
    writeFile(analyser, "#!/bin/sh\nprintf '%s\\n' '" + tag.toUtf8() + "' >&2\nexit 1\n");
    ASSERT_TRUE(QFile::setPermissions(analyser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const ScopedEnv analyserEnv("VELLOR_ANALYZER", analyser.toLocal8Bit().constData());
    editor::test::RealAnalysis analysis;
    open({});
    waitSplashGone();

    // Every text item of the window, its sheets and menus: none may read markup.
    const auto notPlain = [&] {
        std::set<QObject*> seen;
        QStringList found;
        std::function<void(QObject*)> walk = [&](QObject* at) {
            if (!at || !seen.insert(at).second) return;
            const bool text = at->inherits("QQuickText") || at->inherits("QQuickTextEdit");
            if (text && !at->inherits("QQuickPlaceholderText") && !at->property("text").toString().isEmpty() &&
                at->property("textFormat").toInt() != Qt::PlainText)
                found << QStringLiteral("%1 '%2': %3").arg(QLatin1String(at->metaObject()->className()), at->objectName(),
                                                          at->property("text").toString());
            if (auto* item = qobject_cast<QQuickItem*>(at))
                for (QQuickItem* child : item->childItems()) walk(child);
            for (QObject* child : at->children()) walk(child);
        };
        walk(win);
        walk(win->contentItem());
        return found;
    };
    // Whether the item of that name on screen, or an item in it, shows the tag.
    const std::function<bool(QQuickItem*)> hasTag = [&](QQuickItem* at) {
        if (at->property("text").toString().contains(tag, Qt::CaseInsensitive)) return true;
        const auto children = at->childItems();
        return std::any_of(children.begin(), children.end(), hasTag);
    };
    const auto shows = [&](const char* name) {
        QQuickItem* shown = visible(name);
        return shown && hasTag(shown);
    };
    struct Screen {
        const char* name;
        std::function<void()> open;
        const char* detail;   // the screen the detail column then shows
        const char* showsTag; // and an item that shows the tag
    };
    const Screen screens[] = {
        {"library list and song page", [&] { select("alpha"); }, "songDetailView", "songTitle"},
        {"mixer", [&] { app->setCurrentView(View::mixer); }, "mixerView", "title"},
        {"setlist screen", [&] { app->setCurrentView(View::setlist); }, "setlistView", "cardName"},
        {"setlist editor",
         [&] {
             QObject* screen = item("setlistView")->property("screen").value<QObject*>();
             QMetaObject::invokeMethod(screen, "openSetlist", Q_ARG(QString, QString::fromStdString(setlist.id)));
         },
         "setlistView", "entryTitle"},
        {"live view with its notes",
         [&] {
             click(visible("goLiveButton"));
             ASSERT_TRUE(waitFor([&] { return visible("notesButton") != nullptr; }));
             // Go Live closes the editor once its write is done: the sheet
             // fades over the live view and takes presses until it has gone.
             ASSERT_TRUE(waitFor([&] { return cameToRest(visible("notesButton")); }));
             click(visible("notesButton"));
         },
         "liveView", "notesText"},
        {"song editor with the analyser's complaint",
         [&] {
             app->exitLiveMode();
             app->setCurrentView(View::library);
             ASSERT_TRUE(waitFor([&] { return visible("editSong") != nullptr; }));
             auto* model = qobject_cast<editor::SongEditorModel*>(openEditor());
             ASSERT_TRUE(model);
             model->setAnalysis(&analysis);
             model->redetect();
             ASSERT_TRUE(waitFor([&] { return !model->isDetecting(); }, std::chrono::minutes(1)));
         },
         "songDetailView", "detectionStatus"},
    };
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.name);
        screen.open();
        if (HasFatalFailure()) return;
        EXPECT_TRUE(waitFor([&] { return sceneSettled(win) && detail() == QLatin1String(screen.detail) && shows(screen.showsTag); }))
            << detail().toStdString() << " " << screen.showsTag;
        EXPECT_EQ(notPlain(), QStringList());
        grab(QStringLiteral("outside_text_") + QString::fromLatin1(screen.name).replace(QLatin1Char(' '), QLatin1Char('_')));
    }
    // The title as it stands, in one line as wide as its characters.
    QQuickItem* title = visible("songTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("text").toString(), tag);
    EXPECT_EQ(title->property("lineCount").toInt(), 1);
    EXPECT_NEAR(title->implicitWidth(), QFontMetricsF(title->property("font").value<QFont>()).horizontalAdvance(tag), 1.0);

    // A text that reads markup fetches its image at once: once this one's
    // request has come, any the screens made would have come before it.
    QQmlComponent probe(window->host().engine());
    probe.setData("import QtQuick\nText { text: '" + image("probe.png").toUtf8() + "' }", QUrl(QStringLiteral("qrc:/test/Probe.qml")));
    std::unique_ptr<QObject> probeText(probe.createWithInitialProperties({{"parent", QVariant::fromValue(win->contentItem())}}));
    ASSERT_TRUE(probeText) << probe.errorString().toStdString();
    ASSERT_TRUE(waitFor([&] { return !requests.isEmpty(); }, kNetWait));
    EXPECT_EQ(requests, QStringList{QStringLiteral("GET /probe.png HTTP/1.1")});
}

TEST_F(MainWindowTest, SidebarSelectsSongsAndNavigates) {
    open();
    waitSplashGone();
    const std::string second = app->songs().at(1).id;
    app->setCurrentView(View::setlist);
    click(item(("songRow_" + second).c_str()));
    ASSERT_TRUE(app->selectedSong());
    EXPECT_EQ(app->selectedSong()->id, second);
    EXPECT_EQ(app->currentView(), View::library);

    const std::string first = app->songs().at(0).id;
    auto* row = item(("songRow_" + first).c_str());
    ASSERT_TRUE(row);
    QTest::mouseClick(win, Qt::RightButton, {}, row->mapToScene({row->width() / 2, row->height() / 2}).toPoint());
    auto* rowMenu = row->findChild<QObject*>(QStringLiteral("songMenu_") + QString::fromStdString(first));
    ASSERT_TRUE(rowMenu);
    ASSERT_TRUE(waitFor([&] { return rowMenu->property("opened").toBool(); }));
    auto* openInMixer = rowMenu->findChild<QQuickItem*>(QStringLiteral("openInMixer"));
    ASSERT_TRUE(openInMixer);
    click(openInMixer);
    EXPECT_EQ(app->selectedSong()->id, first);
    EXPECT_EQ(app->currentView(), View::mixer);
    grab(QStringLiteral("sidebar_mixer"));

    // A right-click on another song only opens its menu: what plays goes on.
    app->setCountInBars(0);
    app->play();
    auto* other = item(("songRow_" + second).c_str());
    ASSERT_TRUE(other);
    QTest::mouseClick(win, Qt::RightButton, {}, other->mapToScene({other->width() / 2, other->height() / 2}).toPoint());
    auto* menu = other->findChild<QObject*>(QStringLiteral("songMenu_") + QString::fromStdString(second));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(waitFor([&] { return menu->property("opened").toBool(); }));
    EXPECT_EQ(app->selectedSong()->id, first);
    EXPECT_TRUE(app->isPlaying());
    key(Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !menu->property("visible").toBool(); }));
    app->stop();

    const std::pair<const char*, View> nav[] = {
        {"navSetlist", View::setlist}, {"navLibrary", View::library}, {"navMixer", View::mixer}};
    for (const auto& [name, view] : nav) {
        click(item(name));
        EXPECT_EQ(app->currentView(), view) << name;
    }
    EXPECT_EQ(app->selectedSong()->id, first);
}

TEST_F(MainWindowTest, ImportCommandOpensTheSheetAndClosingClearsIt) {
    open();
    waitSplashGone();
    key(Qt::Key_I, Qt::ControlModifier);
    EXPECT_TRUE(app->showImport());
    auto* sheet = win->findChild<QObject*>(QStringLiteral("importSheet"));
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitFor([&] { return sheet->property("opened").toBool(); }));
    grab(QStringLiteral("import"));
    click(item("importClose"));
    EXPECT_TRUE(waitFor([&] { return !app->showImport(); }));
    EXPECT_TRUE(waitFor([&] { return !sheet->property("visible").toBool(); }));

    // The sidebar's button asks for it too, and the state opens it.
    click(item("sidebarImport"));
    EXPECT_TRUE(app->showImport());
    EXPECT_TRUE(waitFor([&] { return sheet->property("opened").toBool(); }));
    app->setShowImport(false);
    EXPECT_TRUE(waitFor([&] { return !sheet->property("visible").toBool(); }));
}

TEST_F(MainWindowTest, SpacePlaysPausesAndResumesFromAnywhere) {
    open();
    // The keys work from the first moment, splash or not.
    key(Qt::Key_Space);
    EXPECT_TRUE(app->isPlaying());
    EXPECT_FALSE(app->isPaused());
    seconds(0.2); // into the count-in, which counts as playing
    key(Qt::Key_Space);
    EXPECT_TRUE(app->isPaused());
    key(Qt::Key_Space);
    EXPECT_FALSE(app->isPaused());
    EXPECT_TRUE(app->isPlaying());
    key(Qt::Key_Space);
    EXPECT_TRUE(app->isPaused());

    // A held space bar repeats; the repeats leave the transport alone.
    QTest::keyPress(win, Qt::Key_Space);
    EXPECT_TRUE(app->isPlaying());
    EXPECT_FALSE(app->isPaused());
    for (int i = 0; i < 3; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), /*autorep=*/true);
        QCoreApplication::sendEvent(win, &repeat);
    }
    QTest::keyRelease(win, Qt::Key_Space);
    EXPECT_TRUE(app->isPlaying());
    EXPECT_FALSE(app->isPaused());

    // With nothing to play, space does nothing (and reaches nothing).
    app->stop();
    app->setSelectedSong(std::nullopt);
    key(Qt::Key_Space);
    EXPECT_FALSE(app->isPlaying());
}

TEST_F(MainWindowTest, ArrowsStepThroughTheLiveSetlist) {
    open({"alpha", "beta"});
    MixerSnapshot clickOn;
    clickOn.clickEnabled = true;
    clickOn.masterVolume = 1.0f;
    clickOn.clickVolume = 1.0f;
    clickOn.countInBars = 1;
    PerformanceSetlist setlist("Friday");
    setlist.entries.emplace_back(song("alpha").id, "Song alpha", "Band", 120.0, 4.0, "");
    SetlistEntry intro = SetlistEntry::dummy("Intro", "", 92.6, TimeSignature::waltz, false, {}, {}, "");
    intro.mixerSnapshot = clickOn;
    setlist.entries.push_back(intro);
    setlist.entries.emplace_back("gone", "Gone Song", "Band", 100.0, 3.0, "");
    setlist.entries.emplace_back(song("beta").id, "Song beta", "Band", 120.0, 4.0, "");

    // Outside live mode the arrows do nothing.
    key(Qt::Key_Right);
    key(Qt::Key_Left);
    EXPECT_EQ(app->selectedSong()->id, "alpha");
    EXPECT_FALSE(app->activeSetlistEntryIndex());

    // Space at once after Go Live, the live screen still being built (with
    // another song on the page): the set's first entry starts, once. The
    // screen, when it comes, leaves it playing; the next press pauses.
    select("beta");
    app->enterLiveMode(setlist);
    ASSERT_NE(detail(), QLatin1String("liveView")) << "the live screen came before the press";
    key(Qt::Key_Space);
    ASSERT_TRUE(app->isPlaying());
    EXPECT_EQ(app->selectedSong()->id, "alpha");
    ASSERT_TRUE(waitFor([&] { return detail() == QLatin1String("liveView"); }));
    EXPECT_TRUE(app->isPlaying());
    EXPECT_FALSE(app->isPaused());
    EXPECT_EQ(app->selectedSong()->id, "alpha");
    key(Qt::Key_Space);
    EXPECT_TRUE(app->isPaused());
    key(Qt::Key_Space);
    EXPECT_FALSE(app->isPaused());
    key(Qt::Key_Left); // on the first entry
    EXPECT_EQ(app->activeSetlistEntryIndex(), 0);

    // Onto the click-only entry while playing: the transport stops, and the
    // click state comes from the entry's mix, not its own flag.
    ASSERT_TRUE(app->isPlaying());
    key(Qt::Key_Right);
    EXPECT_FALSE(app->isPlaying());
    EXPECT_EQ(app->activeSetlistEntryIndex(), 1);
    EXPECT_TRUE(app->isDummyMode());
    EXPECT_TRUE(app->clickEnabled());
    EXPECT_EQ(app->countInBars(), 1);

    // A song no longer in the library: the index moves, nothing is selected.
    key(Qt::Key_Right);
    EXPECT_EQ(app->activeSetlistEntryIndex(), 2);
    EXPECT_FALSE(app->selectedSong());

    key(Qt::Key_Right);
    EXPECT_EQ(app->activeSetlistEntryIndex(), 3);
    ASSERT_TRUE(app->selectedSong());
    EXPECT_EQ(app->selectedSong()->id, "beta");
    EXPECT_FALSE(app->isPlaying()); // stepping never starts playback
    key(Qt::Key_Right);             // on the last entry
    EXPECT_EQ(app->activeSetlistEntryIndex(), 3);

    key(Qt::Key_Left);
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    EXPECT_EQ(app->activeSetlistEntryIndex(), 0);
    EXPECT_EQ(app->selectedSong()->id, "alpha");
    EXPECT_FALSE(app->isDummyMode());
}

TEST_F(MainWindowTest, AFocusedTextFieldTakesSpaceAndArrows) {
    open();
    waitSplashGone();
    // A sheet with a text field, as the import and setlist sheets have.
    QQmlComponent component(window->host().engine());
    component.setData("import QtQuick\nimport Vellor.Ui\n"
                      "SheetFrame { title: 'NEW SETLIST'\n"
                      "  VTextField { objectName: 'name'; width: parent.width } }",
                      QUrl(QStringLiteral("qrc:/test/NameSheet.qml")));
    std::unique_ptr<QObject> sheet(component.createWithInitialProperties({{"parent", QVariant::fromValue(win->contentItem())}}));
    ASSERT_TRUE(sheet) << component.errorString().toStdString();
    QMetaObject::invokeMethod(sheet.get(), "open");
    ASSERT_TRUE(waitFor([&] { return sheet->property("opened").toBool(); }));
    auto* field = sheet->findChild<QQuickItem*>(QStringLiteral("name"));
    ASSERT_TRUE(field);
    field->forceActiveFocus();
    ASSERT_TRUE(field->hasActiveFocus());

    for (const char c : std::string("Late Set")) QTest::keyClick(win, c);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Late Set"));
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    EXPECT_EQ(field->property("cursorPosition").toInt(), 6);
    key(Qt::Key_Right);
    EXPECT_EQ(field->property("cursorPosition").toInt(), 7);
    key(Qt::Key_Space);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Late Se t"));
    EXPECT_FALSE(app->isPlaying());
    grab(QStringLiteral("text_field"));

    // Once the sheet is closing (it fades out for a while, as the setlist
    // editor does after Go Live), space drives the transport again, and
    // only the transport.
    QMetaObject::invokeMethod(sheet.get(), "close");
    ASSERT_TRUE(sheet->property("visible").toBool());
    ASSERT_FALSE(field->hasActiveFocus());
    key(Qt::Key_Space);
    EXPECT_TRUE(app->isPlaying());
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Late Se t"));
    EXPECT_TRUE(waitFor([&] { return !sheet->property("visible").toBool(); }));
}

// While a sheet is open (the file chooser over the import sheet, the song
// editor) or a text field has focus, Space, the arrows and Return are
// theirs, in every screen: the transport and the live set stay as they are,
// stopped or playing.
TEST_F(MainWindowTest, OpenSheetsAndTextFieldsHoldTheStageKeys) {
    open({"alpha", "beta"});
    waitSplashGone();
    const QString takes = home.path() + QStringLiteral("/takes");
    for (const char* name : {"Take-bass.wav", "Take-drums.wav", "Take-vocals.wav"})
        writeFile(takes + QLatin1Char('/') + QLatin1String(name), "RIFF");
    // A live set, its first song's page on screen: on their own the arrows
    // would step through the set and Space would play or pause.
    PerformanceSetlist setlist("Friday");
    setlist.entries.emplace_back(song("alpha").id, "Song alpha", "Band", 120.0, 4.0, "");
    setlist.entries.emplace_back(song("beta").id, "Song beta", "Band", 120.0, 4.0, "");
    app->enterLiveMode(setlist);
    app->setCurrentView(View::library);
    ASSERT_TRUE(waitFor([&] { return visible("editSong") != nullptr; }));

    // A text field on a screen, outside any sheet.
    QQmlComponent fieldComponent(window->host().engine());
    fieldComponent.setData("import QtQuick\nimport Vellor.Ui\nVTextField { objectName: 'screenField'; width: 200; z: 50 }",
                           QUrl(QStringLiteral("qrc:/test/ScreenField.qml")));
    std::unique_ptr<QObject> field(
        fieldComponent.createWithInitialProperties({{"parent", QVariant::fromValue(win->contentItem())}}));
    ASSERT_TRUE(field) << fieldComponent.errorString().toStdString();
    auto* fieldItem = qobject_cast<QQuickItem*>(field.get());
    fieldItem->setVisible(false);

    QObject* importSheet = win->findChild<QObject*>(QStringLiteral("importSheet"));
    QObject* chooser = win->findChild<QObject*>(QStringLiteral("filePicker"));
    ASSERT_TRUE(importSheet && chooser);
    auto* picks = chooser->property("pickerModel").value<ui::FileChooserModel*>();
    ASSERT_TRUE(picks);

    struct Holder {
        const char* name;
        std::function<void()> open;  // and focus it
        std::function<void()> close;
    };
    const Holder holders[] = {
        {"file chooser over the import sheet",
         [&] {
             key(Qt::Key_I, Qt::ControlModifier); // the import sheet, on Pre-Separated Stems
             ASSERT_TRUE(waitFor([&] { return importSheet->property("opened").toBool(); }));
             click(visible("modeStems"));
             click(visible("importNext"));
             QQuickItem* zone = nullptr;
             ASSERT_TRUE(waitFor([&] { return (zone = visible("stemsZone")) != nullptr; }));
             click(zone);
             ASSERT_TRUE(waitFor([&] { return chooser->property("opened").toBool(); }));
             picks->setFolder(takes);
             key(Qt::Key_Down); // onto the first take
             ASSERT_TRUE(visible("pickerList")->hasActiveFocus());
         },
         [&] {
             click(visible("importClose"));
             ASSERT_TRUE(waitFor([&] { return !importSheet->property("visible").toBool(); }));
         }},
        {"song editor",
         [&] {
             ASSERT_TRUE(openEditor());
             // On the sheet itself, not on one of its text fields.
             auto* panel = qvariant_cast<QQuickItem*>(editorSheet()->property("contentItem"));
             ASSERT_TRUE(panel);
             panel->forceActiveFocus();
             ASSERT_FALSE(window::textInputHasFocus(win));
         },
         [&] { closeAllSheets(); }},
        {"text field on the screen",
         [&] {
             fieldItem->setVisible(true);
             fieldItem->forceActiveFocus();
             ASSERT_TRUE(fieldItem->hasActiveFocus());
         },
         [&] {
             fieldItem->setFocus(false);
             fieldItem->setVisible(false);
             ASSERT_FALSE(window::textInputHasFocus(win));
         }},
    };
    for (const Holder& holder : holders) {
        for (const bool playing : {false, true}) {
            SCOPED_TRACE(std::string(holder.name) + (playing ? ", playing" : ", stopped"));
            if (playing) {
                app->play();
                seconds(0.2);
                ASSERT_TRUE(app->isPlaying());
            }
            holder.open();
            if (HasFatalFailure()) return;
            for (const int k : {Qt::Key_Space, Qt::Key_Right, Qt::Key_Left, Qt::Key_Right}) key(k);
            const bool inChooser = std::string(holder.name) == "file chooser over the import sheet";
            if (inChooser) {
                // The keys reached the chooser: Space picked the take it was on.
                EXPECT_EQ(picks->selectedCount(), 1);
                if (playing) grab(QStringLiteral("keys_in_chooser"));
            }
            key(Qt::Key_Return); // in the chooser: takes the pick
            EXPECT_EQ(app->isPlaying(), playing);
            EXPECT_FALSE(app->isPaused());
            EXPECT_EQ(app->activeSetlistEntryIndex(), 0);
            EXPECT_EQ(app->selectedSong()->id, "alpha");
            if (inChooser) {
                EXPECT_TRUE(waitFor([&] { return !chooser->property("visible").toBool(); }));
                // The take is read on a worker and by FFprobe: the test waits
                // for that to end (it is no audio) rather than leave it running.
                QObject* sheet = importSheet->property("sheetModel").value<QObject*>();
                QObject* model = sheet ? sheet->property("model").value<QObject*>() : nullptr;
                ASSERT_TRUE(model);
                EXPECT_TRUE(waitFor([&] {
                    return !model->property("isAnalyzing").toBool() &&
                           !model->property("unreadableFiles").toStringList().isEmpty();
                }));
            }
            if (std::string(holder.name) == "text field on the screen")
                EXPECT_EQ(field->property("text").toString(), playing ? QStringLiteral("  ") : QStringLiteral(" "));
            holder.close();
            if (HasFatalFailure()) return;
            app->stop();
        }
    }
    // Nothing holds them: Space plays, the arrows step through the set.
    key(Qt::Key_Space);
    EXPECT_TRUE(app->isPlaying());
    key(Qt::Key_Right);
    EXPECT_EQ(app->activeSetlistEntryIndex(), 1);
}

} // namespace
} // namespace vellor::test
