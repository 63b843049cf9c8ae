// The companion page in a real browser: headless Chromium at a phone's size
// loads it from a running server and follows the messages.
#include "app/companion/CompanionServer.h"
#include "tests/app/companion/CompanionTestSupport.h"
#include "tests/app/companion/HeadlessChromium.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QHostInfo>
#include <gtest/gtest.h>

using namespace vellor;
using namespace vellor::test;
using companion::Message;

namespace {

companion::SongChange currentSong() {
    companion::SongChange s;
    s.title = QStringLiteral("Señorita Blue");
    s.artist = QStringLiteral("The Night Shift");
    s.bpm = 120;
    s.beatsPerBar = 4;
    s.duration = 214;
    s.notes = QStringLiteral("Capo 2. Drums drop out after the second chorus.");
    s.lyrics = QStringLiteral("[00:00.00]Lights go down\n[00:04.00]Count us in\n[00:08.00]Here we go");
    s.structure = Message::array({Message{{"name", "Intro"}, {"startBar", 1}, {"endBar", 4}},
                                  Message{{"name", "Verse"}, {"startBar", 5}, {"endBar", 12}},
                                  Message{{"name", "Chorus"}, {"startBar", 13}, {"endBar", 20}}});
    s.index = 1;
    s.nextTitle = QStringLiteral("Long Way Home");
    s.nextBpm = 96;
    return s;
}

Message setlist() {
    return companion::setlistMessage(
        Message::array({companion::setlistEntry("a", "Opening Groove", "The Night Shift", 104, "", false),
                        companion::setlistEntry("b", "Señorita Blue", "The Night Shift", 120, "Start on the hi-hat", false),
                        companion::setlistEntry("c", "Long Way Home", "<img src=x onerror=window.__pwned=1>", 96, "",
                                                false),
                        companion::setlistEntry("dummy_1", "Click break", "", 90, "", true)}),
        1, QStringLiteral("Friday at the Blue Room"));
}

QString text(const char* id) { return QStringLiteral("document.getElementById('%1')?.textContent").arg(id); }

// The page at a phone's size (390 x 844 points at twice the density), from the server on this machine.
bool openOnPhone(HeadlessChromium& chrome, const CompanionServer& server) {
    const std::string url = QStringLiteral("http://127.0.0.1:%1/").arg(server.httpPort()).toStdString();
    return chrome.call("Emulation.setDeviceMetricsOverride",
                       {{"width", 390}, {"height", 844}, {"deviceScaleFactor", 2}, {"mobile", true}}) &&
           chrome.call("Page.navigate", {{"url", url}});
}

} // namespace

