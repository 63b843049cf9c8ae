// The trim editor over the real application state: markers from trim.json
// and dragged, what Save writes, removes and refuses, the waveform of the
// song's WAV stems, and the preview played offline (grabbed).
#include "tests/app/editor/EditorRig.h"

#include <QDir>
#include <QSignalSpy>

#include <cmath>

namespace vellor::editor::test {
namespace {

class TrimEditor : public EditorRig {
protected:
    std::unique_ptr<TrimEditorModel> trimFor(const std::string& id) {
        auto m = std::make_unique<TrimEditorModel>();
        m->setApp(app.get());
        m->setSongId(QString::fromStdString(id));
        EXPECT_TRUE(waitFor([&] { return !m->isLoading(); }));
        return m;
    }
    // A drag of a marker that ends at x, in an area 1000 wide.
    static void drag(TrimEditorModel& m, TrimEditorModel::Marker marker, double x) {
        m.pressMarker(marker, x + 100);
        m.moveMarker(x, 1000);
        m.releaseMarker();
    }
    std::optional<TrimSettings> storedTrim(const std::string& id) { return TrimSettings::load(folder(id)); }
};

TEST_F(TrimEditor, MarkersStartFromTrimJsonAndDragWithinTheirBounds) {
    writeSongEdited({"long", 120, 4, 1}, [](Song& s) { s.duration = 200; });
    writeSong({"plain"});
    writeSongEdited({"empty", 120, 4, 1}, [](Song& s) { s.duration = 0; });
    start();
    ASSERT_TRUE((TrimSettings{50, 180}.save(folder("long"))));
    ASSERT_TRUE((TrimSettings{1, 2}.save(folder("empty"))));

    auto m = trimFor("long");
    EXPECT_DOUBLE_EQ(m->startFraction(), 0.25);
    EXPECT_DOUBLE_EQ(m->endFraction(), 0.9);
    EXPECT_TRUE(m->canReset());
    EXPECT_EQ(m->songLine(), "Song long — Band");
    EXPECT_EQ(m->songDurationText(), "3:20.0");

    // Under 10 points nothing moves; once moving, the drag follows freely.
    m->pressMarker(TrimEditorModel::In, 250);
    m->moveMarker(259, 1000);
    EXPECT_DOUBLE_EQ(m->startFraction(), 0.25);
    m->moveMarker(300, 1000);
    EXPECT_DOUBLE_EQ(m->startFraction(), 0.3);
    m->moveMarker(295, 1000);
    EXPECT_DOUBLE_EQ(m->startFraction(), 0.295);
    m->releaseMarker();

    drag(*m, TrimEditorModel::In, 990); // past OUT: stops 0.01 before it
    EXPECT_DOUBLE_EQ(m->startFraction(), 0.89);
    drag(*m, TrimEditorModel::Out, 1400); // past the edge
    EXPECT_DOUBLE_EQ(m->endFraction(), 1.0);
    drag(*m, TrimEditorModel::In, -300); // left of the area
    EXPECT_DOUBLE_EQ(m->startFraction(), 0.0);
    EXPECT_FALSE(m->canReset());
    drag(*m, TrimEditorModel::Out, -50); // before IN: 0.01 after it
    EXPECT_DOUBLE_EQ(m->endFraction(), 0.01);
    m->resetTrim();
    EXPECT_DOUBLE_EQ(m->startFraction(), 0.0);
    EXPECT_DOUBLE_EQ(m->endFraction(), 1.0);

    // No trim.json, and a trim that does not fit the song: 0 and 1.
    for (const char* id : {"plain", "empty"}) {
        auto other = trimFor(id);
        EXPECT_DOUBLE_EQ(other->startFraction(), 0.0) << id;
        EXPECT_DOUBLE_EQ(other->endFraction(), 1.0) << id;
    }
    // A record without its length: the sheet shows the song's end and length
    // from its stems (1 s here), not 0.
    auto empty = trimFor("empty");
    EXPECT_EQ(empty->songDurationText(), "0:01.0");
    EXPECT_EQ(empty->endText(), "0:01.0");
    EXPECT_EQ(empty->lengthText(), "0:01.0");
}

// A song never trimmed: the sheet's END, DURATION and OUT read the song's
// length as soon as it shows, before any marker moves.
TEST_F(TrimEditor, AnUntrimmedSongOpensWithItsLength) {
    writeSongEdited({"fresh", 120, 4, 1}, [](Song& s) { s.duration = 185.4; });
    start();
    select("fresh");
    ASSERT_FALSE(QFileInfo::exists(file("fresh", "trim.json")));

    auto* m = showSheet<TrimEditorModel>("AudioTrimView", "fresh", {800, 520});
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(waitFor([&] { return !m->isLoading(); }));
    settle();
    const auto badge = [&](const char* name) { return findInWindow(name)->property("value").toString(); };
    EXPECT_EQ(badge("badgeStart"), "0:00.0");
    EXPECT_EQ(badge("badgeEnd"), "3:05.4");
    EXPECT_EQ(badge("badgeLength"), "3:05.4");
    EXPECT_EQ(text(findInWindow("trimStartTime")), "0:00.0");
    EXPECT_EQ(text(findInWindow("trimEndTime")), "3:05.4");
    EXPECT_FALSE(findInWindow("trimReset")->isVisible());
    grab("trim_open_untrimmed.png");
}

TEST_F(TrimEditor, SaveWritesOrRemovesTheTrimAndShowsAFailedWrite) {
    writeSongEdited({"long", 120, 4, 1}, [](Song& s) { s.duration = 200; });
    start();
    select("long");

    auto m = trimFor("long");
    drag(*m, TrimEditorModel::In, 250);
    drag(*m, TrimEditorModel::Out, 750);
    EXPECT_EQ(m->startText(), "0:50.0");
    EXPECT_EQ(m->endText(), "2:30.0");
    EXPECT_EQ(m->lengthText(), "1:40.0");
    QSignalSpy closed(m.get(), &TrimEditorModel::closeRequested);
    m->saveTrim();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(storedTrim("long"), (TrimSettings{50, 150}));
    EXPECT_EQ(app->activeTrimSettings(), (TrimSettings{50, 150}));
    EXPECT_TRUE(logs.hasLine("[Trim] 💾 Saved trim: 0:50.0 → 2:30.0 for: Song long"));

    // Within a thousandth of both ends the trim goes; just past it, it stays.
    struct Case {
        double in, out;
        bool kept;
    };
    for (const Case& c : {Case{0.0005, 0.9995, false}, Case{0.0015, 0.9995, true}, Case{0.0005, 0.998, true}}) {
        SCOPED_TRACE(c.in);
        auto t = trimFor("long");
        drag(*t, TrimEditorModel::In, c.in * 1000);
        drag(*t, TrimEditorModel::Out, c.out * 1000);
        ASSERT_DOUBLE_EQ(t->startFraction(), c.in);
        ASSERT_DOUBLE_EQ(t->endFraction(), c.out);
        logs.clear();
        t->saveTrim();
        EXPECT_EQ(storedTrim("long").has_value(), c.kept);
        EXPECT_EQ(app->activeTrimSettings().has_value(), c.kept);
        EXPECT_EQ(logs.hasLine("[Trim] Removed trim settings for: Song long"), !c.kept);
    }

    // trim.json is a folder now (the sheet opens with the song untrimmed): a
    // save keeps it open and says why; the active trim stays as it was, and
    // the log tells the failure, not a save.
    QFile::remove(file("long", "trim.json"));
    QDir().mkpath(file("long", "trim.json"));
    auto failing = trimFor("long");
    const auto active = app->activeTrimSettings();
    QSignalSpy failClosed(failing.get(), &TrimEditorModel::closeRequested);
    drag(*failing, TrimEditorModel::In, 500);
    logs.clear();
    failing->saveTrim();
    EXPECT_EQ(failClosed.count(), 0);
    EXPECT_TRUE(failing->saveError().startsWith("Could not save trim: ")) << failing->saveError().toStdString();
    EXPECT_GT(failing->saveError().size(), QString("Could not save trim: ").size());
    EXPECT_EQ(app->activeTrimSettings(), active);
    EXPECT_FALSE(logs.contains("[Trim] 💾 Saved trim"));
    EXPECT_EQ(logs.count("[Trim] ❌ Failed to save trim: "), 1);
}

// A stored trim that overhangs the song (its end past the song's end, or
// all of it after the end): the sheet shows what fits, a Save with nothing
// changed leaves trim.json as it is, and a moved marker changes its own
// time only.
TEST_F(TrimEditor, AStoredTrimPastTheSongsEndSurvivesASaveOfNothingChanged) {
    writeSongEdited({"short", 120, 4, 1}, [](Song& s) { s.duration = 5; });
    start();
    select("short");
    const QByteArray overhang = R"({"startTime":1.5,"endTime":7.0})";
    const QByteArray beyond = R"({"startTime":6.0,"endTime":7.0})";

    struct Case {
        QByteArray stored;
        double in, out;
    };
    for (const Case& c : {Case{overhang, 0.3, 1.0}, Case{beyond, 0.0, 1.0}}) {
        SCOPED_TRACE(c.stored.toStdString());
        writeFile(file("short", "trim.json"), c.stored);
        auto m = trimFor("short");
        EXPECT_DOUBLE_EQ(m->startFraction(), c.in);
        EXPECT_DOUBLE_EQ(m->endFraction(), c.out);
        EXPECT_FALSE(m->hasUnsavedEdits());
        QSignalSpy closed(m.get(), &TrimEditorModel::closeRequested);
        m->saveTrim();
        EXPECT_EQ(closed.count(), 1);
        EXPECT_EQ(readFile(file("short", "trim.json")), c.stored);
        EXPECT_EQ(app->engine().songManager().trimOf("short"), TrimSettings::load(folder("short")));
    }

    // IN moved: the start is the user's, the end stays as stored.
    writeFile(file("short", "trim.json"), overhang);
    auto moved = trimFor("short");
    EXPECT_EQ(moved->startText(), "0:01.5");
    drag(*moved, TrimEditorModel::In, 400);
    EXPECT_TRUE(moved->hasUnsavedEdits());
    moved->saveTrim();
    EXPECT_EQ(storedTrim("short"), (TrimSettings{2, 7}));
    EXPECT_EQ(app->activeTrimSettings(), (TrimSettings{2, 7}));

    // Reset: the whole song, the trim goes.
    auto reset = trimFor("short");
    reset->resetTrim();
    EXPECT_TRUE(reset->hasUnsavedEdits());
    reset->saveTrim();
    EXPECT_FALSE(QFileInfo::exists(file("short", "trim.json")));
    EXPECT_EQ(app->activeTrimSettings(), std::nullopt);
}

TEST_F(TrimEditor, TheWaveformCoversEveryLowerCaseWavStem) {
    writeSong({"two", 120, 4, 1, {"bass", "drums"}});
    writeSong({"caps", 120, 4, 1, {}});
    start();
    writeFile(QDir(folder("caps")).filePath("stems/BASS.WAV"), readFile(QDir(folder("two")).filePath("stems/bass.wav")));

    auto two = trimFor("two");
    const QList<float> peaks = two->waveform();
    ASSERT_EQ(peaks.size(), TrimEditorModel::kBins);
    EXPECT_FLOAT_EQ(*std::max_element(peaks.begin(), peaks.end()), 1.0f);
    EXPECT_TRUE(logs.hasLine("[Trim] Generated combined waveform from 2 stems"));

    auto caps = trimFor("caps");
    EXPECT_EQ(caps->waveform(), QList<float>(TrimEditorModel::kBins, TrimEditorModel::kFlatLevel));
}

TEST_F(TrimEditor, PreviewPlaysTheRegionWithoutCountInAndEndsAtOut) {
    writeSong({"play", 120, 4, 4, {"bass", "drums"}});
    start();
    select("play");
    app->setCountInBars(2);
    // The song plays from the page when the preview starts: it stops first.
    app->play();
    seconds(0.2);
    ASSERT_TRUE(app->isPlaying());
    QList<bool> playing;
    QObject::connect(app.get(), &AppState::isPlayingChanged, app.get(), [&] { playing << app->isPlaying(); });

    auto* m = showSheet<TrimEditorModel>("AudioTrimView", "play", {800, 520});
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(waitFor([&] { return !m->isLoading(); }));
    // IN dragged by the pointer to the middle of the waveform; OUT by the model.
    QQuickItem* area = findInWindow("waveformArea");
    QQuickItem* in = findInWindow("inMarker");
    ASSERT_TRUE(area && in);
    const QPoint from = centreOf(in);
    const QPoint to = area->mapToScene({area->width() * 0.5, area->height() / 2}).toPoint();
    QTest::mousePress(view.get(), Qt::LeftButton, {}, from);
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(view.get(), from + (to - from) * step / 10);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, to);
    settle();
    EXPECT_NEAR(m->startFraction(), 0.5, 0.002);
    drag(*m, TrimEditorModel::In, 500);
    drag(*m, TrimEditorModel::Out, 750);
    settle();
    EXPECT_TRUE(findInWindow("trimReset")->isVisible());

