/*
 * Drives HostedCompanionManager through the life of a session against a fake relay: create,
 * connect, feed, lose and regain the socket, end, and restore from saved settings. Each test
 * writes the relay's addresses to a temporary ini file, gives the manager its own QSettings on
 * that file, and checks the outcome through the manager's state, the relay's records, the settings
 * and the log. Network traffic is real, so its results are awaited with waitFor, while the tests
 * of ping and reconnect delays use a ManualScheduler that moves only when advanced.
 */
#include "app/companion/HostedCompanionManager.h"
#include "platform/core/Log.h"
#include "tests/app/companion/FakeRelay.h"
#include "tests/support/TestSupport.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace vellor;
using namespace vellor::test;
using State = HostedCompanionManager::ConnectionState;

namespace {

// Owns the directory that holds the ini file and deletes it on destruction, so an instance has to
// be declared before the managers that use its file.
struct Settings {
    QTemporaryDir dir;
    QString file() const { return dir.path() + QStringLiteral("/settings.ini"); }
    // The caller owns the returned object. QSettings objects on the same file within one process
    // see each other's changes at once, so a test can read what a live manager has just stored.
    std::unique_ptr<QSettings> open() const { return std::make_unique<QSettings>(file(), QSettings::IniFormat); }
    // An invalid QVariant leaves its key out of the file, which is not the same as storing an
    // empty value: {} writes no code, "" writes an empty one.
    void write(const QString& base, const QString& ws, const QVariant& code = {}, const QVariant& active = {}) const {
        auto s = open();
        s->setValue(HostedCompanionManager::kBaseURLKey, base);
        s->setValue(HostedCompanionManager::kWebSocketURLKey, ws);
        if (code.isValid()) s->setValue(HostedCompanionManager::kSavedCodeKey, code);
        if (active.isValid()) s->setValue(HostedCompanionManager::kSavedActiveKey, active);
    }
    // A missing key gives an invalid QVariant whose toBool() is also false, so a false result does
    // not tell "stored as false" from "not stored".
    QVariant saved(const char* key) const { return open()->value(key); }
};

// Returns what the callback delivered, or an empty optional if it has not run within 30 seconds.
std::optional<Status> startAndWait(HostedCompanionManager& m) {
    std::optional<Status> outcome;
    m.startSession([&](const Status& s) { outcome = s; });
    waitFor([&] { return outcome.has_value(); }, std::chrono::seconds(30));
    return outcome;
}

// Collects top-level keys only, so a nested object counts as one. The tests use the number of keys
// to see which optional fields were sent.
std::vector<std::string> keys(const QString& text) {
    std::vector<std::string> out;
    const auto j = json::parse(text.toStdString());
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
}

} // namespace

TEST(HostedCompanion, NothingSavedMeansNoRequest) {
    FakeRelay relay;
    struct Case {
        QVariant code, active;
    };
    // In turn: nothing stored, an active flag with an empty code, and a code whose session is
    // inactive. A restore needs both a non-empty code and a true flag.
    const Case cases[] = {{{}, {}}, {"", true}, {"123456", false}};
    for (const auto& c : cases) {
        Settings settings;
        settings.write(relay.baseUrl(), relay.wsUrl(), c.code, c.active);
        HostedCompanionManager manager(settings.open());
        // A request that must not happen cannot be waited for, so this gives a mistaken one time
        // to reach the relay before the list is checked after the loop.
        pumpEvents(std::chrono::milliseconds(50));
        EXPECT_FALSE(manager.isActive());
        EXPECT_EQ(manager.connectionState(), State::Disconnected);
    }
    EXPECT_TRUE(relay.httpRequests.isEmpty()) << relay.httpRequests.join(", ").toStdString();
}

