#include "tests/app/companion/CompanionTestSupport.h"
#include "tests/app/companion/FakeRelay.h"
#include "tests/app/state/AppStateRig.h"

using namespace vellor;
using namespace vellor::test;

namespace {

using Types = std::vector<std::string>;

std::vector<std::string> keysOf(const json::Json& m) {
    std::vector<std::string> out;
    for (auto it = m.begin(); it != m.end(); ++it) out.push_back(it.key());
    std::sort(out.begin(), out.end());
    return out;
}

const std::vector<std::string> kSongKeys{"artist",    "beatsPerBar", "bpm",      "duration", "index", "lyrics",
                                         "nextBpm",   "nextTitle",   "notes",    "shownBpm", "title", "type"};

SetlistEntry clickOnly() {
    SetlistEntry e = SetlistEntry::dummy("Click", "Us", 120, TimeSignature::common, false, std::nullopt,
                                         {{"Intro", 1, 4, 1}, {"Verse", 5, 12, 1}}, "count it");
    e.timeSignature.reset();
    return e;
}

} // namespace

class Companions : public AppStateRig {
protected:
    void SetUp() override {
        Song s = writeSong({"alpha", 120, 4, 6});
        s.structure = {{"Verse", 1, 1, 1}, {"Chorus", 2, 99, 1}};
        writeFile(file("alpha", "song.json"), json::toBytes(json::pretty(s.toJson())));
    }
    PerformanceSetlist setlist() {
        SetlistEntry a("alpha", "Song alpha", "Band", 120, 6.0, "");
        return PerformanceSetlist("Friday", {a, clickOnly()});
    }
};

TEST_F(Companions, APhoneSeesSongsSetlistAndBeatsInOrder) {
    start();
    app->startCompanionServer();
    auto phone1 = phone();
    ASSERT_TRUE(phone1->waitForMessages(1));
    EXPECT_EQ(phone1->received[0], companion::noSetlistMessage()); // nothing live yet
    phone1->received.clear();
    const auto list = setlist();
    app->enterLiveMode(list);
    ASSERT_EQ(app->makeEntryCurrent(0), EntryLoad::song); // as the live screen does when it comes
    app->setCountInBars(0);
    app->play();
    seconds(1.2); // beats at 0, 0.5 s and 1.0 s of the song: the first downbeat too
    app->stop();
    ASSERT_TRUE(phone1->waitForMessages(11));
    EXPECT_EQ(phone1->types(), (Types{"setlist", "song_change", "setlist", "progress", "beat", "progress", "beat",
                                      "progress", "beat", "progress", "progress"}));
    EXPECT_EQ(phone1->received[0]["name"], "Friday"); // live mode begins
    const auto& song = phone1->received[1];
    EXPECT_EQ(keysOf(song), kSongKeys);
    EXPECT_EQ(song["nextTitle"], "Click");
    EXPECT_EQ(song["nextBpm"], 120.0);
    const auto& sl = phone1->received[2];
    EXPECT_EQ(sl["name"], "Friday");
    EXPECT_EQ(sl["currentIndex"], 0);
    EXPECT_EQ(sl["entries"][1]["isDummy"], true);
    // Where the new song stands: stopped at its top.
    EXPECT_EQ(phone1->received[3]["playing"], false);
    EXPECT_EQ(phone1->received[3]["elapsed"], 0.0);
    EXPECT_EQ(phone1->received[4]["bar"], 0);
    EXPECT_EQ(phone1->received[4]["beat"], 0);
    EXPECT_EQ(phone1->received[4]["section"], "Verse");
    EXPECT_EQ(phone1->received[5]["playing"], true);
    EXPECT_EQ(phone1->received[6]["beat"], 1);
    EXPECT_EQ(phone1->received[8]["beat"], 2);
    EXPECT_EQ(phone1->received[9]["elapsed"], 1.0);
    // The stop is told at once, without a beat: nothing plays, and where the
    // next start begins.
    EXPECT_EQ(phone1->received[10]["playing"], false);
    EXPECT_EQ(phone1->received[10]["paused"], false);
    EXPECT_EQ(phone1->received[10]["elapsed"], 0.0);

    // The click-only entry: its own song_change, then one beat a beat.
    app->setActiveSetlistEntryIndex(1);
    app->loadDummyEntry(list.entries[1]);
    app->setCountInBars(0);
    app->play();
    seconds(1.2);
    app->stop();
    ASSERT_TRUE(phone1->waitForMessages(21));
    const Types all = phone1->types();
    EXPECT_EQ(Types(all.begin() + 11, all.end()), (Types{"song_change", "setlist", "progress", "beat", "progress", "beat",
                                                         "progress", "beat", "progress", "progress"}));
    const auto& dummy = phone1->received[11];
    EXPECT_EQ(dummy["lyrics"], "[00:00.00][Intro] — Bars 1-4\n[00:08.00][Verse] — Bars 5-12");
    EXPECT_EQ(dummy["index"], 1);
    EXPECT_EQ(dummy["nextTitle"], "");
    EXPECT_EQ(phone1->received[12]["currentIndex"], 1);
    EXPECT_EQ(phone1->received[14]["section"], "Intro");
    EXPECT_EQ(phone1->received[15]["progress"], 0.0);

    // A phone joining now learns the entry, the setlist and where the
    // transport stands, and only it does.
    const std::size_t before = phone1->received.size();
    auto phone2 = phone();
    ASSERT_TRUE(phone2->waitForMessages(3));
    EXPECT_EQ(phone2->types(), (Types{"song_change", "setlist", "progress"}));
    EXPECT_EQ(phone2->received[0]["title"], "Click");
    EXPECT_EQ(phone2->received[0].size(), 11u);
    EXPECT_EQ(app->companionConnectedCount(), 2);
    app->broadcastSetlistToCompanions(); // a marker: phone 1's next message is this one
    ASSERT_TRUE(phone1->waitForMessages(before + 1));
    EXPECT_EQ(phone1->types().at(before), "setlist");

    // The set ends: every phone hears that none is live.
    app->exitLiveMode();
    ASSERT_TRUE(waitFor([&] { return phone2->received.back() == companion::noSetlistMessage(); }, kNetWait));

    phone2->close();
    EXPECT_TRUE(waitFor([&] { return app->companionConnectedCount() == 1; }, kNetWait));
}

