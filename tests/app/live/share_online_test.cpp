// The online card over a stand-in relay: a session's code in boxes, its QR
// code and address; each way a start can fail shows its reason and leaves no
// session; one request at a time; the companions told on success.
#include "tests/app/live/ShareSheetRig.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace vellor::live::test {
namespace {

using Types = std::vector<std::string>;

class OnlineCard : public ShareSheetRig {};

// Follows one session from switch-on to switch-off. The relay's answer arrives through the event
// loop, so the card is read only after settleUntil sees the session active.
TEST_F(OnlineCard, ASessionShowsItsCodeQrAndAddress) {
    // The inner quotes belong to the answer: the relay sends the code as a quoted string, and the
    // card shows it without them.
    relayServer.createAnswer = [] { return FakeRelay::created("\"K7Q2XZ\""); };
    useFakeRelay();
    start();
    showSheet();
    EXPECT_EQ(text("onlineState"), "Session Off");
    EXPECT_FALSE(shown("onlineActive"));
    EXPECT_FALSE(shown("onlineHeaderCount"));

    click("onlineSwitch");
    ASSERT_TRUE(settleUntil([&] { return relay->isActive(); }));
    EXPECT_EQ(relayServer.httpRequests, QStringList{"POST /api/session/create"});
    EXPECT_EQ(text("onlineState"), "Session Active");
    EXPECT_TRUE(find("onlineSwitch")->property("checked").toBool());
    EXPECT_EQ(codeBoxes(), (QStringList{"K", "7", "Q", "2", "X", "Z"}));
    const QString url = relayServer.baseUrl() + "/companion/K7Q2XZ";
    // The caption names only the host, while the address line below it carries the whole URL with
    // its path.
    EXPECT_EQ(text("codeCaption"), "Bandmates enter this at 127.0.0.1");
    EXPECT_EQ(text("onlineUrl"), url);
    EXPECT_TRUE(shown("onlineQr"));
    EXPECT_EQ(readQr("onlineQrCode"), QStringList{url});
    // A new session counts zero bandmates until the relay sends a band_count.
    EXPECT_EQ(text("onlineHeaderCount"), "0 online");
    // The session is remembered for the next start.
    EXPECT_EQ(relaySetting(HostedCompanionManager::kSavedCodeKey), "K7Q2XZ");
    EXPECT_EQ(relaySetting(HostedCompanionManager::kSavedActiveKey), "true");

    // Bandmates joining show in the header.
    ASSERT_TRUE(settleUntil([&] { return relayServer.openLeaders() == 1; }));
    // Sent only after the wait above has seen a leader socket open; with none connected the count
    // would reach nobody and the header would stay at 0.
    relayServer.sendToLeaders(R"({"type":"band_count","count":3})");
    ASSERT_TRUE(settleUntil([&] { return text("onlineHeaderCount") == "3 online"; }));

    // Off: the code, QR block and address go at once, and the session is forgotten.
    click("onlineSwitch");
    EXPECT_FALSE(relay->isActive());
    EXPECT_FALSE(shown("onlineActive"));
    EXPECT_EQ(text("onlineState"), "Session Off");
    EXPECT_EQ(relaySetting(HostedCompanionManager::kSavedActiveKey), "false");
    EXPECT_TRUE(relaySetting(HostedCompanionManager::kSavedCodeKey).isEmpty());
}

// Runs each failing start on freshly built state, then checks how long a shown reason lasts: it
// survives switching a session off and goes when a new start is made.
TEST_F(OnlineCard, AFailedStartShowsWhyAndLeavesNoSession) {
    struct Case {
        const char* name;
        // False leaves the settings without any relay address, so the start fails before an answer
        // is needed.
        bool relayNamed;
        std::function<QByteArray()> answer;
        QString reason;
    };
    const std::vector<Case> cases{
        {"500", true, [] { return FakeHttpServer::response(500, "text/plain", "down"); }, "Failed to create session"},
        {"no code", true, [] { return FakeHttpServer::response(200, "application/json", R"({"id":"K7"})"); },
         "Invalid server response"},
        {"no relay", false, nullptr, "Invalid server URL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The view goes first, then the application state, then the relay manager; start() and
        // showSheet() build them anew, so no reason or session carries over from the previous
        // case.
        view.reset();
        app.reset();
        relay.reset();
        // The settings outlive the objects. Without this the "no relay" case would find the
        // address the case before it stored.
        QFile::remove(scratch.filePath("relay.ini"));
        relayServer.createAnswer = c.answer;
        if (c.relayNamed) useFakeRelay();
        start();
        showSheet();
        click("onlineSwitch");
        ASSERT_TRUE(settleUntil([&] { return !text("hostedError").isEmpty(); }));
        EXPECT_EQ(text("hostedError"), c.reason);
        EXPECT_TRUE(shown("hostedError"));
        EXPECT_FALSE(relay->isActive());
        EXPECT_FALSE(shown("onlineActive"));
        EXPECT_EQ(text("onlineState"), "Session Off");
        EXPECT_FALSE(find("onlineSwitch")->property("checked").toBool());
        // A failed start must release the switch, or the user could not try again.
        EXPECT_TRUE(find("onlineSwitch")->isEnabled());
        // No code may be stored by a failure, since a stored one is what the next start remembers.
        EXPECT_TRUE(relaySetting(HostedCompanionManager::kSavedCodeKey).isEmpty());
        if (std::string(c.name) == "500") grabWhole(sheet, "shareContent", QStringLiteral("share_error.png"));
    }

    // A session started elsewhere and switched off here: the earlier reason stays.
    relayServer.createAnswer = nullptr;
    bool started = false;
    view.reset();
    app.reset();
    relay.reset();
    // This failure puts the reason on the card that the following steps watch.
    relayServer.createAnswer = [] { return FakeHttpServer::response(500, "text/plain", "down"); };
    useFakeRelay();
    start();
    showSheet();
    click("onlineSwitch");
    ASSERT_TRUE(settleUntil([&] { return !text("hostedError").isEmpty(); }));
    // With no answer set, the fake relay creates a session by its own default, so the next start
    // succeeds.
    relayServer.createAnswer = nullptr;
    // Called on the manager directly, past the card's switch, so the reason from the failed press
    // is not cleared.
    relay->startSession([&](const Status& s) { started = s.ok(); });
    ASSERT_TRUE(settleUntil([&] { return started && shown("onlineActive"); }));
    click("onlineSwitch");
    EXPECT_FALSE(relay->isActive());
    EXPECT_EQ(text("hostedError"), "Failed to create session");
    // The next switch-on clears it.
    click("onlineSwitch");
    ASSERT_TRUE(settleUntil([&] { return relay->isActive(); }));
    EXPECT_FALSE(shown("hostedError"));
}

// A relay that holds its answer until told.
class SlowRelay : public QTcpServer {
public:
    SlowRelay() {
        // Port 0 lets the system pick a free one; the test reads it back with serverPort().
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting sockets, so all are taken.
            while (QTcpSocket* s = nextPendingConnection()) {
                held << s;
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    const QByteArray bytes = s->readAll();
                    requests += int(bytes.count("POST /api/session/create"));
                });
            }
        });
    }
    void answer(const QByteArray& code) {
        for (QTcpSocket* s : held) {
            // The held requests all get the same code. disconnectFromHost() closes only after the
            // written bytes have gone out.
            s->write(FakeRelay::created('"' + code + '"'));
            s->disconnectFromHost();
        }
        held.clear();
    }
    // Plain pointers: the sockets are children of the server and are deleted with it.
    QList<QTcpSocket*> held;
    int requests = 0;
};