TEST(CompanionPage, FollowsTheLeaderAndKeepsNotesInChromium) {
    auto server = startCompanion(CompanionServer::bundledPage());
    ASSERT_TRUE(server);
    // What the application does for every phone that connects.
    int connections = 0;
    QObject::connect(server.get(), &CompanionServer::clientConnected, [&](CompanionServer::ClientId id) {
        ++connections;
        server->sendTo(id, companion::songChangeMessage(currentSong()));
        server->sendTo(id, setlist());
    });

    HeadlessChromium chrome;
    ASSERT_TRUE(chrome.error().isEmpty()) << chrome.error().toStdString();
    ASSERT_TRUE(openOnPhone(chrome, *server));
    ASSERT_TRUE(waitFor([&] { return connections == 1; }, std::chrono::seconds(60)));

    // Song, setlist and connection.
    ASSERT_TRUE(chrome.waitUntil(text("title") + " === 'Señorita Blue'"));
    EXPECT_TRUE(chrome.waitUntil("document.body?.dataset.connection === 'live'"));
    EXPECT_EQ(chrome.evaluate(text("artist")), "The Night Shift");
    EXPECT_EQ(chrome.evaluate(text("bpm")), "120 BPM");
    EXPECT_EQ(chrome.evaluate(text("next")), "Next: Long Way Home · 96 BPM");
    EXPECT_EQ(chrome.evaluate("[...document.querySelectorAll('#setlist .st')].map(e => e.textContent).join('|')"),
              "Opening Groove|Señorita Blue|Long Way Home|Click break");
    EXPECT_EQ(chrome.evaluate("document.querySelector('#setlist li.live .st')?.textContent"), "Señorita Blue");
    // Text from messages stays text.
    EXPECT_EQ(chrome.evaluate("document.querySelectorAll('#setlist li')[2].querySelector('.meta').textContent"),
              "<img src=x onerror=window.__pwned=1> · 96 BPM");
    EXPECT_EQ(chrome.evaluate("document.querySelectorAll('img').length + (window.__pwned ? 100 : 0)"), 0);

    // Bar counter, beat dots and section from beat messages.
    for (int beat = 0; beat < 4; ++beat) server->broadcastBeat(4, beat, QStringLiteral("Verse"));
    server->broadcastBeat(5, 2, QStringLiteral("Verse"));
    server->broadcastProgress(0.1, 21.4, false, true);
    // The progress message (stopped) comes last, perhaps in a later read;
    // until it is in, the page counts on from the beats on its own.
    EXPECT_TRUE(chrome.waitUntil(text("elapsed") + " === '0:21'"));
    EXPECT_EQ(chrome.evaluate(text("bar-number")), "6");
    // Paused, as on stage: the bar holds and no dot is lit.
    EXPECT_EQ(chrome.evaluate("[...document.querySelectorAll('#beat-dots .beat')].map(d => d.classList.contains('on') ? 'x' : '.').join('')"),
              "....");
    EXPECT_EQ(chrome.evaluate(text("section")), "Verse");

    // A note typed on the phone is saved and found again after a reload.
    const QString note = QStringLiteral("Watch Sam for the cut — big stop at bar 20");
    ASSERT_FALSE(chrome.evaluate("document.getElementById('my-note').focus()").is_string());
    ASSERT_TRUE(chrome.call("Input.insertText", {{"text", note.toStdString()}}));
    EXPECT_TRUE(chrome.waitUntil(text("note-status") + " === 'Saved'"));

    // A PDF chart added on the phone is drawn with PDF.js.
    const auto input = chrome.call("Runtime.evaluate", {{"expression", "document.getElementById('notes-file')"}});
    ASSERT_TRUE(input);
    const std::string chart = "/usr/share/doc/libjs-pdf/examples/learning/helloworld.pdf";
    ASSERT_TRUE(QFile::exists(QString::fromStdString(chart)));
    ASSERT_TRUE(chrome.call("DOM.setFileInputFiles",
                            {{"files", {chart}}, {"objectId", (*input)["result"]["objectId"]}}));
    EXPECT_TRUE(chrome.waitUntil("document.querySelector('#charts canvas')?.width > 300", std::chrono::seconds(60)));
    EXPECT_EQ(chrome.evaluate("document.querySelector('.chart-name')?.textContent"), "helloworld.pdf");

    ASSERT_TRUE(chrome.call("Page.reload"));
    ASSERT_TRUE(waitFor([&] { return connections == 2; }, std::chrono::seconds(60)));
    EXPECT_TRUE(chrome.waitUntil(QStringLiteral("document.getElementById('my-note').value === '%1'").arg(note)));
    EXPECT_TRUE(chrome.waitUntil("document.querySelectorAll('#charts canvas').length > 0", std::chrono::seconds(60)));

    // Tapping another song browses it; its notes are its own.
    ASSERT_TRUE(chrome.evaluate("document.querySelectorAll('#setlist button')[0].click()").is_null());
    EXPECT_TRUE(chrome.waitUntil("document.body?.dataset.connection === 'browsing'"));
    EXPECT_EQ(chrome.evaluate(text("title")), "Opening Groove");
    EXPECT_TRUE(chrome.waitUntil("document.getElementById('my-note').value === ''"));
    ASSERT_TRUE(chrome.evaluate("document.getElementById('back-live').click()").is_null());
    EXPECT_TRUE(chrome.waitUntil("document.body?.dataset.connection === 'live'"));

    // Timestamped lyrics follow the playback position.
    server->broadcastProgress(0.02, 4.5, false, true);
    ASSERT_TRUE(chrome.evaluate("document.querySelector('[data-tab=lyrics]').click()").is_null());
    EXPECT_TRUE(chrome.waitUntil("document.querySelector('#lyrics .line.current')?.textContent === 'Count us in'"));
    writeFile(outputDir() + QStringLiteral("/companion_page_lyrics.png"), chrome.screenshotPng());

    // The page as a bandmate sees it mid-song.
    ASSERT_TRUE(chrome.evaluate("document.querySelector('[data-tab=notes]').click()").is_null());
    server->broadcastBeat(12, 0, QStringLiteral("Chorus"));
    server->broadcastProgress(0.12, 25.9, true, false);
    EXPECT_TRUE(chrome.waitUntil(text("section") + " === 'Chorus'"));
    // Between messages the dots keep time on their own while the song plays
    // (on a busy machine the page may have counted on before it is asked).
    EXPECT_TRUE(chrome.waitUntil("Number(" + text("bar-number") + ") >= 14"));
    EXPECT_EQ(chrome.evaluate("document.querySelectorAll('#beat-dots .beat.on').length"), 1);
    const QByteArray png = chrome.screenshotPng();
    ASSERT_TRUE(png.startsWith("\x89PNG"));
    writeFile(outputDir() + QStringLiteral("/companion_page.png"), png);
    ASSERT_TRUE(chrome.evaluate("document.querySelector('[data-tab=setlist]').click()").is_null());
    writeFile(outputDir() + QStringLiteral("/companion_page_setlist.png"), chrome.screenshotPng());

    // Here (a secure context) the page offers install and offline use.
    EXPECT_TRUE(chrome.waitUntil("navigator.serviceWorker.getRegistrations().then(r => r.length === 1)"));
    EXPECT_TRUE(chrome.evaluate("!!document.querySelector('link[rel=manifest]')") == true);

    // The phone notices the leader going away.
    server->stop();
    EXPECT_TRUE(chrome.waitUntil("document.body?.dataset.connection === 'disconnected'"));
    EXPECT_TRUE(chrome.pageErrors().empty()) << chrome.pageErrors().front();
}