TEST(HostedCompanion, SessionCreatedConnectedAndFed) {
    FakeRelay relay;
    Settings settings;
    // The extra slash has to be absorbed when the path is joined: the log line expected below has
    // a single slash before "ws".
    settings.write(relay.baseUrl(), relay.wsUrl() + "/");
    ManualScheduler clock;
    HostedCompanionManager manager(settings.open(), clock);
    LogCapture logs;

    // Nothing is sent before a session exists.
    manager.sendBeat(1, 1, QString());
    ASSERT_TRUE(startAndWait(manager)->ok());
    EXPECT_TRUE(manager.isActive());
    EXPECT_EQ(manager.shareCode(), "482913");
    EXPECT_EQ(manager.shareURL(), relay.baseUrl() + "/companion/482913");
    EXPECT_EQ(settings.saved(HostedCompanionManager::kSavedCodeKey), "482913");
    EXPECT_EQ(settings.saved(HostedCompanionManager::kSavedActiveKey).toBool(), true);
    EXPECT_TRUE(logs.hasLine("[HostedCompanion] Session created: 482913"));
    EXPECT_TRUE(logs.hasLine("[HostedCompanion] Connecting to relay: " + relay.wsUrl().toStdString() + "/ws/leader/482913"));

    // Connected only once the relay socket is open.
    ASSERT_TRUE(waitFor([&] { return manager.connectionState() == State::Connected; }));
    EXPECT_EQ(relay.leaderPaths, QStringList{"/ws/leader/482913"});
    EXPECT_EQ(relay.httpRequests, QStringList{"POST /api/session/create"});

    companion::SongChange song;
    song.title = QStringLiteral("Señorita");
    manager.sendSongChange(song);
    song.nextTitle = QStringLiteral("Next");
    song.nextBpm = 100;
    manager.sendSongChange(song);
    manager.sendBeat(3, 1, QStringLiteral("Verse"));
    manager.sendProgress(0.5, 12, true, false);
    manager.sendSetlist(companion::Message::array(), 0, QStringLiteral("Gig"));
    // JSON has no NaN, so the message is discarded whole instead of going out with a broken
    // number.
    manager.send(companion::progressMessage(std::numeric_limits<double>::quiet_NaN(), 0, true, false)); // dropped
    // Six sends follow the connection and five may arrive. The wait ends as soon as the fifth is
    // in, so the extra pumping and second check are there to catch a late sixth. The beat sent
    // before the session would also show up here, as the first entry.
    ASSERT_TRUE(waitFor([&] { return relay.received.size() == 5; }));
    pumpEvents(std::chrono::milliseconds(50));
    ASSERT_EQ(relay.received.size(), 5);
    // Unset next-song fields are left out of the message: 10 keys without them, 12 once nextTitle
    // and nextBpm are set.
    EXPECT_EQ(keys(relay.received[0]).size(), 10u);
    EXPECT_EQ(keys(relay.received[1]).size(), 12u);
    EXPECT_TRUE(relay.received[0].contains(QStringLiteral("\"title\":\"Señorita\"")));
    // Comparing the whole text also fixes the order of the keys, not just their values.
    EXPECT_EQ(relay.received[2], R"({"type":"beat","bar":3,"beat":1,"section":"Verse"})");
    EXPECT_TRUE(relay.received[3].startsWith(R"({"type":"progress")"));
    EXPECT_EQ(relay.received[4], R"({"type":"setlist","entries":[],"currentIndex":0,"name":"Gig"})");

    // What the relay tells the leader.
    relay.sendToLeaders(R"({"type":"band_count","count":3})");
    ASSERT_TRUE(waitFor([&] { return manager.connectedBandmates() == 3; }));
    EXPECT_TRUE(logs.hasLine("[HostedCompanion] Band count: 3"));
    relay.sendToLeaders(R"({"type":"band_count","count":"4"})");
    relay.sendToLeaders(R"({"type":"band_count"})");
    relay.sendToLeaders(R"({"type":"companion_join"})");
    relay.sendToLeaders(R"(not json)");
    // 600 opening and 600 closing brackets are well-formed JSON, so depth is the only ground for
    // refusal, and 1200 characters stay far below the size limit.
    relay.sendToLeaders(QString(600, u'[') + QString(600, u']'));
    relay.sendBinaryToLeaders(R"({"type":"band_count","count":7})");
    // Messages on one socket arrive in order, so once this count shows, everything sent before it
    // has been handled. The log then holds two counts, 3 and 5; the string "4", the missing count
    // and the binary 7 left no trace.
    relay.sendToLeaders(R"({"type":"band_count","count":5})");
    ASSERT_TRUE(waitFor([&] { return manager.connectedBandmates() == 5; }));
    EXPECT_TRUE(logs.hasLine("[HostedCompanion] A bandmate connected"));
    EXPECT_EQ(logs.count("Band count:"), 2);
    // Refused, said once by what it is; the socket stays.
    EXPECT_EQ(logs.count("[HostedCompanion] ⚠️ Refused a relay message: nested more than 512 levels deep"), 1);

    // Pings are answered: the socket stays. (The next ping comes only once
    // the relay's answer is in, however long the loopback takes.)
    auto* leader = manager.findChild<QWebSocket*>();
    // Found through Qt's object tree, so the manager has to keep its socket as a child, directly
    // or further down.
    ASSERT_TRUE(leader);
    bool answered = false;
    QObject::connect(leader, &QWebSocket::pong, [&] { answered = true; });
    clock.advance(HostedCompanionManager::kPingInterval);
    ASSERT_TRUE(waitFor([&] { return answered; }));
    clock.advance(HostedCompanionManager::kPingInterval);
    EXPECT_EQ(manager.connectionState(), State::Connected);
    // Still one connection in the relay's list, so the socket was never replaced behind a state
    // that merely reads Connected.
    EXPECT_EQ(relay.leaderPaths.size(), 1);

    // The manager's own state and the settings change within this call and are checked without
    // waiting; only the closing of the socket at the relay takes event processing.
    manager.endSession();
    EXPECT_FALSE(manager.isActive());
    EXPECT_EQ(manager.shareCode(), "");
    EXPECT_EQ(manager.connectedBandmates(), 0);
    EXPECT_EQ(manager.connectionState(), State::Disconnected);
    EXPECT_FALSE(settings.open()->contains(HostedCompanionManager::kSavedCodeKey));
    EXPECT_EQ(settings.saved(HostedCompanionManager::kSavedActiveKey).toBool(), false);
    EXPECT_TRUE(waitFor([&] { return relay.openLeaders() == 0; }));
    manager.sendBeat(0, 0, QString());
    // A reconnect timer left running would fire during this minute, and the pumping after it would
    // let the new socket reach the relay.
    clock.advance(std::chrono::minutes(1));
    pumpEvents(std::chrono::milliseconds(100));
    EXPECT_EQ(relay.leaderPaths.size(), 1); // no reconnect after the end
    EXPECT_EQ(relay.received.size(), 5);
}