    click(findInWindow("trimPreview"));
    EXPECT_TRUE(m->isPreviewing());
    EXPECT_EQ(playing.mid(0, 2), (QList<bool>{false, true}));
    EXPECT_EQ(app->countInBars(), 2);
    EXPECT_FALSE(app->engine().countIn()); // the preview starts without a count-in
    EXPECT_EQ(app->activeTrimSettings(), (TrimSettings{2, 3}));
    EXPECT_FALSE(QFileInfo::exists(file("play", "trim.json")));
    seconds(0.4);
    EXPECT_NEAR(app->playbackTime(), 2.4, 0.1);
    EXPECT_NEAR(m->previewProgress(), 0.6, 0.03);
    EXPECT_EQ(text(findInWindow("trimPreview")), "Stop");
    EXPECT_TRUE(findInWindow("trimPlayhead")->isVisible());
    grab("trim_preview.png");

    // Playback stops itself at OUT; the preview ends with it.
    ASSERT_TRUE(until([&] { return !app->isPlaying(); }, 3));
    settle();
    EXPECT_FALSE(m->isPreviewing());
    EXPECT_DOUBLE_EQ(m->previewProgress(), 0.5);
    EXPECT_EQ(text(findInWindow("trimPreview")), "Preview");
    EXPECT_EQ(app->countInBars(), 2);

    // The sheet going away stops a song that plays from the page.
    app->play();
    ASSERT_TRUE(until([&] { return app->isPlaying(); }, 3));
    // Cancel with the markers moved closes at once and stores nothing.
    click(findInWindow("trimCancel"));
    EXPECT_TRUE(waitFor([&] { return !app->isPlaying(); }));
    EXPECT_EQ(findItem(view->contentItem(), QStringLiteral("unsavedQuestion")), nullptr);
    EXPECT_FALSE(QFileInfo::exists(file("play", "trim.json")));
    EXPECT_EQ(app->activeTrimSettings(), (TrimSettings{2, 3})); // the previewed region stays active
}

} // namespace
} // namespace vellor::editor::test
