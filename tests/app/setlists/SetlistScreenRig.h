#pragma once
// The setlist screen in a real scene (software renderer, offscreen) over the
// whole application state on offline audio devices, with its songs in a
// temporary library and its setlists in the temporary store; file dialogs
// answered by the test.
#include "app/setlists/AddSongsModel.h"
#include "app/setlists/ArchiveDialogs.h"
#include "app/setlists/SetlistEditorModel.h"
#include "app/setlists/SetlistRows.h"
#include "app/setlists/SetlistScreenModel.h"
#include "app/setlists/SetlistsModule.h"
#include "app/state/SetlistManager.h"
#include "platform/core/Paths.h"
#include "tests/app/state/AppScreenRig.h"
#include "tests/app/state/SetlistStoreWait.h"

#include <QSettings>

#include <deque>

namespace vellor::setlists::test {

using namespace vellor::test;

// Answers the screens' file questions from a queue (nothing: cancelled).
class ScriptedDialogs : public ArchiveDialogs, public SongListDialog {
public:
    void chooseExportDestination(const ExportPrompt& prompt, Chosen chosen) override {
        prompts.push_back(prompt);
        chosen(next());
    }
    void chooseArchiveToImport(Chosen chosen) override { chosen(next()); }
    void chooseSongList(FileChosen chosen) override { chosen(next()); }

    std::deque<std::optional<QString>> answers;
    std::vector<ExportPrompt> prompts;

private:
    std::optional<QString> next() {
        if (answers.empty()) return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
};

class SetlistScreenRig : public AppScreenRig<&setlists::initialize> {
protected:
    void SetUp() override { QSettings().remove(QLatin1String(SetlistScreenModel::kOrderKey)); }

    // The scene come to rest, with the setlist store's work done (its
    // reads and writes run on its worker) and its results shown.
    void settle() {
        if (app) app->setlistStore().waitUntilIdle();
        AppScreenRig::settle();
        if (app) app->setlistStore().waitUntilIdle();
    }

    // Stores a setlist file as the app would, each one a second newer than the one before.
    PerformanceSetlist storeSetlist(PerformanceSetlist s) {
        s.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-1000 + stored_++);
        QDir().mkpath(paths::setlistsDir());
        writeFile(paths::setlistsDir() + "/" + QString::fromStdString(s.id) + ".json",
                  QByteArray::fromStdString(s.toFileText()));
        return s;
    }
    static SetlistEntry songEntry(const Song& s) { return SetlistEntry(s.id, s.title, s.artist, s.bpm, s.duration, ""); }

    // Shows the setlist screen of the running state, `size` big.
    QQuickItem* showScreen(QSize size = {1000, 700}) {
        view.reset();
        QQuickItem* root = showOnState("import QtQuick\nimport Vellor.Setlists\nSetlistView { width: " +
                                       QByteArray::number(size.width()) + "; height: " +
                                       QByteArray::number(size.height()) + " }");
        screen = root ? root->property("screen").value<SetlistScreenModel*>() : nullptr;
        if (screen) screen->setDialogs(&dialogs);
        waitForStore();
        settle();
        return root;
    }
    // The screen's store has read what changed on disk.
    void reload() {
        screen->reload();
        waitForStore();
    }
    void waitForStore() {
        if (screen) screen->store().waitUntilIdle();
    }
    SetlistEditorModel* editor() { return screen ? screen->editor() : nullptr; }

    // The editor of a stored setlist "Friday" of one library song, with song
    // lookups sent to `lookupBase`.
    bool openOneSongEditor(const QString& lookupBase) {
        writeSong({.id = "alpha", .bpm = 128, .seconds = 200});
        start();
        setlist = storeSetlist(PerformanceSetlist("Friday", {songEntry(song("alpha"))}));
        QSettings().setValue(QStringLiteral("languageModelURL"), lookupBase);
        showScreen();
        screen->openSetlist(QString::fromStdString(setlist.id));
        settle();
        EXPECT_NE(editor(), nullptr);
        return editor() != nullptr;
    }
    QString setlistFile() const { return paths::setlistsDir() + "/" + QString::fromStdString(setlist.id) + ".json"; }

    QStringList cardNames() {
        QStringList out;
        RowList& rows = screen->cardRows();
        for (int i = 0; i < rows.count(); ++i) out << rows.at(i).value<SetlistCardRow>().name;
        return out;
    }
    SetlistEntryRowData entryRowAt(int i) { return editor()->entryRows().at(i).value<SetlistEntryRowData>(); }

    // Items in the screen or in its sheets (the window's overlay).
    QQuickItem* find(const char* name, QQuickItem* under = nullptr) {
        QQuickItem* item = under || !view ? findItem(under, QString::fromLatin1(name))
                                          : findItem(view->contentItem(), QString::fromLatin1(name));
        EXPECT_NE(item, nullptr) << name;
        return item;
    }
    // A sheet or alert (a popup, outside the visual tree) by name, and its content.
    QObject* popup(const char* name) {
        QObject* found = view->rootObject()->findChild<QObject*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Waits a moment for the popup to finish opening.
    bool isOpen(const char* name) {
        QObject* p = popup(name);
        return p && waitFor([&] { return p->property("opened").toBool(); }, std::chrono::seconds(3));
    }
    QQuickItem* inPopup(const char* popupName, const char* name) {
        QObject* p = popup(popupName);
        return find(name, p ? p->property("contentItem").value<QQuickItem*>() : nullptr);
    }
    // Clicks once the item has come to rest (lists animate their moves,
    // sheets fade out) where the scene draws it.
    void click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {}) {
        ASSERT_TRUE(item);
        ASSERT_TRUE(waitFor([&] { return sceneSettled(view.get()) && cameToRest(item) && centreReachable(item); }));
        const QPoint at = item->mapToScene({item->width() / 2, item->height() / 2}).toPoint();
        QTest::mouseClick(view.get(), button, mods, at);
        settle();
    }

    // Types into the focused field, key by key.
    void type(const char* text) {
        for (const char* c = text; *c; ++c) QTest::keyClick(view.get(), *c);
        settle();
    }

    void grab(const QString& fileName) {
        pumpEvents(std::chrono::milliseconds(300)); // sheets fade in
        const QImage image = view->grabWindow();
        ASSERT_FALSE(image.isNull());
        QDir().mkpath(outputDir());
        ASSERT_TRUE(image.save(QDir(outputDir()).filePath(fileName)));
    }

    int stored_ = 0;
    PerformanceSetlist setlist; // the one openOneSongEditor() opens
    ScriptedDialogs dialogs;
    SetlistScreenModel* screen = nullptr;
};

} // namespace vellor::setlists::test