TEST(HostedCompanion, LostSocketReconnectsAfterFiveSeconds) {
    FakeRelay relay;
    Settings settings;
    settings.write(relay.baseUrl(), relay.wsUrl());
    ManualScheduler clock;
    HostedCompanionManager manager(settings.open(), clock);
    LogCapture logs;
    ASSERT_TRUE(startAndWait(manager)->ok());
    ASSERT_TRUE(waitFor([&] { return manager.connectionState() == State::Connected; }));

    relay.dropLeaders();
    ASSERT_TRUE(waitFor([&] { return manager.connectionState() == State::Disconnected; }));
    EXPECT_TRUE(logs.contains("[HostedCompanion] WS receive error: "));
    manager.sendBeat(0, 0, QString()); // dropped, not queued
    // Stops one second short of the delay to show that no attempt comes early; the next advance
    // supplies exactly the missing second.
    clock.advance(HostedCompanionManager::kReconnectDelay - std::chrono::seconds(1));
    pumpEvents(std::chrono::milliseconds(100));
    EXPECT_EQ(relay.leaderPaths.size(), 1);
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return manager.connectionState() == State::Connected; }));
    // The extra parentheses are required: the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ(relay.leaderPaths, (QStringList{"/ws/leader/482913", "/ws/leader/482913"}));
    manager.sendBeat(2, 0, QString());
    // Exactly one message, carrying bar 2, shows that the beat sent while disconnected was not
    // delivered late.
    ASSERT_TRUE(waitFor([&] { return relay.received.size() == 1; }));
    EXPECT_TRUE(relay.received[0].contains("\"bar\":2"));

    // A message over the limit closes the socket: refused, said once by what
    // it is, not as the relay's doing; the socket reconnects as after any loss.
    logs.clear();
    // Each 'x' is one byte in UTF-8, so this is a single byte over the limit.
    relay.sendToLeaders(QString(HostedCompanionManager::kMaxMessageBytes + 1, u'x'));
    ASSERT_TRUE(waitFor([&] { return manager.connectionState() == State::Disconnected; }));
    EXPECT_EQ(logs.count("[HostedCompanion] ⚠️ Refused a relay message: larger than the 64 KB allowed"), 1);
    // Meaningful only because the log was cleared, as the dropped connection earlier wrote this
    // same text.
    EXPECT_FALSE(logs.contains("WS receive error"));
    clock.advance(HostedCompanionManager::kReconnectDelay);
    ASSERT_TRUE(waitFor([&] { return manager.connectionState() == State::Connected; }));

    // A relay that accepts the connection but never answers counts as lost at the next ping.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    Settings silentSettings;
    // Sessions are still created at the working relay; only the socket goes to the silent server.
    // TCP connects there but the WebSocket handshake gets no reply, which holds the state at
    // Connecting.
    silentSettings.write(relay.baseUrl(), QStringLiteral("ws://127.0.0.1:%1").arg(silent.serverPort()));
    HostedCompanionManager stuck(silentSettings.open(), clock);
    ASSERT_TRUE(startAndWait(stuck)->ok());
    ASSERT_TRUE(waitFor([&] { return silent.hasPendingConnections(); }));
    EXPECT_EQ(stuck.connectionState(), State::Connecting);
    clock.advance(HostedCompanionManager::kPingInterval);
    EXPECT_EQ(stuck.connectionState(), State::Disconnected);
    EXPECT_TRUE(logs.contains("[HostedCompanion] Ping failed: "));
}

