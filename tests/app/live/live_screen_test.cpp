// The stage screen in a real scene: what it shows for a song, a click-only
// entry, the count-in, the gap, the notes panel, a missing song and a song
// chosen elsewhere (grabbed into the test output), and its header controls.
#include "tests/app/live/LiveRig.h"

#include <QPainter>
#include <QPdfWriter>

namespace vellor::live::test {
namespace {

// Checks the stage screen by what its scene items show, found by object name and clicked like a
// performer would. The tests write songs to disk, start the app, enter live mode with a setlist
// and only then show the screen, so the scene opens on a ready set. Engine positions are awaited
// with until(), fades and chart loading with waitFor(), and the gap's countdown moves when the
// test advances the rig's clock. The sizing test repeats this whole cycle with a fresh app and
// view for each state and window size.
class LiveScreen : public LiveRig {};

// The song's own figures and the entry's differ on purpose (96 BPM against an override of 98), so
// each readout shows which of the two it takes.
TEST_F(LiveScreen, ASongPlaying) {
    writeSong({"a", 96, 4, 200});
    writeSong({"b"});
    start();
    auto entry = songEntry("a", 96, 200);
    entry.songTitle = "Midnight Train";
    entry.songArtist = "The Rails";
    entry.bpmOverride = 98;
    entry.key = "Em";
    entry.notes = "Capo 2 — long outro, watch for the cue";
    auto next = songEntry("b");
    next.songTitle = "Slow Burn";
    app->enterLiveMode(PerformanceSetlist("Friday Gig", {entry, next}));
    showScreen();
    EXPECT_EQ(text(find("status")), "NOW PLAYING");
    EXPECT_EQ(text(find("position")), "1 / 2");
    EXPECT_EQ(text(find("setlistName")), "FRIDAY GIG");
    EXPECT_EQ(text(find("nextTitle")), "Slow Burn");
    EXPECT_FALSE(find("previousButton")->isEnabled());

    click(find("playButton"));
    EXPECT_TRUE(app->isPlaying());
    // Bars and beats count from zero, so bar 1, beat 1 is the sixth beat of a 4/4 song. Five beats
    // have passed: about 3.1 seconds at either 96 or 98 BPM, which the elapsed time cuts to 0:03.
    ASSERT_TRUE(until([&] { return app->currentBar() == 1 && app->currentBeat() == 1; }, 10));
    EXPECT_EQ(text(find("elapsed")), "0:03");
    // 200 seconds is 3:20, the recorded length. The tempo override does not scale it: played at 98
    // instead of 96 it would read about 3:15.
    EXPECT_EQ(text(find("duration")), "3:20");
    grab("live_song_playing.png");

    // Header controls.
    app->setCountInBars(3);
    // The count-in is set to 3 just before, so the result does not hang on a default: one click
    // from 3 gives 2, not 4.
    click(find("countInButton"));
    EXPECT_EQ(app->countInBars(), 2);
    // One click adds a tenth to the entry's 98. Clicking the value itself then drops that change
    // and returns to the override, 98.0, not to the song's 96.
    click(find("tempoFaster"));
    EXPECT_EQ(text(find("tempoValueText")), "98.1");
    click(find("tempoValue"));
    EXPECT_EQ(text(find("tempoValueText")), "98.0");
    click(find("shareButton"));
    // The flag is up as soon as the button is clicked, while the sheet is still fading in. The
    // wait on "opened" below keeps the click on shareDone from landing before the sheet is ready.
    ASSERT_TRUE(screen->showCompanionShare());
    QObject* share = view->rootObject()->findChild<QObject*>(QStringLiteral("shareSheet"));
    ASSERT_TRUE(share);
    ASSERT_TRUE(waitFor([&] { return share->property("opened").toBool(); })); // faded in
    click(find("shareDone"));
    // Closed once the sheet has faded out.
    EXPECT_TRUE(waitFor([&] { return !screen->showCompanionShare(); }));
}

// With no recording behind the entry there is no beat offset to adjust and no position to draw, so
// both controls must be hidden and not merely empty.
TEST_F(LiveScreen, AClickOnlyEntry) {
    start();
    auto entry = clickEntry("Warm-up Groove", 132, TimeSignature{6, 8});
    entry.key = "A";
    app->enterLiveMode(PerformanceSetlist("Rehearsal", {entry}));
    showScreen();
    EXPECT_EQ(text(find("status")), "CLICK-ONLY");
    EXPECT_FALSE(find("beatOffsetGroup")->isVisible());
    EXPECT_FALSE(find("progress")->isVisible());
    click(find("playButton"));
    // Beat 2 counts from zero, so the picture is taken on the third beat of the 6/8 bar.
    ASSERT_TRUE(until([&] { return app->currentBeat() == 2; }, 10));
    grab("live_click_only.png");
}

// The stage shows the engine's count-in, whatever counts in: its beat, the
// click's metre (three dots for a click-only waltz) and tempo; the overlay
// goes when the count-in ends, on stop and on pause.
TEST_F(LiveScreen, TheCountIn) {
    writeSong({"a", 120, 4, 20});
    start();
    auto entry = songEntry("a", 120, 20);
    entry.countInBars = 2;
    app->enterLiveMode(PerformanceSetlist("Friday Gig", {entry, clickEntry("Waltz Intro", 90, TimeSignature{3, 4})}));
    showScreen();
    click(find("playButton"));
    // The overlay counts from one, unlike currentBeat(): "1.3" is the first bar's third beat,
    // reached one second into a count-in at 120 BPM.
    ASSERT_TRUE(until([&] { return text(find("countInText")) == "1.3"; }, 5));
    // Its fade-in runs on the screen's clock, not the render's.
    EXPECT_TRUE(waitFor([&] { return find("countInOverlay")->isVisible(); }, std::chrono::seconds(5)));
    app->stop();
    // Builds the step a row runs later to make its entry current. The index is captured by value
    // because the outer lambda's parameter is gone by then, and the inner one returns nothing, as
    // ASSERT_TRUE requires.
    const auto entryAt = [this](int index) { return [this, index] { ASSERT_TRUE(app->goToEntry(index)); }; };
    // Each row ends its count-in another way: by completing, by stop and by pause. Going back to
    // the song after the waltz also shows that the metre returns from three beats to four.
    expectCountInRows({
        {"song in 4/4", entryAt(0), 2, 4, "120 BPM", CountInEnd::completes, "live_count_in.png"},
        {"click-only entry in 3/4", entryAt(1), 1, 3, "90 BPM", CountInEnd::stop, "live_count_in_click_only.png"},
        {"the song again", entryAt(0), 1, 4, "120 BPM", CountInEnd::pause, ""},
    });
}

// The set has a gap of three seconds between its entries. The clock is moved by hand, so the
// countdown can be read at exact moments.
TEST_F(LiveScreen, TheGapBeforeTheNextEntry) {
    writeSong({"a", 120, 4, 4});
    writeSong({"b"});
    start();
    app->enterLiveMode(PerformanceSetlist("Friday Gig", {songEntry("a"), songEntry("b")}, TransitionMode::autoAdvance, 3));
    showScreen();
    click(find("playButton"));
    // seekTo() takes a fraction of the song, not seconds: 3.5 / 4 leaves half a second of the
    // four-second song to play before the gap starts.
    app->seekTo(3.5 / 4);
    ASSERT_TRUE(until([&] { return screen->isInGap(); }, 5));
    // 0.8 of the 3 seconds gone leaves 2.2, shown as 3: the countdown rounds up. Another 0.3
    // leaves 1.9, shown as 2.
    clock.advance(std::chrono::milliseconds(800));
    EXPECT_EQ(text(find("gapCount")), "3");
    clock.advance(std::chrono::milliseconds(300));
    EXPECT_EQ(text(find("gapCount")), "2");
    grab("live_gap.png");
    // This brings the total to 3.3 seconds, past the end of the gap, so the set must have moved on
    // to its second entry.
    clock.advance(std::chrono::milliseconds(2200));
    settle();
    EXPECT_FALSE(find("gap")->isVisible());
    EXPECT_EQ(text(find("position")), "2 / 2");
}

// Lyrics, a chart drawn page by page off the main thread, and a chart that
// cannot be read, which says so.
TEST_F(LiveScreen, TheNotesPanelWithLyricsAndWithAChart) {
    writeSong({"a"});
    writeSong({"b"});
    writeSong({"c"});
    start();
    // The file starts like a PDF but holds only filler after its header line, so it is found as
    // the song's chart and fails when it is read.
    writeFile(file("c", "chart.pdf"), QByteArray("%PDF-1.4\n") + QByteArray(4096, '#'));
    writeFile(file("a", "lyrics.txt"),
              "[Verse 1]\nWoke up to the sound of the midnight train\nRolling through the valley in the pouring rain\n\n"
              "[Chorus]\nCarry me home, carry me home\nOver the hills where the wild winds roam\n");
    {
        // The block matters: at its end the painter is destroyed before the writer it draws on,
        // and the writer then finishes the file, all before the screen looks for the chart.
        QPdfWriter pdf(file("b", "chart.pdf"));
        QPainter p(&pdf);
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 36));
        p.drawText(QRect(0, 0, pdf.width(), pdf.height() / 6), Qt::AlignCenter, QStringLiteral("Slow Burn — chart"));
        p.setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 20));
        p.drawText(QRect(0, pdf.height() / 6, pdf.width(), pdf.height() / 2), Qt::AlignLeft,
                   QStringLiteral("| Am  | F   | C   | G   |\n| Am  | F   | E7  | E7  |"));
    }
    app->enterLiveMode(PerformanceSetlist("Friday Gig", {songEntry("a"), songEntry("b"), songEntry("c")}));
    showScreen();
    click(find("notesButton"));
    pumpEvents(std::chrono::milliseconds(400));
    EXPECT_EQ(screen->notesContent().left(9), "[Verse 1]");
    EXPECT_TRUE(find("notesText")->isVisible());
    grab("live_notes_lyrics.png");

    // The panel is closed before the step and opened again after it, so this chart loads as the
    // panel opens. The step to the third song below leaves the panel open, so there the chart
    // changes under it.
    click(find("notesButton"));
    click(find("nextButton"));
    click(find("notesButton"));
    EXPECT_EQ(screen->pdfUrl().toLocalFile(), file("b", "chart.pdf"));
    // Ready means the document could be read, not that a page is on screen. The page's own "drawn"
    // is awaited separately before the picture is taken.
    ASSERT_TRUE(waitFor([&] { return screen->chart()->state() == ChartReader::Status::ready; }));
    settle();
    QQuickItem* page = find("chartPage");
    ASSERT_TRUE(page);
    EXPECT_TRUE(waitFor([&] { return page->property("drawn").toBool(); }));
    EXPECT_FALSE(find("chartUnreadable")->isVisible());
    grab("live_notes_pdf.png");

    click(find("nextButton"));
    ASSERT_TRUE(waitFor([&] { return screen->chart()->state() == ChartReader::Status::unreadable; }));
    settle();
    EXPECT_TRUE(find("chartUnreadable")->isVisible());
    // The message must begin with the file's name; the reason after it is left open and printed if
    // the check fails.
    EXPECT_TRUE(text(find("chartProblem")).startsWith("chart.pdf: ")) << text(find("chartProblem")).toStdString();
    EXPECT_FALSE(find("pdfPages")->isVisible());
    grab("live_notes_pdf_unreadable.png");
}

