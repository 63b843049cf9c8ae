// A controller on 127.0.0.1 asks for a song whose package cannot be loaded
// while another song plays: the playing song goes on without a gap, the
// controller is answered with an error naming the reason, and every status
// (a new controller's greeting included) names the song still playing.
#include "tests/engine/transport/EngineRig.h"
#include "platform/core/Json.h"
#include "tests/engine/network/ControllerClient.h"

#include <sys/stat.h>

namespace vellor::test {
namespace {

constexpr std::int64_t kStemFrames = 8 * 44100;

class RemoteLoad : public EngineRig {
protected:
    // A package with its song.json, as the library lists it.
    Song writePackage(const std::string& id, const std::vector<Part>& parts) {
        Song s = makeSong(id, 120, 4, parts);
        writeFile(package(id) + "/song.json", json::toBytes(json::pretty(s.toJson())));
        return s;
    }
    // Every message the controller received that is a status.
    static std::vector<json::Json> statuses(const Controller& c) {
        std::vector<json::Json> out;
        for (const QString& m : c.received)
            if (const auto j = json::parse(m.toUtf8()); !j.contains("type")) out.push_back(j);
        return out;
    }
    // Waits for an error message; its text, or empty when none came.
    static std::string errorText(Controller& c) {
        std::string text;
        waitFor(
            [&] {
                for (const QString& m : c.received)
                    if (const auto j = json::parse(m.toUtf8()); j.value("type", "") == "error") {
                        text = j.value("payload", "");
                        return true;
                    }
                return false;
            },
            kWait);
        return text;
    }
};

TEST_F(RemoteLoad, ABrokenPackageLeavesThePlayingSongPlayingAndIsAnsweredWithAnError) {
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("outside.wav");
    ASSERT_TRUE(writePositionFile(outside, 44100, kRate));
    struct Case {
        const char* name;
        std::function<void(const QString& package)> breakIt;
        const char* error; // a fragment of the answer
    };
    const Case cases[] = {
        {"package gone", [](const QString& p) { QDir(p).removeRecursively(); }, "its package bad.vellor is missing"},
        {"song.json gone", [](const QString& p) { QFile::remove(p + "/song.json"); }, "its song.json is missing"},
        {"song.json corrupt", [](const QString& p) { writeFile(p + "/song.json", "{\"id\": \"bad\", tit"); },
         "its song.json cannot be read: "},
        {"stem not audio", [](const QString& p) { writeFile(p + "/stems/b.wav", "not audio at all"); },
         "stems/b.wav cannot be read ("},
        {"stem a FIFO",
         [](const QString& p) {
             QFile::remove(p + "/stems/b.wav");
             ASSERT_EQ(::mkfifo(QFile::encodeName(p + "/stems/b.wav").constData(), 0600), 0);
         },
         "stems/b.wav cannot be read (not a regular file)"},
        {"stem a link out of the package",
         [&](const QString& p) {
             QFile::remove(p + "/stems/b.wav");
             ASSERT_TRUE(QFile::link(outside, p + "/stems/b.wav"));
         },
         "stems/b.wav cannot be read ("},
        {"MIDI part corrupt", [](const QString& p) { writeFile(p + "/midi/m.mid", "RIFF no midi here"); },
         "midi/m.mid cannot be read ("},
        {"not in the library", nullptr, "Song not found: bad"},
    };
    const Song good = writePackage("good", {{"a", kStemFrames}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(package("bad")).removeRecursively();
        if (c.breakIt) writePackage("bad", {{"b", 2 * 44100}, {"m", 0, true}});
        ASSERT_TRUE(engine->songManager().loadLibrary().ok());
        if (c.breakIt) c.breakIt(package("bad"));

        load(good);
        Controller controller;
        ASSERT_TRUE(controller.open(engine->controlServer().port()));
        ASSERT_TRUE(controller.waitForMessages(1));
        engine->play();
        const std::int64_t start = now() + kLead;
        run->run(kLead + 4000);

        logs.clear();
        controller.send(R"({"type":"setlist","songId":"bad"})");
        const std::string error = errorText(controller);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_TRUE(logs.contains("⚠️ " + (c.breakIt ? std::string("Could not load 'Song bad': ") : std::string())));
        run->run(8000);

        // It never stopped: the stem went on from where it was.
        EXPECT_EQ(engine->phase(), TransportPhase::playing);
        EXPECT_TRUE(mixIs(start + 100, now(), [&](std::int64_t f) { return 0.8 * stemAt(f - start, kStemFrames); }));
        EXPECT_EQ(engine->songManager().currentSong()->id, "good");
        Controller later;
        ASSERT_TRUE(later.open(engine->controlServer().port()));
        ASSERT_TRUE(later.waitForMessages(1));
        for (const Controller* who : {&controller, &later})
            for (const auto& status : statuses(*who)) EXPECT_EQ(status.value("currentSong", ""), "Song good");
        EXPECT_EQ(statuses(later).back().value("state", ""), "playing");
        engine->stopPlayback();
    }
}

// The library's setlist stepped by a controller onto a broken song: the
// song before stays and the setlist stays where it was.
TEST_F(RemoteLoad, ASetlistStepOntoABrokenSongStaysWhereItWas) {
    const Song good = writePackage("good", {{"a", kStemFrames}});
    writePackage("bad", {{"b", 2 * 44100}});
    writePackage("next", {{"c", 2 * 44100}});
    ASSERT_TRUE(engine->songManager().loadLibrary().ok());
    writeFile(package("bad") + "/stems/b.wav", "not audio at all");
    engine->songManager().setCurrentSetlist(Setlist::create("gig", {"good", "bad", "next"}));
    load(good);
    Controller controller;
    ASSERT_TRUE(controller.open(engine->controlServer().port()));
    ASSERT_TRUE(controller.waitForMessages(1));

    controller.send(R"({"type":"transport","action":"nextSong"})");
    EXPECT_NE(errorText(controller).find("Could not load 'Song bad': stems/b.wav cannot be read ("), std::string::npos);
    EXPECT_EQ(engine->songManager().setlistIndex(), 0);
    EXPECT_EQ(engine->songManager().currentSong()->id, "good");
    EXPECT_NE(engine->audioEngine().stemPlayer("a_stem"), nullptr);

    // Mended, the same step loads it.
    ASSERT_TRUE(writePositionFile(package("bad") + "/stems/b.wav", 2 * 44100, kRate));
    controller.send(R"({"type":"transport","action":"nextSong"})");
    ASSERT_TRUE(waitFor([&] { return engine->songManager().currentSong()->id == "bad"; }, kWait));
    EXPECT_EQ(engine->songManager().setlistIndex(), 1);
    // Statuses sent before the step may still be on their way: the newest
    // one, once it names the song, names it for good.
    EXPECT_TRUE(waitFor(
        [&] {
            const auto all = statuses(controller);
            return !all.empty() && all.back().value("currentSong", "") == "Song bad";
        },
        kWait));
}

} // namespace
} // namespace vellor::test