TEST_F(OnlineCard, OneStartAtATimeEvenAcrossSheets) {
    SlowRelay slow;
    {
        // The block ends before start(), so the destructor has written the file by the time it is
        // read.
        QSettings s(scratch.filePath("relay.ini"), QSettings::IniFormat);
        s.setValue(HostedCompanionManager::kBaseURLKey, QStringLiteral("http://127.0.0.1:%1").arg(slow.serverPort()));
        // Only the create request goes to the slow relay; the session's socket still connects to
        // the ordinary fake one.
        s.setValue(HostedCompanionManager::kWebSocketURLKey, relayServer.wsUrl());
    }
    start();
    showSheet();
    click("onlineSwitch");
    ASSERT_TRUE(settleUntil([&] { return slow.requests == 1; }));
    // Waiting: the switch stays off and cannot be pressed again.
    EXPECT_EQ(text("onlineState"), "Session Off");
    EXPECT_FALSE(find("onlineSwitch")->isEnabled());
    // Goes past the disabled switch, so the model itself must refuse a second start.
    share->setOnlineSwitch(true);
    // Closed and opened again while the relay thinks: still one request.
    showSheet();
    // The new sheet knows of the pending start, so that state cannot live in the closed one.
    EXPECT_FALSE(find("onlineSwitch")->isEnabled());
    share->setOnlineSwitch(true);
    // A request that must not come cannot be waited for; this gives a wrong one time to arrive.
    pumpEvents(std::chrono::milliseconds(300));
    EXPECT_EQ(slow.requests, 1);

    slow.answer("Q8");
    ASSERT_TRUE(settleUntil([&] { return relay->isActive(); }));
    // The boxes follow the code's length: two characters, two boxes.
    EXPECT_EQ(codeBoxes(), (QStringList{"Q", "8"}));
    EXPECT_TRUE(find("onlineSwitch")->isEnabled());
    EXPECT_EQ(slow.requests, 1);
}