// No song "gone" is ever written, so the entry points at nothing in the library. Stepping onto it
// must still work, and pressing play there must start nothing.
TEST_F(LiveScreen, AMissingSong) {
    writeSong({"a"});
    start();
    auto gone = songEntry("gone");
    gone.songTitle = "Lost Highway";
    app->enterLiveMode(PerformanceSetlist("Friday Gig", {songEntry("a"), gone}));
    showScreen();
    click(find("nextButton"));
    EXPECT_EQ(text(find("status")), "SONG MISSING");
    EXPECT_TRUE(find("problemReason")->isVisible());
    click(find("playButton"));
    EXPECT_FALSE(app->isPlaying());
    grab("live_song_missing.png");
}

// At the default window and at 1280 x 720 every control and text of the
// screen lies whole inside the stage area (left of the notes panel), in every
// state: playing, counting in, in the gap, with the notes open, on a missing
// song, on an entry with a long title and pages of notes.
TEST_F(LiveScreen, EverythingFitsTheWindowInEveryState) {
    // These names are checked in every state; a case adds the items that only its own state shows
    // through its "also" list.
    const QStringList header{"exitLive", "setlistName", "shareButton", "notesButton", "countInButton", "clickButton",
                             "clickTempoGroup", "position"};
    const QStringList body{"status", "title", "badges", "visualClick", "elapsed", "upNext",
                           "previousButton", "stopButton", "playButton", "nextButton", "mixerButton", "setButton"};
    // "entry" is an index into the setlist built below, "into" brings the shown screen into the
    // state, and "grab" names the picture, with %1 standing for the window size. An empty name
    // takes no picture.
    struct Case {
        const char* name;
        int entry;
        bool notes;
        std::function<void()> into;
        QStringList also;
        const char* grab;
    };
    // Waits for the playing phase rather than for the click to register, so any count-in is over
    // before a case seeks or measures.
    const auto play = [this] {
        click(find("playButton"));
        ASSERT_TRUE(until([&] { return app->engine().phase() == TransportPhase::playing; }, 10));
    };
    const Case cases[] = {
        {"playing", 0, false, play, {"duration", "entryNotes"}, ""},
        {"counting in", 1, false,
         [this] {
             click(find("playButton"));
             // "1.2" is the second beat, 0.6 seconds in at 100 BPM. The two-bar count-in lasts 4.8
             // seconds, which leaves the overlay up while its items are measured.
             ASSERT_TRUE(until([&] { return text(find("countInText")) == "1.2"; }, 5));
             ASSERT_TRUE(waitFor([&] { return find("countInOverlay")->opacity() == 1.0; })); // faded in
         },
         {"countInCard", "countInText", "countInDots", "countInTempo"}, "live_count_in_%1.png"},
        {"in the gap", 0, false,
         [this, play] {
             play();
             // Leaves 0.4 seconds of the four-second song, so its end starts the gap soon after.
             app->seekTo(0.9);
             ASSERT_TRUE(until([&] { return app->isInGap(); }, 10));
         },
         {"gapCount"}, "live_gap_%1.png"},
        {"in the gap, notes open", 0, true,
         [this, play] {
             play();
             app->seekTo(0.9);
             ASSERT_TRUE(until([&] { return app->isInGap(); }, 10));
         },
         {"gapCount"}, ""},
        {"notes open", 0, true, play, {"duration", "entryNotes"}, "live_notes_%1.png"},
        {"missing song", 2, true, [] {}, {"problemReason"}, ""},
        {"long title and notes", 3, false, [] {}, {"artist", "entryNotes"}, "live_long_notes_%1.png"},
        {"notes of one word of a megabyte", 4, false,
         [this] { ASSERT_TRUE(waitFor([&] { return find("entryNotes")->isVisible(); })); }, {"entryNotes"},
         "live_word_notes_%1.png"},
    };
    for (const QSize size : {QSize(1200, 800), QSize(1280, 720)}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
            writeSong({"a", 100, 4, 4});
            // The song is written once from its spec, then its song.json is overwritten with the
            // long title and artist. This has to happen before start() so that the app finds the
            // final texts.
            Song wordy = writeSong({"w", 100, 4, 4});
            wordy.title = "The Extraordinarily Long and Winding Road Through Every Verse, Chorus and Bridge of the "
                          "Whole Night Before the Encore Finally Ends";
            wordy.artist = "The Philharmonic Orchestra and Choir of the Northern Hemisphere with Friends and Guests";
            writeFile(file("w", "song.json"), json::toBytes(json::pretty(wordy.toJson())));
            start();
            auto a = songEntry("a", 100, 4);
            a.songTitle = "Midnight Train to the Coast";
            a.bpmOverride = 100;
            a.notes = "Capo 2 — long outro, watch for the cue";
            auto counted = a;
            counted.countInBars = 2;
            auto gone = songEntry("gone");
            gone.songTitle = "Lost Highway";
            // The sentence is 59 characters long, so the loop stops after 56 copies, at 3304
            // characters.
            std::string pages;
            while (pages.size() < 3300) pages += "Verse two: drop the capo and watch the singer for the cut. ";
            const SetlistEntry wordyEntry(wordy.id, wordy.title, wordy.artist, 100, 4, pages);
            auto oneWord = a;
            // 1,048,576 letters without a space give word wrapping no place to break, so the
            // layout has to hold the text in by other means.
            oneWord.notes = std::string(1024 * 1024, 'W');
            // The sixth entry is never made current. It gives the one-word entry at index 4 a
            // successor, so "upNext" has something to show in every case.
            app->enterLiveMode(PerformanceSetlist("Friday Night at the Harbour Club",
                                                  {a, counted, gone, wordyEntry, oneWord, songEntry("a")},
                                                  TransitionMode::autoAdvance, 5));
            app->setActiveSetlistEntryIndex(c.entry);
            showScreen(size);
            app->startCompanionServer();
            if (c.notes) {
                click(find("notesButton"));
                // The panel has slid open.
                QQuickItem* notes = find("notesPanelLoader");
                ASSERT_TRUE(notes);
                // The stage gets narrower as the panel slides in. Measured before the final width
                // is reached, its area would be too wide and could let an item pass that the open
                // panel later crowds out.
                ASSERT_TRUE(waitFor([&] { return notes->parentItem()->width() == screen->notesPanelWidth() + 8; }));
            }
            c.into();
            settle();
            QQuickItem* stage = find("mainColumn");
            ASSERT_TRUE(stage);
            // Stage and items are both mapped to scene coordinates, since items nested at
            // different depths cannot be compared in their own.
            const QRectF area = stage->mapRectToScene(QRectF(0, 0, stage->width(), stage->height()));
            for (const QString& name : header + body + c.also) {
                QQuickItem* item = find(name);
                if (!item) continue;
                EXPECT_TRUE(item->isVisible()) << name.toStdString();
                const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                // Half a pixel of slack on each side allows for fractional layout positions: an
                // item 0.4 beyond the edge passes, one 0.6 beyond it fails.
                EXPECT_TRUE(area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(r))
                    << name.toStdString() << " at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
            }
            // The count-in sits on an opaque card, so its tempo line never runs
            // into the time (or anything else) beneath it.
            if (QQuickItem* card = findItem(view->contentItem(), QStringLiteral("countInCard")); countInModel()->shown()) {
                const QRectF cardArea = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
                EXPECT_EQ(card->property("color").value<QColor>().alpha(), 255);
                for (const char* name : {"countInText", "countInDots", "countInTempo"}) {
                    QQuickItem* item = find(name);
                    if (!item->isVisible()) continue; // the dots at "GO!"
                    const double glow = item->property("glowRadius").toDouble(); // the count's glow may spill
                    // The glow is taken off each side, so a radius of 6 narrows the item by 12. An
                    // item without that property reads as 0 and is measured whole.
                    const QRectF r =
                        item->mapRectToScene(QRectF(0, 0, item->width(), item->height()).adjusted(glow, glow, -glow, -glow));
                    EXPECT_TRUE(cardArea.contains(r)) << name;
                }
            }
            // The size goes into the name, as in "1200x800", so the second round of sizes does not
            // overwrite the pictures of the first.
            if (*c.grab) grab(QString::fromLatin1(c.grab).arg(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
            // The view goes before the app whose state its screen shows. The next case then starts
            // from a new app, with no transport, gap or open panel carried over.
            view.reset();
            app.reset();
        }
    }
}

// A song chosen elsewhere (the library, a controller) plays while a
// click-only entry is current: the screen shows that song, its tempo, metre
// and lyrics, not the entry.
TEST_F(LiveScreen, ASongChosenElsewhere) {
    // 90 BPM in three against the entry's 132 in 6/8: no value is shared, so a readout still
    // following the entry would be caught.
    writeSong({"b", 90, 3, 30});
    start();
    writeFile(file("b", "lyrics.txt"), "[Intro]\nSlow and low\n");
    app->enterLiveMode(PerformanceSetlist("Friday Gig", {clickEntry("Warm-up Groove", 132, TimeSignature{6, 8}), songEntry("b", 90, 30)}));
    showScreen();
    EXPECT_EQ(text(find("status")), "CLICK-ONLY");
    app->selectSong(QStringLiteral("b"));
    app->play();
    // In three, bar 1, beat 1 is the fifth beat, about 2.7 seconds in at 90 BPM.
    ASSERT_TRUE(until([&] { return app->currentBar() == 1 && app->currentBeat() == 1; }, 10));
    settle();
    EXPECT_EQ(text(find("status")), "NOW PLAYING");
    EXPECT_EQ(text(find("title")), "Song b");
    EXPECT_EQ(find("bpmBadge")->property("value").toString(), "90");
    EXPECT_FALSE(find("timeBadge")->isVisible());
    EXPECT_EQ(screen->beatsPerBar(), 3);
    EXPECT_TRUE(find("progress")->isVisible());
    EXPECT_EQ(text(find("duration")), "0:30");
    EXPECT_EQ(screen->notesContent().left(7), "[Intro]");
    EXPECT_TRUE(screen->running());
    // Song b is also the set's second entry, yet choosing it directly does not step the set: the
    // position stays on the click-only entry.
    EXPECT_EQ(text(find("position")), "1 / 2");
    grab("live_song_chosen_elsewhere.png");
}

} // namespace
} // namespace vellor::live::test