// A phone is told whether a set is live whenever it connects: a page kept
// open since an earlier set (or an earlier run of the application) must not
// go on showing that set.
TEST_F(Companions, ANewPhoneHearsThatNoSetIsLive) {
    start();
    app->startCompanionServer();
    auto empty = phone(); // nothing current
    ASSERT_TRUE(empty->waitForMessages(1));
    select("alpha"); // a marker: the next message
    ASSERT_TRUE(empty->waitForMessages(2));
    const Types heard = empty->types();
    EXPECT_EQ(Types(heard.begin(), heard.begin() + 2), (Types{"setlist", "song_change"}));
    EXPECT_EQ(empty->received[0], companion::noSetlistMessage());
    EXPECT_EQ(empty->received[1]["nextTitle"], "");

    auto withSong = phone(); // a song selected, no set
    ASSERT_TRUE(withSong->waitForMessages(3));
    EXPECT_EQ(withSong->types(), (Types{"song_change", "setlist", "progress"}));
    EXPECT_EQ(withSong->received[1], companion::noSetlistMessage());
}

TEST_F(Companions, TheRelayGetsEveryMessageWithoutALocalServer) {
    FakeRelay fake;
    {
        QSettings s(scratch.filePath("relay.ini"), QSettings::IniFormat);
        s.setValue(HostedCompanionManager::kBaseURLKey, fake.baseUrl());
        s.setValue(HostedCompanionManager::kWebSocketURLKey, fake.wsUrl());
    }
    start();
    bool started = false;
    relay->startSession([&](const Status& s) { started = s.ok(); });
    ASSERT_TRUE(waitFor([&] { return started && fake.openLeaders() == 1; }, kNetWait));
    ASSERT_TRUE(waitFor([&] { return relay->connectionState() == HostedCompanionManager::ConnectionState::Connected; },
                        kNetWait));

    app->enterLiveMode(setlist());
    ASSERT_EQ(app->makeEntryCurrent(0), EntryLoad::song); // as the live screen does when it comes
    app->setCountInBars(0);
    app->play();
    seconds(0.3);
    app->setActiveSetlistEntryIndex(1);
    app->loadDummyEntry(setlist().entries[1]);
    ASSERT_TRUE(waitFor([&] { return fake.received.size() >= 11; }, kNetWait));
    Types types;
    std::vector<json::Json> got;
    for (const QString& t : fake.received) {
        got.push_back(json::parse(t.toUtf8()));
        types.push_back(got.back()["type"]);
    }
    EXPECT_EQ(Types(types.begin(), types.begin() + 11),
              (Types{"setlist", "setlist", "song_change", "setlist", "progress", "beat", "progress", "progress",
                     "song_change", "setlist", "progress"}));
    EXPECT_EQ(got[0], companion::noSetlistMessage()); // the session opens: no set is live yet
    EXPECT_EQ(got[1]["name"], "Friday");
    EXPECT_EQ(got[2]["lyrics"], "");
    EXPECT_EQ(got[2]["structure"], json::Json::array());
    EXPECT_EQ(got[2]["nextTitle"], "Click");
    EXPECT_EQ(got[7]["playing"], false); // the stop before the entry changes
    EXPECT_EQ(got[8]["structure"].size(), 2u);
    EXPECT_FALSE(got[8].contains("nextTitle")); // the last entry
}

