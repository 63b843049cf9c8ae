// Stems on the mixer screen over the real application state and song
// library: audio files dropped on the screen become stems through the naming
// sheet (up to 12 a song), a stem is deleted from its strip's menu, and
// strips dragged onto each other keep their new order across reloads.
#include "app/mixer/MixerChannelsModel.h"
#include "app/ui/StemNamingModel.h"
#include "tests/app/mixer/MixerScreenRig.h"

#include <QFile>
#include <QSignalSpy>

namespace vellor::mixer::test {
namespace {

using ui::StemDrop;
using ui::StemNamingModel;

class MixerStems : public MixerScreenRig {
protected:
    // A short generated audio file in the scratch folder.
    QUrl audioFile(const QString& name) {
        const QString path = scratch.filePath(name);
        EXPECT_TRUE(writeSineFile(path, 220, 0.25, kRate));
        return QUrl::fromLocalFile(path);
    }
    std::vector<std::string> stemKeys() const {
        std::vector<std::string> keys;
        if (app->selectedSong())
            for (const auto& [key, config] : app->selectedSong()->instruments) keys.push_back(key);
        return keys;
    }
    StemDrop* dropped() const { return screen->stemDrop(); }
    StemNamingModel* sheet() const { return dropped()->stemNaming(); }
    // Drops files and lets them be collected and the sheet open.
    bool drop(const QList<QUrl>& urls) {
        const bool taken = dropped()->handleDrop(urls);
        clock.runDue();
        clock.advanceSeconds(StemDrop::kNamingDelay);
        settle();
        return taken;
    }
    MixerChannelsModel* row() { return find("channels")->property("viewModel").value<MixerChannelsModel*>(); }
};

TEST_F(MixerStems, DroppedFilesBecomeNamedStems) {
    writeSong({"a", 120, 4, 2, {"bass", "drums", "guitar", "vocals"}});
    start();
    select("a");
    ASSERT_TRUE(showMixer());

    // Two audio files (any case of extension) and a text file: two rows.
    ASSERT_TRUE(drop({audioFile("take1.WAV"), audioFile("Synth_Pad_stem.Flac"), audioFile("notes.txt")}));
    EXPECT_TRUE(logs.hasLine("[MixerDrop] Got audio file: take1.WAV"));
    EXPECT_TRUE(logs.hasLine("[MixerDrop] Got audio file: Synth_Pad_stem.Flac"));
    EXPECT_EQ(logs.count("[MixerDrop] Got audio file: notes.txt"), 0);
    ASSERT_TRUE(dropped()->showStemNaming());
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->names(), (QStringList{"take1", "Synth Pad"}));
    EXPECT_EQ(sheet()->summary(), "Adding 2 stems to \"Song a\"");
    EXPECT_EQ(sheet()->existingStems(), (QStringList{"bass", "drums", "guitar", "vocals"}));
    QQuickItem* import = findInWindow("namingImport");
    ASSERT_TRUE(import && import->isVisible());

    // A blank name holds the import back; a name of an existing stem warns.
    QQuickItem* field = findInWindow("stemName0");
    ASSERT_TRUE(field);
    field->forceActiveFocus();
    QTest::keySequence(view.get(), QKeySequence::SelectAll);
    QTest::keyClick(view.get(), Qt::Key_Delete);
    settle();
    EXPECT_FALSE(import->isEnabled());
    for (QChar c : QStringLiteral(" Vocals ")) QTest::keyClick(view.get(), c.toLatin1());
    settle();
    EXPECT_TRUE(import->isEnabled());
    EXPECT_DOUBLE_EQ(findInWindow("stemWarning0")->opacity(), 1.0);
    EXPECT_DOUBLE_EQ(findInWindow("stemWarning1")->opacity(), 0.0);
    grab("mixer_stem_naming.png");

    // A file dropped while the sheet is open joins it with its own name.
    ASSERT_TRUE(drop({audioFile("Lead_Vox_stem.wav")}));
    EXPECT_EQ(sheet()->names(), (QStringList{" Vocals ", "Synth Pad", "Lead Vox"}));

