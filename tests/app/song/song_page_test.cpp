// The song page over the real application state and song library: what it
// shows of a song (grabbed), audio files dropped on it becoming stems through
// the naming sheet, the cover art, the transport with its scrub bar, and
// reordering and deleting stems.
#include "app/import/AudioImportService.h"
#include "app/state/SongStateFiles.h"
#include "app/mixer/MixerChannelsModel.h"
#include "app/ui/StemDrop.h"
#include "app/ui/StemNamingModel.h"
#include "app/ui/ScrubBar.h"
#include "app/ui/Palette.h"
#include "tests/app/song/SongPageRig.h"

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>

namespace vellor::song::test {
namespace {

// A second of a tone encoded by the real FFmpeg as AAC in an M4A file.
bool makeM4a(const QString& path) {
    QProcess p;
    // The tone is generated by FFmpeg itself, so no input file is needed, and -y lets a repeated
    // run overwrite the file without asking.
    p.start(QStringLiteral("/usr/bin/ffmpeg"),
            {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac", "2", "-c:a", "aac", path});
    // waitForFinished also returns false when the program could not be started, so a machine
    // without FFmpeg at this path fails here. The exit code and the size catch a run that ended
    // but wrote nothing usable.
    return p.waitForFinished(120000) && p.exitCode() == 0 && QFileInfo(path).size() > 0;
}

// Colours as the scene holds them (8 bits a channel).
QString argb(const QColor& c) { return c.name(QColor::HexArgb); }

// A missing order reads as "(none)", which keeps it apart from a saved but empty order.
QStringList savedOrder(const QString& folder) { return songfiles::loadStemOrder(folder).value_or(QStringList{"(none)"}); }

// The last section ends at bar 48. At 120 BPM in 4/4 a bar lasts 2 seconds, so the map matches a
// song of 96 seconds.
const std::vector<SongSection> kSections{
    {"Intro", 1, 8, 1}, {"Verse", 9, 16, 1}, {"Chorus", 17, 32, 1}, {"Bridge", 33, 40, 1}, {"Outro", 41, 48, 1}};

// Adds dropping files and opening the naming sheet to the rig. The accessors go through page,
// which showPage() sets, so they can be used only once a page is up.
class SongPage : public SongPageRig {
protected:
    ui::StemDrop* dropped() const { return page->drop(); }
    ui::StemNamingModel* sheet() const { return dropped()->stemNaming(); }
    // The same quarter-second tone is written whatever the name, so a name like chart.pdf puts the
    // drop's filter by file name to the test.
    QUrl audioFile(const QString& name) {
        const QString path = scratch.filePath(name);
        EXPECT_TRUE(writeSineFile(path, 220, 0.25, kRate));
        return QUrl::fromLocalFile(path);
    }
    // Drops and lets the files be collected and the sheet open.
    bool drop(const QList<QUrl>& urls) {
        // The result says whether the drop was taken, not whether a sheet opened: a drop of
        // nothing but PDFs is taken too. Collecting the files and opening the sheet wait on the
        // hand-driven clock, so the due work is run first and the clock is then moved on by the
        // naming delay.
        const bool taken = dropped()->handleDrop(urls);
        clock.runDue();
        clock.advanceSeconds(ui::StemDrop::kNamingDelay);
        settle();
        return taken;
    }
    std::vector<std::string> stemKeys() const {
        std::vector<std::string> keys;
        // Without a selected song the list is empty, and the caller's comparison fails instead of
        // a null song being read.
        if (app->selectedSong())
            for (const auto& [key, config] : app->selectedSong()->instruments) keys.push_back(key);
        return keys;
    }
    // A picture worth looking at: a diagonal gradient.
    QString coverPicture(const QString& name, QSize size) {
        // A new QImage has undefined pixels; the opaque gradient over the whole rectangle sets
        // them all.
        QImage image(size, QImage::Format_ARGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, size.width(), size.height());
        g.setColorAt(0, QColor(240, 120, 40));
        g.setColorAt(1, QColor(120, 30, 160));
        p.fillRect(image.rect(), g);
        // The painter lets go of the image before it is saved, so the drawing is complete.
        p.end();
        const QString path = scratch.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
};

TEST_F(SongPage, ShowsHeaderTransportStemsAndStructure) {
    // The 96 seconds come from the song record, not from the stem files, so the times and the bar
    // position below can be checked without writing long audio.
    SongSpec six{"six", 120, 4, 96, {"vocals", "bass", "drums", "guitar", "piano", "other"}};
    for (const auto& stem : six.stems) six.stemSeconds[stem] = 1; // short files, a long song
    writeSongWith(six, "A minor", kSections);
    start();
    select("six");
    ASSERT_TRUE(showPage());
    picker.file = coverPicture("art.png", {900, 900});
    header()->pickImage();
    // Mid-song: bar 25, beat 3.
    app->seekTo(0.5);
    settle();

    EXPECT_EQ(text(findInWindow("songTitle")), "Song six");
    EXPECT_EQ(text(findInWindow("songArtist")), "Band");
    for (const auto& [label, value] : std::vector<std::pair<const char*, const char*>>{
             {"BPM", "120"}, {"KEY", "A minor"}, {"TIME", "4/4"}, {"DURATION", "1:36"}})
        EXPECT_EQ(findInWindow((std::string("badge_") + label).c_str())->property("value").toString(), value) << label;
    EXPECT_TRUE(findInWindow("coverImage")->property("ready").toBool());
    // Half of 96 seconds is 48 seconds, which at 120 BPM is 96 beats or 24 full bars, so the song
    // stands on the first beat of bar 25.
    EXPECT_EQ(text(findInWindow("positionText")), "Bar 25 · Beat 1");
    EXPECT_EQ(text(findInWindow("tempoText")), "120 BPM");
    EXPECT_EQ(text(findInWindow("timeText")), "0:48");
    EXPECT_EQ(text(findInWindow("stemCounter")), "6/12");
    // Below the limit the counter has the secondary text colour; at twelve stems it turns red.
    EXPECT_EQ(argb(findInWindow("stemCounter")->property("color").value<QColor>()), argb(ui::secondaryText()));
    // With no saved order the stems are sorted by key, although the song was written with vocals
    // first.
    EXPECT_EQ(stems()->orderedKeys(), (QStringList{"bass", "drums", "guitar", "other", "piano", "vocals"}));
    QQuickItem* vocals = findInWindow("card_vocals");
    EXPECT_EQ(vocals->property("title").toString(), "VOCALS");
    EXPECT_EQ(vocals->property("mode").toString(), "STEM");
    EXPECT_EQ(vocals->property("symbol").toString(), "mic.fill");
    EXPECT_EQ(text(findInWindow("stemHintText")), "Drag audio files to add stems · Right-click to reorder or delete");
    // The third segment is the Chorus with 16 of the 48 bars on a map 836 wide: 278.67, less 1 for
    // the gap to the next segment.
    EXPECT_DOUBLE_EQ(findInWindow("segment2")->width(), 836.0 * 16 / 48 - 1);
    EXPECT_TRUE(findInWindow("structureRow4")->isVisible());
    EXPECT_TRUE(findInWindow("openMixer")->isVisible());
    QQuickItem* scroll = findInWindow("songScroll");
    // Scrolls back to the top so that the picture starts with the header.
    scroll->setProperty("contentY", 0);
    grab("song_six_stems.png");

    // The mixer buttons switch the screen and leave the transport alone.
    click(findInWindow("mixerButton"));
    EXPECT_EQ(app->currentView(), AppState::AppView::mixer);
    // The transport is stopped, so the progress can be compared exactly with the 0.5 set above.
    EXPECT_EQ(app->playbackProgress(), 0.5);
}

// A long title and artist are cut short with an ellipsis on the narrowest
// page (the smallest window): the edit pencil stays beside the title, inside
// the page, and opens the song editor.
TEST_F(SongPage, ALongTitleKeepsTheEditButtonOnThePage) {
    // The package is written first and its song.json then replaced with the long texts. This
    // happens before start(), so the application loads the changed title and artist.
    Song s = writeSong({"long"});
    s.title = "The Extraordinarily Long and Winding Road Through Every Verse, Chorus and Bridge of the Whole Night "
              "Before the Encore Finally Ends";
    s.artist = "The Philharmonic Orchestra and Choir of the Northern Hemisphere with Friends and Guests";
    writeFile(file("long", "song.json"), json::toBytes(json::pretty(s.toJson())));
    start();
    select("long");
    QQuickItem* root = showPage({740, 700});
    ASSERT_TRUE(root);

    // The page and its items are both mapped to scene coordinates; their own coordinates have
    // different origins and could not be compared.
    const QRectF area = root->mapRectToScene(QRectF(0, 0, root->width(), root->height()));
    for (const char* name : {"songTitle", "editSong", "songArtist"}) {
        QQuickItem* item = findInWindow(name);
        ASSERT_TRUE(item);
        const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        EXPECT_TRUE(area.contains(r)) << name << " at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    }
    // A text that happened to fit would also lie inside the page. Being truncated shows that both
    // really ran out of room.
    EXPECT_TRUE(findInWindow("songTitle")->property("truncated").toBool());
    EXPECT_TRUE(findInWindow("songArtist")->property("truncated").toBool());
    grab("song_long_title.png");

    QSignalSpy editor(header(), &SongHeaderModel::editorRequested);
    click(findInWindow("editSong"));
    EXPECT_EQ(editor.count(), 1);
}

TEST_F(SongPage, TwelveStemsFillTheCounter) {
    writeSongWith({"full", 96, 3, 4, {"s01", "s02", "s03", "s04", "s05", "s06", "s07", "s08", "s09", "s10", "s11", "click"}},
                  std::nullopt, {{"Verse", 1, 16, 1}, {"Chorus", 17, 24, 1}});
    start();
    select("full");
    ASSERT_TRUE(showPage());
    EXPECT_FALSE(header()->hasCover());
    EXPECT_EQ(text(findInWindow("stemCounter")), "12/12");
    EXPECT_EQ(argb(findInWindow("stemCounter")->property("color").value<QColor>()), argb(ui::toColor(ui::palette::systemRed)));
    EXPECT_EQ(text(findInWindow("stemHintText")), "Maximum of 12 stems reached");
    EXPECT_EQ(findInWindow("badges")->childItems().size(), 4); // three badges and the repeater: no KEY
    grab("song_twelve_stems.png");

    // Full: a drop is refused before anything is looked at.
    EXPECT_FALSE(drop({audioFile("more.wav")}));
    EXPECT_FALSE(logs.contains("more.wav"));
    EXPECT_FALSE(dropped()->showStemNaming());
}

TEST_F(SongPage, DropTakesAudioFilesUpToTwelveStems) {
    // One drop on a fresh song: the stems it has already, the files dropped, whether the drop is
    // taken, and what the sheet and the log then show.
    struct Case {
        const char* what;
        std::vector<std::string> stems;
        QStringList files; // names in the scratch folder; "http..." a remote address
        bool taken;
        QStringList sheet; // the files the sheet opens with (none: closed)
        QStringList lines;
        const char* leftOut = ""; // what the sheet says of files that did not fit
    };
    // Ten stems leave room for two, so the first two files in drop order reach the sheet and the
    // other three are named as left out. The extension counts in any letter case, and .aac is not
    // among those taken. With nothing usable the drop is still taken, but the sheet stays closed.
    const std::vector<Case> cases{
        {"ten stems, five files", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"},
         {"1.wav", "2.wav", "3.wav", "4.wav", "5.wav"}, true, {"1.wav", "2.wav"},
         {"[StemDrop] Got audio file: 5.wav", "[StemDrop] ⚠️ Left out (a song holds at most 12 stems): 5.wav"},
         "3 files left out (a song holds at most 12 stems): 3.wav, 4.wav, 5.wav"},
        {"cases, others skipped", {"bass"},
         {"Take.Flac", "Loop.WAV", "vox.aac", "chart.pdf", "https://example.com/x.wav"}, true, {"Take.Flac", "Loop.WAV"},
         {"[StemDrop] Skipping non-audio file: vox.aac", "[StemDrop] Skipping non-audio file: chart.pdf",
          "[StemDrop] No URL from provider: not a local file: https://example.com/x.wav"}},
        {"nothing audio", {"bass"}, {"chart.pdf", "notes.txt"}, true, {}, {"[StemDrop] Skipping non-audio file: notes.txt"}},
        {"empty drop", {"bass"}, {}, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The old application goes before the next package is written, so start() builds a new one
        // over a library that already holds the song.
        app.reset();
        // The case's index in the table makes the id (d0, d1 and so on), so no case finds the
        // package of another.
        const std::string id = std::string("d") + std::to_string(&c - cases.data());
        writeSong({id, 120, 4, 2, c.stems});
        start();
        select(id);
        ASSERT_TRUE(showPage());
        // Cleared so that a line logged by an earlier case cannot satisfy this one.
        logs.clear();
        QSignalSpy opened(dropped(), &ui::StemDrop::showStemNamingChanged);
        QList<QUrl> urls;
        // Names starting with http become remote addresses and the others real files in the
        // scratch folder.
        for (const QString& f : c.files) urls << (f.startsWith("http") ? QUrl(f) : audioFile(f));
        EXPECT_EQ(drop(urls), c.taken);
        // The naming delay has already passed inside drop(). One more second shows that no sheet
        // opens late and, through the spy, that an open one is not opened again.
        clock.advanceSeconds(1);
        settle();
        EXPECT_EQ(dropped()->showStemNaming(), !c.sheet.isEmpty());
        if (!c.sheet.isEmpty()) {
            EXPECT_EQ(opened.count(), 1);
            ASSERT_TRUE(sheet());
            EXPECT_EQ(sheet()->fileNames(), c.sheet);
            QQuickItem* leftOut = findInWindow("namingLeftOut");
            EXPECT_EQ(text(leftOut), c.leftOut);
            // The line about files left out takes part in the sheet only when it has something to
            // say.
            EXPECT_EQ(leftOut->isVisible(), *c.leftOut != 0);
            if (*c.leftOut) grab("stem_drop_left_out.png");
        }
        for (const QString& line : c.lines) EXPECT_TRUE(logs.hasLine(line.toStdString())) << line.toStdString();
        // Cancel empties the list.
        dropped()->setShowStemNaming(false);
        EXPECT_TRUE(dropped()->droppedStemFiles().isEmpty());
        EXPECT_TRUE(dropped()->leftOut().isEmpty());
        // The scene is bound to the application state, so it is taken down before the next round
        // resets the application.
        view.reset();
    }
}

TEST_F(SongPage, DroppedWavAndM4aBecomeWavStemsThatPlay) {
    writeSong({"empty", 120, 4, 2, {}});
    start();
    select("empty");
    ASSERT_TRUE(showPage());
    const QString m4a = scratch.filePath("Keys_stem.m4a");
    ASSERT_TRUE(makeM4a(m4a));
    // Without a count-in the song plays at once.
    app->setCountInBars(0);
    app->play();
    // Needed for the check further down: that the import stops playback means something only if
    // the song was playing.
    ASSERT_TRUE(app->isPlaying());

    ASSERT_TRUE(drop({audioFile("Lead.wav"), QUrl::fromLocalFile(m4a)}));
    ASSERT_TRUE(sheet());
    sheet()->importStems();
    EXPECT_TRUE(sheet()->isImporting());
    // The import takes real time, while work it hands back may wait on the hand-driven clock, so
    // the condition runs the due work on each try.
    ASSERT_TRUE(waitFor([&] {
        clock.runDue();
        return !dropped()->showStemNaming();
    }));
    // Reselected with both stems as WAV files, and stopped.
    EXPECT_FALSE(app->isPlaying());
    // The keys are derived from the file names: Keys_stem.m4a becomes keys, without its suffix and
    // in lower case, and Lead.wav becomes lead.
    EXPECT_EQ(stemKeys(), (std::vector<std::string>{"keys", "lead"}));
    EXPECT_EQ(app->selectedSong()->instruments.at("keys").stemFile, "stems/keys.wav");
    EXPECT_TRUE(AudioImportService::isWavFile(file("empty", "stems/keys.wav")));
    EXPECT_EQ(stems()->orderedKeys(), (QStringList{"keys", "lead"}));

    app->play();
    seconds(0.5);
    // Looks at the last 4410 frames of half a second of playing. Lead.wav lasts a quarter of a
    // second and is over by then, so the sound has to come from the converted M4A.
    EXPECT_GT(run->rec.peak(run->rec.frames() - 4410, 4410), 0.05f);
    EXPECT_TRUE(app->engine().audioEngine().stemPlayer("keys_stem"));

    // A broken M4A: the sheet stays open with the reason; nothing is added.
    const QString broken = scratch.filePath("broken.m4a");
    writeFile(broken, QByteArray("not really audio at all"));
    ASSERT_TRUE(drop({QUrl::fromLocalFile(broken)}));
    ASSERT_TRUE(sheet());
    sheet()->importStems();
    // Waits for the import to end and not for the sheet to close, since a failed import leaves the
    // sheet open.
    ASSERT_TRUE(waitFor([&] {
        clock.runDue();
        return !sheet()->isImporting();
    }));
    EXPECT_TRUE(sheet()->importError().startsWith("Import failed: Conversion failed: ")) << sheet()->importError().toStdString();
    EXPECT_TRUE(dropped()->showStemNaming());
    EXPECT_EQ(text(findInWindow("namingError")), sheet()->importError());
    // The two stems of the first import are still there and the broken file added no third.
    EXPECT_EQ(song("empty").instruments.size(), 2u);
}

TEST_F(SongPage, CoverArtIsPickedScaledStoredAndRemoved) {
    writeSong({"a", 120, 4, 2, {"bass"}});
    writeSong({"b", 120, 4, 2, {"bass"}});
    start();
    select("a");
    ASSERT_TRUE(showPage());
    EXPECT_FALSE(header()->hasCover());

    struct Case {
        QSize from, stored;
    };
    for (const Case& c : {Case{{400, 300}, {400, 300}}, Case{{1200, 800}, {600, 400}}, Case{{800, 2000}, {240, 600}}}) {
        // The colour is partly transparent, so the picked PNG has alpha that the stored cover must
        // lose. Sizes shrink until the longer side is 600, as 800 x 2000 does by 0.3 to 240 x 600,
        // and a smaller picture is not enlarged.
        picker.file = imageFile("pick.png", c.from, QColor(20, 120, 200, 100));
        header()->pickImage();
        // The picker answers within the call and the file is read straight after, so the cover has
        // to be on disk when pickImage() returns.
        const QByteArray stored = readFile(file("a", "cover.jpg"));
        EXPECT_TRUE(stored.startsWith("\xff\xd8\xff")); // JPEG, alpha flattened
        EXPECT_EQ(QImage::fromData(stored).size(), c.stored);
    }
    EXPECT_TRUE(logs.hasLine("[SongManager] 🖼️ Saved cover art for: Song a"));
    EXPECT_TRUE(header()->hasCover());
    // The bytes are kept so that the failed picks below can be shown to leave the stored file as
    // it was.
    const QByteArray kept = readFile(file("a", "cover.jpg"));

    // Cancel, an unreadable file and a failed save change nothing.
    picker.file.reset();
    header()->pickImage();
    picker.file = scratch.filePath("notes.png");
    writeFile(*picker.file, "not an image");
    header()->pickImage();
    EXPECT_TRUE(logs.contains("[SongHeader] Could not read image notes.png: "));
    EXPECT_EQ(readFile(file("a", "cover.jpg")), kept);
    EXPECT_TRUE(header()->hasCover());

    // The menu offers removal only while art shows.
    rightClick(findInWindow("coverArt"));
    QQuickItem* remove = findInWindow("removeArtwork");
    ASSERT_TRUE(remove && remove->isVisible());
    click(remove);
    EXPECT_FALSE(header()->hasCover());
    EXPECT_FALSE(QFile::exists(file("a", "cover.jpg")));
    rightClick(findInWindow("coverArt"));
    EXPECT_FALSE(findInWindow("removeArtwork")->isVisible());
    // Closes the menu so that it does not stay open over the steps that follow.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    header()->deleteCoverArt(); // already gone: still the placeholder
    EXPECT_FALSE(header()->hasCover());

    // Art removed elsewhere (the library row's menu) leaves the header at once.
    picker.file = imageFile("again.png", {300, 300});
    header()->pickImage();
    ASSERT_TRUE(header()->hasCover());
    // The deletion goes to the library and past the header, and no events are run before the next
    // check, so the header has to hear of it within the call.
    ASSERT_TRUE(app->library().deleteCoverArt(*app->selectedSong()));
    EXPECT_FALSE(header()->hasCover());

    // A song switch swaps the art.
    picker.file = imageFile("a.png", {300, 300});
    header()->pickImage();
    select("b");
    settle();
    EXPECT_EQ(header()->title(), "Song b");
    EXPECT_FALSE(header()->hasCover());
    EXPECT_FALSE(findInWindow("coverImage")->isVisible());
    select("a");
    settle();
    EXPECT_TRUE(header()->hasCover());
    // The art comes back from the song's package, as song b had none to show in between.
    EXPECT_TRUE(findInWindow("coverImage")->property("ready").toBool());

    // A cover that cannot be written is logged; the shown art stays.
    ASSERT_TRUE(QFile::remove(file("a", "cover.jpg")));
    // A folder named cover.jpg makes the write fail without relying on file permissions. The real
    // file has to go first, or the folder could not be made in its place.
    ASSERT_TRUE(QDir().mkpath(file("a", "cover.jpg")));
    picker.file = imageFile("c.png", {200, 200});
    header()->pickImage();
    EXPECT_TRUE(logs.contains("[SongHeader] Failed to save cover art: "));
    // The failure reaches the user as well as the log.
    EXPECT_TRUE(app->saveProblem().startsWith("The cover art was not saved: ")) << app->saveProblem().toStdString();
    EXPECT_TRUE(header()->hasCover());
}

TEST_F(SongPage, TransportButtonsFollowTheTransportState) {
    writeSong({"a", 120, 4, 8, {"bass", "drums"}});
    start();
    select("a");
    ASSERT_TRUE(showPage());
    // A way to enter one transport state, which buttons are lit in it, and the two playback flags
    // after Play and after Pause is clicked.
    struct Case {
        const char* state;
        std::function<void()> enter;
        bool playLit, pauseLit;
        bool playingAfterPlay, pausedAfterPlay;   // after the play button
        bool playingAfterPause, pausedAfterPause; // after the pause button (from the state again)
    };
    // A paused song still counts as playing, so both flags are true after Pause. Pause does
    // nothing to a stopped transport and does not resume a paused one, while Play clears the pause
    // and leaves a running count-in or song going. Each entry starts with stop(), so no state
    // leaks in from the step before.
    const std::vector<Case> cases{
        {"stopped", [&] { app->stop(); }, false, false, true, false, false, false},
        {"counting in", [&] { app->stop(); app->setCountInBars(2); app->play(); }, true, false, true, false, true, true},
        {"playing", [&] { app->stop(); app->setCountInBars(0); app->play(); seconds(0.2); }, true, false, true, false, true, true},
        {"paused", [&] { app->stop(); app->setCountInBars(0); app->play(); seconds(0.2); app->pause(); }, false, true, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        c.enter();
        settle();
        EXPECT_EQ(transport->playLit(), c.playLit);
        EXPECT_EQ(transport->pauseLit(), c.pauseLit);
        // An unlit button keeps its green at 15 % instead of changing to another colour.
        EXPECT_EQ(argb(findInWindow("playButton")->property("color").value<QColor>()),
                  argb(c.playLit ? ui::toColor(ui::palette::systemGreen) : ui::toColor(ui::palette::systemGreen, 0.15)));
        click(findInWindow("playButton"));
        EXPECT_EQ(app->isPlaying(), c.playingAfterPlay);
        EXPECT_EQ(app->isPaused(), c.pausedAfterPlay);
        // Entered again because the click on Play may have changed the state that Pause is to be
        // tried from.
        c.enter();
        settle();
        click(findInWindow("pauseButton"));
        EXPECT_EQ(app->isPlaying(), c.playingAfterPause);
        EXPECT_EQ(app->isPaused(), c.pausedAfterPause);
        click(findInWindow("stopButton"));
        EXPECT_FALSE(app->isPlaying());
        EXPECT_FALSE(app->isPaused());
        // Stop also goes back to the start, wherever the song stood.
        EXPECT_EQ(text(findInWindow("positionText")), "Bar 1 · Beat 1");
    }
}

TEST_F(SongPage, ScrubBarSeeksOnRelease) {
    // The song lasts 8 seconds, so a quarter of the bar is 2 seconds and three quarters are 6.
    writeSong({"a", 120, 4, 8, {"bass", "drums"}});
    start();
    select("a");
    ASSERT_TRUE(showPage());
    QQuickItem* bar = findInWindow("scrubBar");
    // Turns a fraction of the bar's width into a window point; below 0 or above 1 it lies beside
    // the bar. Mouse events take whole pixels, so the exact comparisons below rely on their
    // fractions falling on whole pixels at this page width.
    const auto at = [&](double fraction) {
        return bar->mapToScene({bar->width() * fraction, bar->height() / 2}).toPoint();
    };
    // A click seeks while stopped.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, at(0.25));
    settle();
    EXPECT_DOUBLE_EQ(app->playbackProgress(), 0.25);
    EXPECT_FALSE(app->isScrubbing());

    // While playing a drag moves the knob, not the song: the song plays on
    // (its clock with it) under the dragged knob, and moves on release.
    app->setCountInBars(0);
    app->stop();
    app->play();
    // Some playing time first, so that a song that went on can be told from one that jumped or
    // started over.
    seconds(1.0);
    QTest::mousePress(view.get(), Qt::LeftButton, {}, at(0.5));
    QTest::mouseMove(view.get(), at(0.75));
    settle();
    EXPECT_TRUE(app->isScrubbing());
    EXPECT_TRUE(bar->property("scrubbing").toBool());
    // During the drag the bar shows the pointer's place, while the time text further down still
    // follows the song.
    EXPECT_DOUBLE_EQ(bar->property("shownProgress").toDouble(), 0.75);
    seconds(0.5);
    settle();
    // One second before the drag and half a second during it make about 1.5 seconds. The range of
    // 1.39 to 1.51 takes that in, whereas a seek during the drag would give about 6.
    EXPECT_NEAR(app->playbackTime(), 1.45, 0.06);
    EXPECT_EQ(text(findInWindow("timeText")), "0:01");
    EXPECT_DOUBLE_EQ(bar->property("shownProgress").toDouble(), 0.75);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, at(0.75));
    settle();
    EXPECT_FALSE(app->isScrubbing());
    // 0.75 of 8 seconds. The clock has not been moved since the release, so the time is exact.
    EXPECT_DOUBLE_EQ(app->playbackTime(), 6.0);
    EXPECT_EQ(text(findInWindow("timeText")), "0:06");
    // The stems play on from six seconds.
    seconds(0.2);
    // The last frame rendered so far, which is the newest sample in the recording.
    const std::int64_t f = app->engine().audioEngine().graph().renderedFrames() - 1;
    // The recorded sample is turned back into a place in the stem. That place repeats after 65536
    // frames, so the expected one, 6 seconds plus the 0.2 just played, is reduced the same way. A
    // tenth of a second is allowed either way.
    EXPECT_NEAR(double(positionOf(run->rec.at(f) / 1.6f)), double(std::llround(6.2 * kRate) % 65536), 0.1 * kRate);

    // Past either end clamps; left of the bar no knob shows.
    app->stop();
    QTest::mousePress(view.get(), Qt::LeftButton, {}, at(0.5));
    QTest::mouseMove(view.get(), at(1.4));
    // The pointer is 40 % beyond the right end, yet the bar stops at 1.
    EXPECT_DOUBLE_EQ(bar->property("shownProgress").toDouble(), 1.0);
    QTest::mouseMove(view.get(), at(-0.3));
    EXPECT_DOUBLE_EQ(bar->property("shownProgress").toDouble(), 0.0);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, at(-0.3));
    settle();
    // The release is to the left of the bar too, so the seek uses the clamped place and not a
    // negative one.
    EXPECT_DOUBLE_EQ(app->playbackProgress(), 0.0);

    // A drag cancelled moves nothing, by Escape or by the pointer being
    // taken away; the bar shows the playback progress again.
    const struct {
        const char* how;
        std::function<void()> cancel;
    } cancels[] = {
        {"Escape", [&] { QTest::keyClick(view.get(), Qt::Key_Escape); }},
        {"grab lost", [&] { bar->ungrabMouse(); }},
    };
    for (const auto& c : cancels) {
        SCOPED_TRACE(c.how);
        // Gives the drag a known place to fall back to, different from the points at 0.5, 0.8 and
        // 0.6 that the pointer visits.
        app->seekTo(0.25);
        settle();
        QTest::mousePress(view.get(), Qt::LeftButton, {}, at(0.5));
        QTest::mouseMove(view.get(), at(0.8));
        settle();
        ASSERT_TRUE(app->isScrubbing());
        c.cancel();
        settle();
        EXPECT_FALSE(app->isScrubbing());
        // The cancelled drag has not released the button, so a move and a release still arrive. If
        // either were taken as part of a drag, the song would end up at 0.6 instead of 0.25.
        QTest::mouseMove(view.get(), at(0.6));
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, at(0.6));
        settle();
        EXPECT_DOUBLE_EQ(app->playbackProgress(), 0.25);
        EXPECT_DOUBLE_EQ(bar->property("shownProgress").toDouble(), 0.25);
    }

    // A bar without width takes 0.
    auto* scrub = qobject_cast<ui::ScrubBar*>(bar);
    ASSERT_TRUE(scrub);
    scrub->setWidth(0);
    // 5 divided by a width of 0 would be infinity, which clamps to 1 and would send the song to
    // its end.
    scrub->dragTo(5);
    EXPECT_DOUBLE_EQ(scrub->shownProgress(), 0.0);
    scrub->endDrag();
    // The progress was 0.25 before, so 0 shows that endDrag() did seek to the shown place.
    EXPECT_DOUBLE_EQ(app->playbackProgress(), 0.0);
}

TEST_F(SongPage, TheTransportLineShowsTheCurrentSongsStart) {
    struct Case {
        const char* what;
        std::function<void()> act;
        const char* time;
        const char* position;
    };
    // At 120 BPM in 4/4, 14 seconds are 28 beats or 7 full bars, so the trimmed song starts at bar
    // 8. In the second case the seek to the middle of a must not carry over to b.
    const Case cases[] = {
        {"at the trim start", [&] { app->setActiveTrimSettings(TrimSettings{14, 18}); }, "0:14", "Bar 8 · Beat 1"},
        {"another song after a seek", [&] { app->seekTo(0.5); select("b"); }, "0:00", "Bar 1 · Beat 1"},
    };
    // The actions reach app through the fixture when they are called, so they work on the
    // application state rebuilt for the case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app.reset();
        writeSong({"a", 120, 4, 20, {"bass"}});
        writeSong({"b", 90, 3, 20, {"drums"}});
        start();
        select("a");
        ASSERT_TRUE(showPage());
        c.act();
        settle();
        EXPECT_EQ(text(findInWindow("timeText")), c.time);
        EXPECT_EQ(text(findInWindow("positionText")), QString::fromUtf8(c.position));
        view.reset();
    }
}

// The song page shows the engine's count-in too, whatever counts in: its
// beat, the click's metre (a waltz in 3/4, a click-only entry in 3/4 after a
// 4/4 song) and tempo; the overlay goes when the count-in ends, on stop and
// on pause, and Stop beneath it stays usable.
TEST_F(SongPage, TheCountInShowsOverThePage) {
    writeSong({"a", 120, 4, 20, {"bass", "drums"}});
    writeSong({"waltz", 90, 3, 20, {"bass"}});
    start();
    select("a");
    ASSERT_TRUE(showPage({900, 800}));
    // Hides the rig's song() inside this test and returns an action, so that a row's song is
    // selected when the row runs and not while the table is built.
    const auto song = [this](const char* id) { return [this, id] { select(id); }; };
    const auto clickOnly = [this] {
        app->loadDummyEntry(SetlistEntry::dummy("Waltz Intro", "", 96, {3, 4}, true, std::nullopt, {}, ""));
    };
    // The rows differ in metre, tempo and source, and each ends its count-in in another way, so
    // completing, pausing and stopping are all covered.
    expectCountInRows({
        {"song in 4/4", song("a"), 2, 4, "120 BPM", CountInEnd::completes, "song_count_in.png"},
        {"song in 3/4", song("waltz"), 1, 3, "90 BPM", CountInEnd::pause, ""},
        {"click-only entry in 3/4", clickOnly, 1, 3, "96 BPM", CountInEnd::stop, ""},
    });

    select("a");
    app->setCountInBars(2);
    app->play();
    // The overlay has to be up before the click, otherwise Stop would not be tried beneath it. Two
    // bars at 120 BPM last 4 seconds, which leaves time to stop the count-in while it runs.
    ASSERT_TRUE(until([&] { return countInModel()->shown(); }, 5));
    click(findInWindow("stopButton"));
    EXPECT_FALSE(app->isPlaying());
    EXPECT_FALSE(app->engine().countIn());
}

TEST_F(SongPage, StemOrderMovesSavesAndHolds) {
    // An empty order stands for a move that changes nothing.
    struct Case {
        const char* what;
        // The model is passed in because each case builds a new page with a new model.
        std::function<void(InstrumentsSectionModel&)> act;
        QStringList order;
    };
    // A dragged stem takes the place of the one it is dragged onto: vocals onto drums lands
    // second, bass onto other lands third. Moving the first stem further left and dropping a card
    // on itself leave the order alone.
    const std::vector<Case> cases{
        {"Move Right on the second", [](auto& s) { s.moveItem("drums", +1); }, {"bass", "other", "drums", "vocals"}},
        {"Move Left on the first", [](auto& s) { s.moveItem("bass", -1); }, {}},
        {"vocals dragged onto drums",
         [](auto& s) { s.startDrag("vocals"); s.dragEntered("drums"); s.performDrop(); },
         {"bass", "vocals", "drums", "other"}},
        {"bass dragged onto other",
         [](auto& s) { s.startDrag("bass"); s.dragEntered("other"); s.performDrop(); },
         {"drums", "other", "bass", "vocals"}},
        {"a card dragged onto itself", [](auto& s) { s.startDrag("drums"); s.dragEntered("drums"); s.performDrop(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app.reset();
        const std::string id = std::string("o") + std::to_string(&c - cases.data());
        writeSong({id, 120, 4, 4, {"bass", "drums", "other", "vocals"}});
        start();
        select(id);
        ASSERT_TRUE(showPage());
        app->setCountInBars(0);
        app->play();
        // Halfway through is far enough from the start that a restart caused by the move would
        // show.
        app->seekTo(0.5);
        settle();
        c.act(*stems());
        settle();
        // Playing on from where it was, whatever the move.
        EXPECT_TRUE(app->isPlaying());
        EXPECT_GE(app->playbackProgress(), 0.5);
        if (c.order.isEmpty()) {
            EXPECT_EQ(stems()->orderedKeys(), (QStringList{"bass", "drums", "other", "vocals"}));
            // A move without effect writes no order file, so the song keeps following the default
            // order by key.
            EXPECT_FALSE(QFile::exists(file(id, "stem_order.json")));
            EXPECT_TRUE(app->isPlaying());
        } else {
            EXPECT_EQ(stems()->orderedKeys(), c.order);
            // The drop ends the drag, so no card is left marked as the dragged one.
            EXPECT_TRUE(stems()->draggedItem().isEmpty());
            EXPECT_EQ(savedOrder(folder(id)), c.order);
            // A new page and the mixer's row show the saved order.
            app->selectSong(song(id));
            ASSERT_TRUE(showPage());
            EXPECT_EQ(stems()->orderedKeys(), c.order);
            // A separate model on the same application state, so the mixer's order cannot come
            // from the page's model.
            mixer::MixerChannelsModel row;
            row.setApp(app.get());
            EXPECT_EQ(row.orderedKeys(), c.order);
        }
        view.reset();
    }
}

TEST_F(SongPage, ADragOnTheGridMovesTheCard) {
    writeSong({"a", 120, 4, 4, {"bass", "drums", "other", "vocals"}});
    start();
    select("a");
    ASSERT_TRUE(showPage());
    // Both points are taken before the press, because the cards change places while the drag goes
    // on.
    const QPoint from = centreOf(findInWindow("card_vocals")), to = centreOf(findInWindow("card_drums"));
    QTest::mousePress(view.get(), Qt::LeftButton, {}, from);
    // The pointer travels in ten steps with events handled in between, so the drag can start and
    // the cards on the way are entered as they would be by hand.
    for (int step = 1; step <= 10; ++step) {
        QTest::mouseMove(view.get(), from + (to - from) * step / 10);
        pumpEvents(std::chrono::milliseconds(5));
    }
    // Checked before the release, while the drag is still on: the card in hand is known to the
    // model and drawn faded.
    EXPECT_EQ(stems()->draggedItem(), "vocals");
    EXPECT_DOUBLE_EQ(findInWindow("card_vocals")->opacity(), 0.4);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, to);
    settle();
    EXPECT_EQ(stems()->orderedKeys(), (QStringList{"bass", "vocals", "drums", "other"}));
    // The real drag saves its order just as the calls on the model do.
    EXPECT_EQ(savedOrder(folder("a")), stems()->orderedKeys());
}

TEST_F(SongPage, ASwitchToAnotherSongShowsItsOwnStems) {
    writeSong({"a", 120, 4, 2, {"bass", "drums"}});
    writeSong({"b", 120, 4, 2, {"keys", "vocals"}});
    start();
    select("a");
    ASSERT_TRUE(showPage());
    // Song a gets an order of its own first and shares no stem with b, so anything carried over by
    // the switch would show in b's list.
    stems()->moveItem("bass", +1);
    EXPECT_EQ(stems()->orderedKeys(), (QStringList{"drums", "bass"}));
    select("b");
    settle();
    EXPECT_EQ(stems()->orderedKeys(), (QStringList{"keys", "vocals"}));
    EXPECT_TRUE(findInWindow("card_keys")->isVisible());
}

TEST_F(SongPage, DeletingAStemRemovesItsFileAndRecordOrNothing) {
    writeSong({"a", 120, 4, 2, {"bass", "drums", "vocals"}});
    start();
    select("a");
    ASSERT_TRUE(showPage());

    rightClick(findInWindow("card_drums"));
    QQuickItem* entry = findInWindow("deleteStem");
    ASSERT_TRUE(entry && entry->isVisible());
    EXPECT_EQ(text(entry), "Delete drums");
    EXPECT_TRUE(findInWindow("moveLeft")->isVisible());
    // Every entry reads as light text on the dark menu before any hover.
    for (const char* name : {"moveLeft", "moveRight"}) {
        QQuickItem* move = findInWindow(name);
        ASSERT_TRUE(move && move->isVisible()) << name;
        EXPECT_FALSE(move->property("highlighted").toBool()) << name;
        const auto labels = move->findChildren<QQuickItem*>();
        // The colour belongs to a child item that draws the text, which is found by its having the
        // same text as the entry.
        const auto label = std::find_if(labels.begin(), labels.end(), [&](QQuickItem* i) {
            return i->property("text").toString() == move->property("text").toString();
        });
        ASSERT_NE(label, labels.end()) << name;
        // Lightness runs from 0 to 1, so dark text on the dark menu would fall below 0.6.
        EXPECT_GT(qvariant_cast<QColor>((*label)->property("color")).lightnessF(), 0.6) << name;
    }
    grab("stem_menu.png");
    click(entry);
    // The menu entry only opens the question; the stem goes when it is confirmed.
    ASSERT_TRUE(stems()->showDeleteConfirm());
    EXPECT_EQ(stems()->deleteMessage(), "Remove \"drums\" from this song? The audio file will be deleted.");
    click(findInWindow("deleteConfirm"));
    EXPECT_FALSE(stems()->showDeleteConfirm());
    // The stem asked about is forgotten after the answer, so a later confirmation cannot hit it
    // again.
    EXPECT_FALSE(stems()->stemToDelete());
    // The audio file, the song's record, the cards and the counter must all agree that the stem is
    // gone.
    EXPECT_FALSE(QFile::exists(file("a", "stems/drums.wav")));
    EXPECT_EQ(song("a").instruments.count("drums"), 0u);
    EXPECT_EQ(stems()->orderedKeys(), (QStringList{"bass", "vocals"}));
    EXPECT_EQ(text(findInWindow("stemCounter")), "2/12");

    // Cancel deletes nothing.
    stems()->askDelete("bass");
    stems()->cancelDelete();
    EXPECT_FALSE(stems()->stemToDelete());
    EXPECT_TRUE(QFile::exists(file("a", "stems/bass.wav")));

    // A song file that cannot be written: the stem and its file stay.
    ASSERT_TRUE(QFile::remove(file("a", "song.json")));
    // A folder in place of song.json makes saving the record fail. The audio must then survive, so
    // it may be deleted only once the record is saved; the other way round the song would name a
    // file that no longer exists.
    ASSERT_TRUE(QDir().mkpath(file("a", "song.json")));
    stems()->askDelete("vocals");
    stems()->confirmDelete();
    EXPECT_TRUE(logs.contains("[InstrumentsSection] Failed to delete stem: "));
    EXPECT_TRUE(app->saveProblem().startsWith("The stem was not deleted: ")) << app->saveProblem().toStdString();
    EXPECT_TRUE(QFile::exists(file("a", "stems/vocals.wav")));
    // The card stays as well, so the page keeps matching the stem file that is still there.
    EXPECT_EQ(stems()->orderedKeys(), (QStringList{"bass", "vocals"}));
}

TEST_F(SongPage, DropOverlayCoversThePage) {
    writeSong({"a", 120, 4, 2, {"bass", "drums"}});
    start();
    select("a");
    ASSERT_TRUE(showPage());
    EXPECT_FALSE(findInWindow("dropOverlay")->isVisible());
    // Sets the state directly in place of a drag from another window, so this covers the overlay
    // and not the recognition of such a drag.
    dropped()->setDropTargeted(true);
    settle();
    EXPECT_TRUE(findInWindow("dropOverlay")->isVisible());
    grab("song_drop_overlay.png");
}

} // namespace
} // namespace vellor::song::test