TEST_F(Companions, TheServerStartsOnceAndStopsForGood) {
    start();
    app->startCompanionServer();
    CompanionServer* server = app->companionServer();
    ASSERT_TRUE(server && server->isRunning());
    const QByteArray page = rawHttp(server->httpPort(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(page.contains(QStringLiteral("const port = '%1';").arg(server->wsPort()).toUtf8()));

    app->startCompanionServer(); // already listening: nothing binds again
    EXPECT_EQ(app->companionServer(), server);
    EXPECT_TRUE(server->isRunning());
    EXPECT_FALSE(logs.contains("Failed to create"));

    auto p = phone();
    app->stopCompanionServer();
    EXPECT_FALSE(app->companionServer());
    EXPECT_EQ(app->companionConnectedCount(), 0);
    EXPECT_FALSE(app->companionAutoStart());
    EXPECT_FALSE(QSettings(settingsFile(), QSettings::IniFormat).value("companionAutoStart").toBool());
    EXPECT_TRUE(logs.hasLine("[Companion] Stopped"));
}

TEST_F(Companions, AMissingPageIsReportedAndReplaced) {
    QTemporaryDir empty;
    writeFile(empty.filePath("notes.html.txt"), "x");
    writeFile(empty.filePath("companion-old.css"), "x");
    auto o = options();
    o.companionPageDir = empty.path();
    start(o);
    app->startCompanionServer();
    EXPECT_TRUE(logs.hasLine("[Companion] ❌ HTML not found. HTML-related files in bundle: [\"companion-old.css\"]"));
    EXPECT_TRUE(logs.hasLine("[Companion] Bundle path: " + empty.path().toStdString()));
    const QByteArray page = rawHttp(app->companionServer()->httpPort(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(page.contains("companion.html not found in bundle"));
    EXPECT_TRUE(QSettings(settingsFile(), QSettings::IniFormat).value("companionAutoStart").toBool());
}

// A session restored at start-up: once its socket is open the relay hears the
// song already on screen, and the setlist, without waiting for a change.
TEST_F(Companions, ARestoredSessionIsToldTheCurrentSong) {
    FakeRelay fake;
    fake.liveCodes.insert("222222");
    {
        QSettings s(scratch.filePath("relay.ini"), QSettings::IniFormat);
        s.setValue(HostedCompanionManager::kBaseURLKey, fake.baseUrl());
        s.setValue(HostedCompanionManager::kWebSocketURLKey, fake.wsUrl());
        s.setValue(HostedCompanionManager::kSavedCodeKey, "222222");
        s.setValue(HostedCompanionManager::kSavedActiveKey, true);
    }
    start();
    app->enterLiveMode(setlist());
    select("alpha"); // before the session is back: nothing reaches the relay yet
    ASSERT_TRUE(waitFor([&] { return fake.openLeaders() == 1; }, kNetWait));
    ASSERT_TRUE(waitFor([&] { return fake.received.size() >= 2; }, kNetWait));
    const auto song = json::parse(fake.received[0].toUtf8());
    EXPECT_EQ(song["type"], "song_change");
    EXPECT_EQ(song["title"], "Song alpha");
    EXPECT_EQ(json::parse(fake.received[1].toUtf8())["type"], "setlist");
}