    click(import);
    EXPECT_FALSE(dropped()->showStemNaming());
    EXPECT_TRUE(dropped()->droppedStemFiles().isEmpty());
    const std::vector<std::string> keys{"bass", "drums", "guitar", "lead_vox", "synth_pad", "vocals", "vocals_2"};
    EXPECT_EQ(stemKeys(), keys);
    const auto& added = app->selectedSong()->instruments.at("vocals_2");
    EXPECT_EQ(added.name, "Vocals");
    EXPECT_EQ(added.stemFile, "stems/vocals_2.wav");
    EXPECT_EQ(app->selectedSong()->instruments.at("synth_pad").stemFile, "stems/synth_pad.flac");
    for (const char* f : {"stems/vocals_2.wav", "stems/synth_pad.flac", "stems/lead_vox.wav"})
        EXPECT_TRUE(QFile::exists(file("a", f))) << f;
    // The library and the row have the new stems; the engine plays them.
    EXPECT_EQ(song("a").instruments.size(), 7u);
    EXPECT_TRUE(logs.hasLine("[SongManager] ➕ Added stem 'Vocals' to Song a from take1.WAV"));
    EXPECT_EQ(row()->orderedKeys().size(), 7);
    EXPECT_TRUE(app->engine().audioEngine().stemPlayer("vocals_2_stem"));
}

TEST_F(MixerStems, TwelveStemsAtMostAndFailuresStayInTheSheet) {
    writeSong({"a", 120, 4, 2, {"s01", "s02", "s03", "s04", "s05", "s06", "s07", "s08", "s09", "s10", "s11"}});
    start();
    select("a");
    ASSERT_TRUE(showMixer());

    // With 11 stems a drop takes one more file; all are logged.
    ASSERT_TRUE(drop({audioFile("x.wav"), audioFile("y.wav"), audioFile("z.wav")}));
    EXPECT_EQ(logs.count("[MixerDrop] Got audio file: y.wav"), 1);
    EXPECT_EQ(dropped()->droppedStemFiles().size(), 1);
    ASSERT_TRUE(sheet());

    // A name the library cannot take as a key: the failure shows, nothing is written.
    sheet()->setName(0, "a/b");
    click(findInWindow("namingImport"));
    EXPECT_TRUE(dropped()->showStemNaming());
    EXPECT_EQ(text(findInWindow("namingError")), "Import failed: Could not add stem: 'a/b' is not a valid stem name");
    EXPECT_EQ(stemKeys().size(), 11u);
    EXPECT_FALSE(QFile::exists(file("a", "stems/a/b.wav")));

    sheet()->setName(0, "Twelve");
    click(findInWindow("namingImport"));
    ASSERT_FALSE(dropped()->showStemNaming());
    ASSERT_EQ(stemKeys().size(), 12u);

    // Full: a thirteenth is refused before anything is looked at.
    logs.clear();
    EXPECT_FALSE(drop({audioFile("thirteen.wav")}));
    EXPECT_FALSE(dropped()->showStemNaming());
    EXPECT_EQ(logs.count("[MixerDrop] Got audio file: thirteen.wav"), 0);

    // Cancel leaves the song and the package as they were and empties the list.
    app->selectSong(song("a"));
    EXPECT_TRUE(app->engine().songManager().deleteStem(*app->selectedSong(), "s01").ok());
    app->refreshLibrary();
    app->selectSong(song("a"));
    ASSERT_TRUE(drop({audioFile("cancelled.wav")}));
    ASSERT_TRUE(dropped()->showStemNaming());
    click(findInWindow("namingCancel"));
    EXPECT_FALSE(dropped()->showStemNaming());
    EXPECT_TRUE(dropped()->droppedStemFiles().isEmpty());
    EXPECT_EQ(stemKeys().size(), 11u);
    EXPECT_FALSE(QFile::exists(file("a", "stems/cancelled.wav")));
}

// Names typed for dropped files are not thrown away by a stray key: Escape
// keeps the sheet; quitting asks "Import the Stems?", whose Cancel keeps the
// names and whose Import is the import itself (a quit waiting on it goes on
// once the stems are in). The sheet's own Cancel drops them at once.
TEST_F(MixerStems, TypedNamesAreKeptOrImportedWhenTheSheetCloses) {
    writeSong({"a", 120, 4, 2, {"bass", "drums"}});
    start();
    select("a");
    ASSERT_TRUE(showMixer());
    const auto asked = [&]() -> QQuickItem* {
        QQuickItem* q = findItem(view->contentItem(), QStringLiteral("unsavedCancel"));
        return q && q->isVisible() ? q : nullptr;
    };

    // Cancel with a typed name: closed at once, nothing imported.
    ASSERT_TRUE(drop({audioFile("take1.wav"), audioFile("take2.wav")}));
    ASSERT_TRUE(sheet());
    sheet()->setName(1, "Lead Vox");
    ASSERT_TRUE(sheet()->hasUnsavedEdits());
    click(findInWindow("namingCancel"));
    pumpEvents(std::chrono::milliseconds(300));
    EXPECT_FALSE(asked());
    EXPECT_FALSE(dropped()->showStemNaming());
    EXPECT_EQ(stemKeys(), (std::vector<std::string>{"bass", "drums"}));

    ASSERT_TRUE(drop({audioFile("take1.wav"), audioFile("take2.wav")}));
    ASSERT_TRUE(sheet());
    EXPECT_FALSE(sheet()->hasUnsavedEdits()); // the proposed names alone
    sheet()->setName(1, "Lead Vox");
    ASSERT_TRUE(sheet()->hasUnsavedEdits());
    for (const std::string way : {"escape", "quit, then Cancel", "quit"}) {
        SCOPED_TRACE(way);
        if (way == "escape") QTest::keyClick(view.get(), Qt::Key_Escape);
        else EXPECT_TRUE(quitWaits());
        pumpEvents(std::chrono::milliseconds(300));
        ASSERT_TRUE(dropped()->showStemNaming());
        EXPECT_EQ(sheet()->names(), (QStringList{"take1", "Lead Vox"}));
        ASSERT_EQ(asked() != nullptr, way != "escape");
        if (way == "escape") continue;
        EXPECT_EQ(text(findInWindow("unsavedTitle")), "Import the Stems?");
        EXPECT_EQ(text(findInWindow("unsavedSave")), "Import");
        if (way == "quit, then Cancel") {
            grab("stem_naming_asks.png");
            click(asked());
            ASSERT_TRUE(waitFor([&] { return !asked(); }));
            EXPECT_EQ(sheet()->names(), (QStringList{"take1", "Lead Vox"}));
        }
    }
    // Quitting: "Import" adds the stems, then the application may end.
    auto* guard = view->engine()->singletonInstance<ui::SheetGuard*>(qmlTypeId("Vellor.Ui", 1, 0, "SheetGuard"));
    ASSERT_TRUE(guard);
    QSignalSpy proceed(guard, &ui::SheetGuard::quitMayProceed);
    click(findInWindow("unsavedSave"));
    EXPECT_TRUE(waitFor([&] { return !dropped()->showStemNaming(); }));
    EXPECT_EQ(stemKeys(), (std::vector<std::string>{"bass", "drums", "lead_vox", "take1"}));
    EXPECT_TRUE(waitFor([&] { return proceed.count() == 1; }, std::chrono::seconds(3)));
}

TEST_F(MixerStems, DeletingAStemRemovesItsFileAndRecord) {
    writeSong({"a", 120, 4, 2, {"bass", "drums", "vocals"}});
    start();
    select("a");
    ASSERT_TRUE(showMixer());
    app->setMixerLocked(true); // deleting is offered while locked too

    // Right-click on the drum strip's body: its menu, then the alert.
    QQuickItem* slot = find("slot_drums");
    ASSERT_TRUE(slot);
    const QPoint body = slot->mapToScene({6, slot->height() - 6}).toPoint();
    QTest::mouseClick(view.get(), Qt::RightButton, {}, body);
    settle();
    QQuickItem* entry = findInWindow("deleteStem");
    ASSERT_TRUE(entry && entry->isVisible());
    EXPECT_EQ(text(entry), "Delete drums");
    click(entry);
    ASSERT_TRUE(row()->showDeleteConfirm());
    EXPECT_EQ(row()->deleteMessage(), "Remove \"drums\" from this song? The audio file will be deleted.");
    click(findInWindow("deleteConfirm"));

    EXPECT_FALSE(row()->showDeleteConfirm());
    EXPECT_FALSE(QFile::exists(file("a", "stems/drums.wav")));
    EXPECT_TRUE(QFile::exists(file("a", "stems/bass.wav")));
    EXPECT_EQ(stemKeys(), (std::vector<std::string>{"bass", "vocals"}));
    EXPECT_EQ(song("a").instruments.count("drums"), 0u);
    EXPECT_EQ(row()->orderedKeys(), (QStringList{"bass", "vocals"}));
    EXPECT_DOUBLE_EQ(find("slot_bass")->width(), 1200.0 / 4);
}

TEST_F(MixerStems, DraggedOrderIsSavedAndKeptAcrossReloads) {
    writeSong({"a", 120, 4, 2, {"bass", "drums", "guitar", "vocals"}});
    start();
    select("a");
    ASSERT_TRUE(showMixer());
    // The body of a strip beside its fader, and the middle of another strip.
    const auto bodyOf = [&](const char* name) {
        QQuickItem* slot = find((std::string("slot_") + name).c_str());
        return slot->mapToScene({8, slot->height() / 2}).toPoint();
    };
    const auto dragTo = [&](const char* from, const char* to) {
        const QPoint start = bodyOf(from), end = bodyOf(to);
        QTest::mousePress(view.get(), Qt::LeftButton, {}, start);
        for (int step = 1; step <= 12; ++step) {
            QTest::mouseMove(view.get(), start + (end - start) * step / 12);
            pumpEvents(std::chrono::milliseconds(5));
        }
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, end);
        settle();
    };