TEST(CompanionPage, WorksFromTheLeadersNetworkNameWithoutSecureContext) {
    auto server = startCompanion(CompanionServer::bundledPage());
    ASSERT_TRUE(server);
    QObject::connect(server.get(), &CompanionServer::clientConnected, [&](CompanionServer::ClientId id) {
        server->sendTo(id, companion::songChangeMessage(currentSong()));
    });
    // A phone on the Wi-Fi opens the page by the leader's network name over
    // plain HTTP: no secure context, so no service worker or install prompt.
    const QString host = QHostInfo::localHostName().toLower() + QStringLiteral(".local");
    HeadlessChromium chrome({QStringLiteral("--host-resolver-rules=MAP %1 127.0.0.1").arg(host)});
    ASSERT_TRUE(chrome.error().isEmpty()) << chrome.error().toStdString();
    const QString url = QStringLiteral("http://%1:%2/").arg(host).arg(server->httpPort());
    ASSERT_TRUE(chrome.call("Page.navigate", {{"url", url.toStdString()}}));
    EXPECT_TRUE(chrome.waitUntil("document.body?.dataset.connection === 'live'", std::chrono::seconds(60)));
    EXPECT_TRUE(chrome.waitUntil(text("title") + " === 'Señorita Blue'"));
    EXPECT_EQ(chrome.evaluate("window.isSecureContext"), false);
    EXPECT_EQ(chrome.evaluate("!!document.querySelector('link[rel=manifest]') || !!navigator.serviceWorker"), false);
    EXPECT_TRUE(chrome.pageErrors().empty()) << chrome.pageErrors().front();
}

