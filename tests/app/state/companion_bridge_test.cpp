// The companion part on its own: a real server on 127.0.0.1 with a phone, a
// stand-in relay, the current item from a library part and the setlist from
// a live-mode part.
#include "app/state/CompanionBridge.h"
#include "engine/Songs/SongManager.h"
#include "tests/app/companion/FakeRelay.h"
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

// However long the leader's notes and the lyrics, every phone stays
// connected as the set is stepped through (and back onto the longest), no
// message passes what a relay takes in one, and the texts arrive cut with a
// mark: each entry's in the setlist list to its share of the list's room,
// the current entry's notes and the song's lyrics in its song_change to what
// a page shows; ordinary notes arrive as written. The relay is told the
// same, and each text cut is logged once.
TEST_F(Bridge, LongNotesReachThePhonesCutAndNoPhoneIsClosed) {
    FakeRelay fake;
    {
        QSettings s(scratch.filePath("relay.ini"), QSettings::IniFormat);
        s.setValue(HostedCompanionManager::kBaseURLKey, fake.baseUrl());
        s.setValue(HostedCompanionManager::kWebSocketURLKey, fake.wsUrl());
    }
    relayClient = std::make_unique<HostedCompanionManager>(
        std::make_unique<QSettings>(scratch.filePath("relay.ini"), QSettings::IniFormat), clock);
    std::string lyrics;
    while (lyrics.size() < 100 * 1024) lyrics += "Über \"the\" hill 🎶 we go\n";
    writeFile(file("alpha", "lyrics.txt"), QByteArray::fromStdString(lyrics));
    auto b = bridge();
    b->start();
    relayClient->startSession();
    ASSERT_TRUE(waitFor([&] { return fake.openLeaders() == 1 && relayClient->connectionState() ==
                                                                    HostedCompanionManager::ConnectionState::Connected; },
                        kNetWait));
    Phone phone(b->server()->wsPort());
    ASSERT_TRUE(phone.waitOpen());
    ASSERT_TRUE(phone.waitForMessages(1));

    // 1.2 MB of one word, then entries of songs gone from the library with
    // 20 KB of notes each (of several lines, in several scripts), then
    // ordinary notes: forty entries, more than the list has room for at
    // the most each.
    const std::string huge(1200 * 1024, 'W');
    std::string long20;
    while (long20.size() < 20 * 1024) long20 += "Ü-bridge: \"watch\" 🎸 the cue\n";
    const std::string ordinary = "Capo 2 – \"watch\" the singer 🎤";
    std::vector<SetlistEntry> entries{SetlistEntry("alpha", "Song alpha", "Band", 120, 4.0, huge)};
    for (int i = 1; i <= 38; ++i)
        entries.emplace_back("gone" + std::to_string(i), "Gone " + std::to_string(i), "Band", 100, 3.0, long20);
    entries.emplace_back("alpha", "Song alpha", "Band", 120, 4.0, ordinary);
    const std::size_t share = companion::mostEntryNotesBytes(entries.size());
    ASSERT_LT(share, long20.size());
    live.enter(PerformanceSetlist("Marathon", entries));
    library->setSelectedSong(*library->find("alpha"));

    // One step: its messages, read before the next, as a set is played.
    std::size_t heard = phone.received.size();
    const auto step = [&](int index) {
        live.setActiveSetlistEntryIndex(index);
        const SetlistEntry& entry = entries[std::size_t(index)];
        // A song: its song_change, the setlist and where the transport
        // stands; an entry that plays nothing: the first two.
        const bool song = entry.songId == "alpha";
        if (song) b->broadcastSongChange();
        else b->broadcastEntryProblem(entry);
        EXPECT_TRUE(phone.waitForMessages(heard + (song ? 3 : 2))) << "entry " << index;
        const json::Json change = phone.received.at(heard);
        EXPECT_EQ(change["type"], "song_change");
        EXPECT_EQ(change["index"], index);
        const json::Json setlist = phone.received.at(heard + 1);
        EXPECT_EQ(setlist["type"], "setlist");
        for (std::size_t m = heard; m < phone.received.size(); ++m)
            EXPECT_LE(json::compact(phone.received[m]).size(), std::size_t(HostedCompanionManager::kMaxMessageBytes));
        heard = phone.received.size();
        return std::pair(change, setlist);
    };
    const std::string mark(companion::kCutMark);
    const auto cutFrom = [&](const std::string& shown, const std::string& full, std::size_t most) {
        EXPECT_TRUE(shown.ends_with(mark));
        EXPECT_TRUE(full.starts_with(shown.substr(0, shown.size() - mark.size())));
        EXPECT_LE(json::compact(json::Json(shown)).size() - 2, most);
        EXPECT_GT(shown.size(), most / 2);
    };
    for (int i = 0; i < int(entries.size()); ++i) {
        const auto [song, setlist] = step(i);
        if (i == 0) cutFrom(song["notes"], huge, companion::kMostSongTextBytes);
        else if (i < int(entries.size()) - 1) EXPECT_EQ(song["notes"], long20);
        else EXPECT_EQ(song["notes"], ordinary);
        if (i == 0 || i == int(entries.size()) - 1) cutFrom(song["lyrics"], lyrics, companion::kMostSongTextBytes);
        const json::Json& listed = setlist["entries"];
        ASSERT_EQ(listed.size(), entries.size());
        cutFrom(listed[0]["notes"], huge, share);
        cutFrom(listed[1]["notes"], long20, share);
        EXPECT_EQ(listed.back()["notes"], ordinary);
    }
    const auto [back, setlist] = step(0);
    cutFrom(back["notes"], huge, companion::kMostSongTextBytes);

    EXPECT_EQ(b->connectedCount(), 1);
    EXPECT_EQ(logs.count("not reading"), 0);
    EXPECT_EQ(logs.count("✂️ Notes of \"Song alpha\" cut short for the phones (1.2 MB in all)"), 1);
    EXPECT_EQ(logs.count("✂️ Notes of \"Gone 1\" cut short for the phones (20 KB in all)"), 1);
    EXPECT_EQ(logs.count("✂️ Lyrics of \"Song alpha\" cut short for the phones (100 KB in all)"), 1);

    // The relay heard every step as the phone did, held the same way, on
    // the one socket.
    ASSERT_TRUE(waitFor([&] { return std::size_t(fake.received.size()) >= phone.received.size(); }, kNetWait));
    EXPECT_EQ(fake.openLeaders(), 1);
    for (const QString& m : fake.received)
        EXPECT_LE(m.toUtf8().size(), HostedCompanionManager::kMaxMessageBytes);
    const auto lastOf = [&](const char* type) {
        for (auto it = fake.received.crbegin(); it != fake.received.crend(); ++it)
            if (const auto m = json::parse(it->toUtf8()); m["type"] == type) return m;
        return json::Json();
    };
    EXPECT_EQ(lastOf("setlist")["entries"][0]["notes"], setlist["entries"][0]["notes"]);
    EXPECT_EQ(lastOf("song_change")["notes"], back["notes"]);
}