    // Locked: nothing moves and nothing is saved.
    app->setMixerLocked(true);
    dragTo("vocals", "drums");
    EXPECT_EQ(row()->orderedKeys(), (QStringList{"bass", "drums", "guitar", "vocals"}));
    EXPECT_FALSE(QFile::exists(file("a", "stem_order.json")));

    app->setMixerLocked(false);
    // Dropped back on itself: the order is as stored, nothing is written.
    const QPoint body = bodyOf("vocals");
    QTest::mousePress(view.get(), Qt::LeftButton, {}, body);
    for (int step = 1; step <= 6; ++step) {
        QTest::mouseMove(view.get(), body + QPoint(3 * step, 0));
        pumpEvents(std::chrono::milliseconds(5));
    }
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, body + QPoint(18, 0));
    settle();
    EXPECT_TRUE(row()->draggedItem().isEmpty());
    EXPECT_FALSE(QFile::exists(file("a", "stem_order.json")));
    EXPECT_FALSE(logs.contains("Saved channel order"));

    dragTo("vocals", "drums");
    EXPECT_EQ(row()->orderedKeys(), (QStringList{"bass", "vocals", "drums", "guitar"}));
    EXPECT_TRUE(row()->draggedItem().isEmpty());
    EXPECT_TRUE(logs.hasLine("[Mixer] ✅ Saved channel order"));
    EXPECT_EQ(readFile(file("a", "stem_order.json")), QByteArray(R"(["bass","vocals","drums","guitar"])"));
    EXPECT_TRUE(waitFor([&] { return find("slot_vocals")->x() == 1200.0 / 6; }));

    // A new mixer screen, and the song selected again: the order stays.
    app->selectSong(song("a"));
    ASSERT_TRUE(showMixer());
    EXPECT_EQ(row()->orderedKeys(), (QStringList{"bass", "vocals", "drums", "guitar"}));
    EXPECT_DOUBLE_EQ(find("slot_vocals")->x(), 1200.0 / 6);
    EXPECT_TRUE(find("strip_vocals")->property("isAlt").toBool());
}

} // namespace
} // namespace vellor::mixer::test
