// The companion part on its own: a real server on 127.0.0.1 with a phone, a
// stand-in relay, the current item from a library part and the setlist from
// a live-mode part.
#include "app/state/CompanionBridge.h"
#include "engine/Songs/SongManager.h"
#include "tests/app/state/AppStateRig.h"

#include <QSettings>

using namespace vellor;
using namespace vellor::test;

class Bridge : public AppStateRig {
protected:
    void SetUp() override {
        Song s = writeSong({"alpha"});
        s.structure = {{"Verse", 1, 1, 1}, {"Chorus", 2, 99, 1}};
        writeFile(file("alpha", "song.json"), json::toBytes(json::pretty(s.toJson())));
        writeFile(file("alpha", "lyrics.txt"), "la la");
        manager = std::make_unique<SongManager>(songsDir());
        ASSERT_TRUE(manager->loadLibrary().ok());
        library = std::make_unique<LibraryState>(*manager);
        library->showLoadedSongs();
        settings = std::make_unique<QSettings>(settingsFile(), QSettings::IniFormat);
        relayClient = std::make_unique<HostedCompanionManager>(
            std::make_unique<QSettings>(scratch.filePath("relay.ini"), QSettings::IniFormat), clock);
    }
    std::unique_ptr<CompanionBridge> bridge() {
        return std::make_unique<CompanionBridge>(
            CompanionBridge::Options{relayClient.get(), settings.get(), freePorts(2), {}, QStringLiteral(":/none"), {},
                                     [] { return CompanionBridge::Position{.bar = 1, .time = 2.0, .progress = 0.5}; }},
            *library, live);
    }

    std::unique_ptr<SongManager> manager;
    std::unique_ptr<LibraryState> library;
    LiveSetState live;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<HostedCompanionManager> relayClient;
};

TEST_F(Bridge, APhoneGetsTheCurrentItemThenFollowsTheTransport) {
    auto b = bridge();
    EXPECT_FALSE(b->autoStart());
    b->start();
    EXPECT_TRUE(b->autoStart());
    EXPECT_TRUE(settings->value(CompanionBridge::kAutoStartKey).toBool());
    ASSERT_TRUE(b->server() && b->server()->isRunning());

    library->setSelectedSong(*library->find("alpha"));
    live.enter(PerformanceSetlist("Friday", {SetlistEntry("alpha", "Song alpha", "Band", 120, 4.0, "")}));
    Phone phone(b->server()->wsPort());
    ASSERT_TRUE(phone.waitOpen());
    ASSERT_TRUE(phone.waitForMessages(3));
    EXPECT_EQ(b->connectedCount(), 1);
    EXPECT_EQ(phone.types(), (std::vector<std::string>{"song_change", "setlist", "progress"}));
    EXPECT_EQ(phone.received[0]["lyrics"], "la la");
    // Where the transport stands: stopped, where the next start begins.
    EXPECT_EQ(phone.received[2]["elapsed"], 2.0);
    EXPECT_EQ(phone.received[2]["playing"], false);

    b->broadcastPosition({.bar = 1, .beat = 2, .time = 2.5, .progress = 0.625, .playing = true});
    ASSERT_TRUE(phone.waitForMessages(5));
    EXPECT_EQ(phone.received[3]["type"], "beat");
    EXPECT_EQ(phone.received[3]["section"], "Chorus");
    EXPECT_EQ(phone.received[4]["progress"], 0.625);

    // Nothing current: nothing to tell.
    library->setSelectedSong(std::nullopt);
    b->broadcastPosition({.bar = 3});
    b->stop();
    EXPECT_FALSE(b->server());
    EXPECT_EQ(b->connectedCount(), 0);
    EXPECT_FALSE(settings->value(CompanionBridge::kAutoStartKey).toBool());
    EXPECT_EQ(phone.received.size(), 5u);
    EXPECT_FALSE(bridge()->autoStart()); // the next start-up leaves it off
}