TEST(HostedCompanion, FailedStartsReportAndSaveNothing) {
    FakeRelay relay;
    const QString noRelay = QStringLiteral("http://127.0.0.1:%1").arg(freePorts());
    struct Case {
        const char* what;
        QString base;
        // Left empty in the cases whose base address does not lead to the fake relay.
        std::function<QByteArray()> answer;
        QString error; // empty: any network reason
    };
    // created() takes raw JSON for the code: "123456" becomes a number, and "\"\"" an empty
    // string. Both are refused although the reply itself parses.
    const Case cases[] = {
        {"no relay configured", "", {}, "Invalid server URL"},
        {"not a URL", "::nonsense", {}, "Invalid server URL"},
        {"plain HTTP to another machine", "http://relay.example", {}, "Invalid server URL"},
        {"error status", relay.baseUrl(), [] { return FakeHttpServer::response(500, "text/plain", "boom"); },
         "Failed to create session"},
        {"code is a number", relay.baseUrl(), [] { return FakeRelay::created("123456"); }, "Invalid server response"},
        {"code is empty", relay.baseUrl(), [] { return FakeRelay::created("\"\""); }, "Invalid server response"},
        {"not JSON", relay.baseUrl(), [] { return FakeHttpServer::response(200, "text/html", "<html>"); },
         "Invalid server response"},
        {"relay unreachable", noRelay, {}, ""},
    };
    for (const auto& c : cases) {
        relay.createAnswer = c.answer;
        Settings settings;
        settings.write(c.base, relay.wsUrl());
        HostedCompanionManager manager(settings.open());
        const auto outcome = startAndWait(manager);
        ASSERT_TRUE(outcome) << c.what;
        ASSERT_FALSE(outcome->ok()) << c.what;
        if (!c.error.isEmpty()) EXPECT_EQ(outcome->error(), c.error) << c.what;
        else EXPECT_FALSE(outcome->error().isEmpty()) << c.what;
        EXPECT_FALSE(manager.isActive()) << c.what;
        EXPECT_EQ(manager.connectionState(), State::Disconnected) << c.what;
        EXPECT_FALSE(settings.open()->contains(HostedCompanionManager::kSavedCodeKey)) << c.what;
    }
    EXPECT_EQ(relay.openLeaders(), 0);
}