TEST(CompanionPage, HoldsWhenTheLeaderGoesQuiet) {
    auto server = startCompanion(CompanionServer::bundledPage());
    ASSERT_TRUE(server);
    QObject::connect(server.get(), &CompanionServer::clientConnected, [&](CompanionServer::ClientId id) {
        server->sendTo(id, companion::songChangeMessage(currentSong()));
    });
    HeadlessChromium chrome;
    ASSERT_TRUE(chrome.error().isEmpty()) << chrome.error().toStdString();
    // The phone's clock, moved on by the test instead of waited for: it stands
    // still between the test's steps, so what the page shows cannot run on
    // while a busy machine is slow to ask (0:21 would last only 0.6 s).
    ASSERT_TRUE(chrome.call("Page.addScriptToEvaluateOnNewDocument",
                            {{"source", "window.__skew = 0; const frozenAt = performance.now();"
                                        "performance.now = () => frozenAt + window.__skew;"}}));
    const std::string url = QStringLiteral("http://127.0.0.1:%1/").arg(server->httpPort()).toStdString();
    ASSERT_TRUE(chrome.call("Page.navigate", {{"url", url}}));
    ASSERT_TRUE(chrome.waitUntil(text("title") + " === 'Señorita Blue'", std::chrono::seconds(60)));
    EXPECT_TRUE(chrome.waitUntil("document.body?.dataset.connection === 'live'"));
    // Moves the clock on and returns once the page has drawn two frames.
    const auto later = [&](int ms) {
        chrome.evaluate(QStringLiteral("window.__skew += %1; new Promise(r => requestAnimationFrame(() => "
                                       "requestAnimationFrame(() => r(true))))")
                            .arg(ms));
    };

    // Playing at 120 BPM in 4/4, then the leader stops sending (a pause or a
    // stop): a minute later the phone holds two bars on, not at the song's end.
    server->broadcastBeat(5, 2, QStringLiteral("Verse"));
    server->broadcastProgress(0.1, 21.4, true, false);
    ASSERT_TRUE(chrome.waitUntil(text("elapsed") + " === '0:21'"));
    later(60000);
    EXPECT_EQ(chrome.evaluate(text("elapsed")), "0:25");
    EXPECT_EQ(chrome.evaluate(text("bar-number")), "8");

    // A progress that says paused holds at once.
    server->broadcastProgress(0.14, 30.0, true, true);
    EXPECT_TRUE(chrome.waitUntil(text("elapsed") + " === '0:30'"));
    later(60000);
    EXPECT_EQ(chrome.evaluate(text("elapsed")), "0:30");
    EXPECT_EQ(chrome.evaluate(text("conn-text")), "Live · Paused");

    // The leader changes song while playing: the new song waits at its top
    // for its first beat.
    server->broadcastBeat(14, 0, QStringLiteral("Chorus"));
    server->broadcastProgress(0.14, 30.0, true, false);
    companion::SongChange next = currentSong();
    next.title = QStringLiteral("Long Way Home");
    server->broadcast(companion::songChangeMessage(next));
    ASSERT_TRUE(chrome.waitUntil(text("title") + " === 'Long Way Home'"));
    later(30000);
    EXPECT_EQ(chrome.evaluate(text("elapsed")), "0:00");
    EXPECT_EQ(chrome.evaluate(text("bar-number")), "–");

    // A count-in shows as such, its bars counted from 1 as on stage; the
    // song's first beat ends it.
    server->broadcast(companion::countInMessage(0, 2, 2));
    EXPECT_TRUE(chrome.waitUntil(text("bar-label") + " === 'COUNT-IN'"));
    EXPECT_EQ(chrome.evaluate(text("bar-number")), "1");
    server->broadcast(companion::countInMessage(1, 0, 2));
    EXPECT_TRUE(chrome.waitUntil(text("bar-number") + " === '2'"));
    server->broadcastBeat(0, 0, QString());
    EXPECT_TRUE(chrome.waitUntil(text("bar-label") + " === 'BAR'"));
    EXPECT_EQ(chrome.evaluate(text("bar-number")), "1");
    EXPECT_EQ(chrome.evaluate(text("conn-text")), "Live");
    EXPECT_TRUE(chrome.pageErrors().empty()) << chrome.pageErrors().front();
}

// A setlist entry that plays nothing is shown as the stage shows it, a stop
// (told without a beat) brings the bar back to where the next start begins,
// and lyrics sent for a song read in the lyrics tab.
TEST(CompanionPage, ShowsAMissingEntryAStopAndTheLyricsAsTheStageDoes) {
    auto server = startCompanion(CompanionServer::bundledPage());
    ASSERT_TRUE(server);
    Message missing = companion::songChangeMessage(currentSong());
    missing["title"] = "Lost Highway";
    missing["lyrics"] = "";
    missing["problem"] = "SONG MISSING";
    QObject::connect(server.get(), &CompanionServer::clientConnected,
                     [&](CompanionServer::ClientId id) { server->sendTo(id, missing); });
    HeadlessChromium chrome;
    ASSERT_TRUE(chrome.error().isEmpty()) << chrome.error().toStdString();
    ASSERT_TRUE(openOnPhone(chrome, *server));
    ASSERT_TRUE(chrome.waitUntil(text("title") + " === 'Lost Highway'", std::chrono::seconds(60)));
    EXPECT_EQ(chrome.evaluate(text("problem")), "SONG MISSING");
    EXPECT_EQ(chrome.evaluate("document.getElementById('problem').hidden"), false);
    writeFile(outputDir() + QStringLiteral("/companion_page_missing.png"), chrome.screenshotPng());

    // The next entry plays; the leader stops it in bar 3.
    server->broadcast(companion::songChangeMessage(currentSong()));
    ASSERT_TRUE(chrome.waitUntil(text("title") + " === 'Señorita Blue'"));
    EXPECT_EQ(chrome.evaluate("document.getElementById('problem').hidden"), true);
    server->broadcastBeat(2, 1, QString());
    server->broadcastProgress(0.05, 9.5, true, false);
    ASSERT_TRUE(chrome.waitUntil(text("bar-number") + " === '3'"));
    // Stopped; the next start is at 4 s (a trim start): bar 3 at 120 BPM.
    server->broadcastProgress(0.02, 4.0, false, false);
    EXPECT_TRUE(chrome.waitUntil(text("bar-number") + " === '3' && " + text("elapsed") + " === '0:04'"));
    EXPECT_TRUE(chrome.waitUntil("document.getElementById('beat-dots').classList.contains('idle')"));
    EXPECT_EQ(chrome.evaluate(text("conn-text")), "Live");

    // The song's lyrics are the lyrics tab's; the leader's notes stay notes.
    ASSERT_TRUE(chrome.evaluate("document.querySelector('[data-tab=lyrics]').click()").is_null());
    EXPECT_TRUE(chrome.waitUntil("document.querySelectorAll('#lyrics .line').length === 3"));
    EXPECT_EQ(chrome.evaluate(text("lyrics-source")), "From the leader");
    EXPECT_EQ(chrome.evaluate(text("leader-notes")), "Capo 2. Drums drop out after the second chorus.");
    EXPECT_TRUE(chrome.pageErrors().empty()) << chrome.pageErrors().front();
}