TEST_F(OnlineCard, ANewSessionTellsTheCompanionsWhatIsCurrent) {
    writeSong({"alpha", 120, 4, 6});
    useFakeRelay();
    start();
    SetlistEntry song("alpha", "Song alpha", "Band", 120, 6.0, "");
    SetlistEntry clickOnly = SetlistEntry::dummy("Click", "Us", 100, TimeSignature::common, false, std::nullopt, {}, "");
    app->enterLiveMode(PerformanceSetlist("Friday", {song, clickOnly}));

    struct Case {
        const char* name;
        // Run inside the loop, so entries[1], the click-only entry, is looked up when its case
        // comes.
        std::function<void()> makeCurrent;
        Types expected;
    };
    // Expected types in sending order. A library song brings its change and progress between and
    // after two setlists; a click-only entry has no song, so one setlist is all.
    const std::vector<Case> cases{
        {"library song", [&] { select("alpha"); }, {"setlist", "song_change", "setlist", "progress"}},
        {"click-only entry", [&] { app->loadDummyEntry(app->activeSetlist()->entries[1]); }, {"setlist"}},
    };
    app->startCompanionServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.makeCurrent();
        auto phone1 = phone();
        ASSERT_TRUE(phone1->waitForMessages(3)); // what is current, the setlist, where the transport stands
        // Lets late joining messages arrive before the list is cleared, so that only what the new
        // session causes is compared.
        pumpEvents(std::chrono::milliseconds(200));
        phone1->received.clear();

        showSheet();
        click("onlineSwitch");
        ASSERT_TRUE(settleUntil([&] { return relay->isActive(); }));
        ASSERT_TRUE(phone1->waitForMessages(c.expected.size()));
        // The wait above ends at the expected number; this pause lets a surplus message show up
        // and fail the comparison.
        pumpEvents(std::chrono::milliseconds(200));
        EXPECT_EQ(phone1->types(), c.expected);
        click("onlineSwitch");
        phone1->close();
        // The next case's phone must be the only one, so the server has to notice this one leaving
        // first.
        ASSERT_TRUE(waitFor([&] { return app->companionConnectedCount() == 0; }, kNetWait));
    }
}

} // namespace
} // namespace vellor::live::test