TEST(HostedCompanion, SavedSessionsAreRestoredOrReplaced) {
    FakeRelay relay;
    // Only this code is known to the relay. A replacement session gets 482913, so the share code
    // afterwards tells a restored session from a new one.
    relay.liveCodes.insert("111111");
    const QString down = QStringLiteral("http://127.0.0.1:%1").arg(freePorts());
    struct Case {
        const char* what;
        QString base;
        QString savedCode;
        bool active;
        QString code;    // share code afterwards
        const char* line; // log line
    };
    const Case cases[] = {
        {"live session", relay.baseUrl(), "111111", true, "111111", "[HostedCompanion] ✅ Restored session: 111111"},
        {"expired session", relay.baseUrl(), "999999", true, "482913",
         "[HostedCompanion] Session 999999 expired — creating new session"},
        {"relay down", down, "111111", false, "111111", "[HostedCompanion] Restore failed: "},
    };
    for (const auto& c : cases) {
        Settings settings;
        settings.write(c.base, relay.wsUrl(), c.savedCode, true);
        // Has to exist before the manager, whose constructor already logs the saved session it
        // found.
        LogCapture logs;
        HostedCompanionManager manager(settings.open());
        EXPECT_TRUE(logs.hasLine("[HostedCompanion] Found saved session: " + c.savedCode.toStdString() +
                                 " — will attempt reconnect"))
            << c.what;
        // Waiting for the log line comes first because isActive() may be false before the restore
        // has finished, which would satisfy the relay-down case too early.
        EXPECT_TRUE(waitFor([&] { return logs.contains(c.line); }, std::chrono::seconds(30))) << c.what;
        EXPECT_TRUE(waitFor([&] { return manager.isActive() == c.active; })) << c.what;
        EXPECT_EQ(manager.shareCode(), c.code) << c.what;
        if (c.active) {
            EXPECT_TRUE(waitFor([&] { return manager.connectionState() == State::Connected; })) << c.what;
            EXPECT_EQ(settings.saved(HostedCompanionManager::kSavedCodeKey), c.code) << c.what;
        } else {
            EXPECT_EQ(manager.connectionState(), State::Disconnected) << c.what;
            // After a failed restore shareCode() still returns 111111, but the stored code is
            // gone, so a later manager on this file has nothing to restore.
            EXPECT_FALSE(settings.open()->contains(HostedCompanionManager::kSavedCodeKey)) << c.what;
            EXPECT_EQ(settings.saved(HostedCompanionManager::kSavedActiveKey).toBool(), false) << c.what;
        }
    }
    EXPECT_TRUE(relay.httpRequests.contains("GET /api/session/111111"));
    EXPECT_TRUE(relay.httpRequests.contains("GET /api/session/999999"));
}

TEST(HostedCompanion, ShareCodeIsPercentEncodedInPaths) {
    FakeRelay relay;
    // The space, slashes and question mark would each change the meaning of a path if sent as they
    // are. Encoded they become %20, %2F and %3F while the dots stay, so the code remains one path
    // segment; shareCode() keeps the plain form.
    relay.createAnswer = [] { return FakeRelay::created(R"("a b/../x?y")"); };
    Settings settings;
    settings.write(relay.baseUrl(), relay.wsUrl());
    HostedCompanionManager manager(settings.open());
    ASSERT_TRUE(startAndWait(manager)->ok());
    EXPECT_EQ(manager.shareCode(), "a b/../x?y");
    EXPECT_EQ(manager.shareURL(), relay.baseUrl() + "/companion/a%20b%2F..%2Fx%3Fy");
    ASSERT_TRUE(waitFor([&] { return !relay.leaderPaths.isEmpty(); }));
    EXPECT_EQ(relay.leaderPaths.front(), "/ws/leader/a%20b%2F..%2Fx%3Fy");

    // Restoring it asks for the same encoded path.
    relay.liveCodes.insert("a%20b%2F..%2Fx%3Fy");
    // Reads the code and active flag the first manager stored in the same file, so the plain code
    // has to survive saving and be encoded afresh for the request.
    HostedCompanionManager again(settings.open());
    EXPECT_TRUE(waitFor([&] { return again.isActive(); }));
    EXPECT_TRUE(relay.httpRequests.contains("GET /api/session/a%20b%2F..%2Fx%3Fy"));
}
