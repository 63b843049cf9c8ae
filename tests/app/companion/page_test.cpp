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
    EXPECT_EQ(chrome.evaluate("[...document.querySelectorAll('#beat-dots .beat')].map(d => d.classList.contains('on') ? 'x' : '.').join('')"),
              "..x.");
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

    // A count-in shows as such, its bars counting down; the song's first
    // beat ends it.
    server->broadcast(companion::countInMessage(0, 2, 2));
    EXPECT_TRUE(chrome.waitUntil(text("bar-label") + " === 'COUNT-IN'"));
    EXPECT_EQ(chrome.evaluate(text("bar-number")), "2");
    server->broadcast(companion::countInMessage(1, 0, 2));
    EXPECT_TRUE(chrome.waitUntil(text("bar-number") + " === '1'"));
    server->broadcastBeat(0, 0, QString());
    EXPECT_TRUE(chrome.waitUntil(text("bar-label") + " === 'BAR'"));
    EXPECT_EQ(chrome.evaluate(text("bar-number")), "1");
    EXPECT_EQ(chrome.evaluate(text("conn-text")), "Live");
    EXPECT_TRUE(chrome.pageErrors().empty()) << chrome.pageErrors().front();
}

// A setlist entry that plays nothing is shown as the stage shows it, a stop
// brings the bar back to where the next start begins, and lyrics sent for a
// song read in the lyrics tab.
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
    server->broadcastBeat(0, 0, QString());
    server->broadcastProgress(0, 0, false, false);
    EXPECT_TRUE(chrome.waitUntil(text("bar-number") + " === '1' && " + text("elapsed") + " === '0:00'"));
    EXPECT_TRUE(chrome.waitUntil("document.getElementById('beat-dots').classList.contains('idle')"));
    EXPECT_EQ(chrome.evaluate(text("conn-text")), "Live");

    // The song's lyrics are the lyrics tab's; the leader's notes stay notes.
    ASSERT_TRUE(chrome.evaluate("document.querySelector('[data-tab=lyrics]').click()").is_null());
    EXPECT_TRUE(chrome.waitUntil("document.querySelectorAll('#lyrics .line').length === 3"));
    EXPECT_EQ(chrome.evaluate(text("lyrics-source")), "From the leader");
    EXPECT_EQ(chrome.evaluate(text("leader-notes")), "Capo 2. Drums drop out after the second chorus.");
    EXPECT_TRUE(chrome.pageErrors().empty()) << chrome.pageErrors().front();
}