// What the stage shows, the phone shows: a stop during the count-in, tempos
// as whole numbers rounded as the stage rounds them, no length for a song
// that has none, lyrics and notes with their spacing in columns, and a set
// that is over, also on a page kept open while the leader's application
// restarted.
TEST(CompanionPage, ShowsNothingTheStageDoesNot) {
    auto server = startCompanion(CompanionServer::bundledPage());
    ASSERT_TRUE(server);
    companion::SongChange song = currentSong();
    song.bpm = 170.3;
    song.nextBpm = 150.8;
    song.lyrics = QStringLiteral("Intro: F#m  D  E  F#m\nxxxxxxxxxxxxD\nA\tB\nxxxxxxxxB");
    song.notes = QStringLiteral("C  G\nxxxG");
    const auto connected = [&](CompanionServer& at) {
        QObject::connect(&at, &CompanionServer::clientConnected, [&](CompanionServer::ClientId id) {
            at.sendTo(id, companion::songChangeMessage(song));
            at.sendTo(id, setlist());
        });
    };
    connected(*server);
    HeadlessChromium chrome;
    ASSERT_TRUE(chrome.error().isEmpty()) << chrome.error().toStdString();
    ASSERT_TRUE(openOnPhone(chrome, *server));
    ASSERT_TRUE(chrome.waitUntil(text("setlist-name") + " === 'Friday at the Blue Room'", std::chrono::seconds(60)));

    // Tempos: the song's, the next one's and the setlist's.
    EXPECT_EQ(chrome.evaluate(text("bpm")), "170 BPM");
    EXPECT_EQ(chrome.evaluate(text("next")), "Next: Long Way Home · 151 BPM");
    server->broadcastSetlist(
        Message::array({companion::setlistEntry("a", "Opening Groove", "", 119.99, "", false),
                        companion::setlistEntry("b", "Señorita Blue", "", 170.3, "", false),
                        companion::setlistEntry("c", "Long Way Home", "", 150.8, "", false)}),
        1, QStringLiteral("Friday at the Blue Room"));
    EXPECT_TRUE(chrome.waitUntil("[...document.querySelectorAll('#setlist .meta')].map(e => e.textContent).join('|') "
                                 "=== '120 BPM|170 BPM|151 BPM'"));
    // A setlist entry's own tempo for the song: shown as the stage shows it.
    companion::SongChange overridden = song;
    overridden.shownBpm = 171.5;
    server->broadcast(companion::songChangeMessage(overridden));
    EXPECT_TRUE(chrome.waitUntil(text("bpm") + " === '172 BPM'"));

    // A stop during the count-in: stopped at once, no count-in, no lit dot.
    server->broadcast(companion::countInMessage(0, 1, 2));
    ASSERT_TRUE(chrome.waitUntil(text("bar-label") + " === 'COUNT-IN'"));
    EXPECT_EQ(chrome.evaluate("document.querySelectorAll('#beat-dots .beat.on').length"), 1);
    server->broadcastProgress(0, 0, false, false);
    EXPECT_TRUE(chrome.waitUntil(text("bar-label") + " === 'BAR' && " + text("bar-number") + " === '1'"));
    EXPECT_EQ(chrome.evaluate("document.querySelectorAll('#beat-dots .beat.on').length"), 0);

    // Lyrics and the leader's notes keep their spaces and tabs, in columns.
    const QString columns = QStringLiteral(
        "(() => { const x = (el, i) => { const r = document.createRange(); r.setStart(el.firstChild, i);"
        "  r.setEnd(el.firstChild, i + 1); return r.getBoundingClientRect().left; };"
        "  const l = document.querySelectorAll('#lyrics .line'); const n = document.getElementById('leader-notes');"
        "  return [x(l[0], 12) - x(l[1], 12), x(l[2], 2) - x(l[3], 8), x(n, 3) - x(n, 8), x(l[0], 12) - x(l[0], 0)]"
        "    .map(v => Math.round(v * 10) / 10).join(' '); })()");
    ASSERT_TRUE(chrome.evaluate("document.querySelector('[data-tab=lyrics]').click()").is_null());
    ASSERT_TRUE(chrome.waitUntil("document.querySelectorAll('#lyrics .line').length === 4"));
    EXPECT_EQ(chrome.evaluate("document.querySelector('#lyrics .line').textContent"), "Intro: F#m  D  E  F#m");
    // The notes card is measured where it is drawn.
    ASSERT_TRUE(chrome.evaluate("document.getElementById('tab-notes').hidden = false").is_boolean());
    const json::Json measured = chrome.evaluate(columns);
    ASSERT_TRUE(measured.is_string()) << measured.dump();
    const QStringList offsets = QString::fromStdString(measured.get<std::string>()).split(' ');
    ASSERT_EQ(offsets.size(), 4);
    EXPECT_EQ(offsets[0], "0");  // "D" after two spaces, in the column of the 13th letter
    EXPECT_EQ(offsets[1], "0");  // "B" after a tab, in the 9th column
    EXPECT_EQ(offsets[2], "0");  // the notes alike
    EXPECT_GT(offsets[3].toDouble(), 100); // and twelve letters wide
    ASSERT_TRUE(chrome.evaluate("document.getElementById('tab-notes').hidden = true").is_boolean());
    writeFile(outputDir() + QStringLiteral("/companion_page_chords.png"), chrome.screenshotPng());

    // A click-only entry has no length: none is shown.
    companion::SongChange click = song;
    click.title = QStringLiteral("Click break");
    click.duration = 0;
    server->broadcast(companion::songChangeMessage(click));
    server->broadcastProgress(0, 8.4, true, false);
    EXPECT_TRUE(chrome.waitUntil(text("title") + " === 'Click break' && document.getElementById('duration').hidden"));
    EXPECT_TRUE(chrome.evaluate("document.getElementById('progress').hidden") == true);
    EXPECT_EQ(chrome.evaluate(text("elapsed")).get<std::string>().rfind("0:0", 0), 0u);

    // The leader quits during the set and starts again on its library: the
    // page, kept open, reconnects and hears that no set is live.
    const quint16 port = server->httpPort();
    server->stop();
    server.reset();
    ASSERT_TRUE(chrome.waitUntil("document.body?.dataset.connection === 'disconnected'"));
    EXPECT_EQ(chrome.evaluate(text("setlist-name")), "Friday at the Blue Room");
    CompanionServer again(port);
    QObject::connect(&again, &CompanionServer::clientConnected, [&](CompanionServer::ClientId id) {
        again.sendTo(id, companion::songChangeMessage(currentSong()));
        again.sendTo(id, companion::noSetlistMessage());
    });
    ASSERT_TRUE(again.start(CompanionServer::bundledPage()).ok());
    EXPECT_TRUE(chrome.waitUntil("document.body?.dataset.connection === 'live' && " + text("setlist-name") + " === ''",
                                 std::chrono::seconds(60)));
    EXPECT_EQ(chrome.evaluate(text("song-index")), "");
    EXPECT_EQ(chrome.evaluate("document.getElementById('setlist-empty').hidden"), false);
    EXPECT_EQ(chrome.evaluate("document.querySelectorAll('#setlist li').length"), 0);
    // Opened again from what it remembers, it still knows no set is live.
    ASSERT_TRUE(chrome.call("Page.reload"));
    EXPECT_TRUE(chrome.waitUntil("document.body?.dataset.connection === 'live' && " + text("title") +
                                 " === 'Señorita Blue'"));
    EXPECT_TRUE(chrome.waitUntil("new Promise(r => setTimeout(() => r(true), 300))"));
    EXPECT_EQ(chrome.evaluate(text("setlist-name")), "");
    EXPECT_TRUE(chrome.pageErrors().empty()) << chrome.pageErrors().front();
}
