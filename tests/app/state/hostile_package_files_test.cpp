// A song's own files replaced by a FIFO or by a link out of the library:
// selecting the song, loading it remotely and saving its state return at
// once, leave the file out with a log line, and never touch anything outside
// the package.
#include "app/state/SongStateFiles.h"
#include "engine/Models/TrimSettings.h"
#include "engine/Songs/SongStateFile.h"
#include "engine/Network/RemoteCommands.h"
#include "tests/app/state/AppStateRig.h"

#include <QFileInfo>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace vellor;
using namespace vellor::test;

namespace {

// Ends the whole test program when a step has not returned after a long
// while: a hang fails the test instead of holding the run for ever.
class Watchdog {
public:
    explicit Watchdog(std::string what, std::chrono::seconds limit = std::chrono::seconds(60))
        : thread_([this, what = std::move(what), limit] {
              std::unique_lock lock(mutex_);
              if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "HUNG: %s\n", what.c_str());
                  std::fflush(stderr);
                  ::_exit(1);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

class HostilePackageFiles : public AppStateRig {};

TEST_F(HostilePackageFiles, AFifoOrALinkOutInPlaceOfASongFileIsLeftOutAndNeverWrittenThrough) {
    const QString outside = scratch.filePath(QStringLiteral("outside"));
    QDir().mkpath(outside);
    struct Case {
        const char* name;
        bool fifo; // else a symbolic link to a file outside the library
    };
    std::vector<Case> cases;
    for (const char* name : {"lyrics.txt", "mix.json", "effects.json", "trim.json", "beat_sync.json", "stem_order.json"})
        for (bool fifo : {true, false}) cases.push_back({name, fifo});

    // One song per case, plus a second song to load before each.
    writeSong({.id = "other"});
    for (std::size_t i = 0; i < cases.size(); ++i) writeSong({.id = "s" + std::to_string(i)});
    // What the links point at: valid files of the right kind.
    const QByteArray outsideText = R"({"beatOffset":0.5})";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const QString path = file("s" + std::to_string(i), c.name);
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            const QString target = outside + QStringLiteral("/%1-%2").arg(i).arg(QLatin1String(c.name));
            writeFile(target, outsideText);
            ASSERT_TRUE(QFile::link(target, path));
        }
    }
    start();

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string id = "s" + std::to_string(i);
        const std::string what = std::string(c.name) + (c.fifo ? " as a FIFO" : " as a link out");
        SCOPED_TRACE(what);
        const QString path = file(id, c.name);
        logs.clear();
        {
            Watchdog watchdog(what);
            select("other");
            select(id);
            // A remote controller's load of the same song.
            select("other");
            ControlCommand load;
            load.type = ControlCommand::CommandType::setlist;
            load.songId = QString::fromStdString(id);
            handleRemoteCommand(app->engine(), load);
            // What the screens read of the song: its lyrics and the mixer's order.
            EXPECT_EQ(songfiles::loadLyrics(folder(id)), QString());
            EXPECT_EQ(app->stemOrder(song(id)), std::nullopt);

            // Reads never took the file.
            EXPECT_TRUE(logs.contains("[Files] ⚠️ Left out " + folder(id).section('/', -1).toStdString() + "/" + c.name))
                << "no log line naming the file";
            EXPECT_TRUE(logs.contains(c.fifo ? ": not a regular file" : ": a link that leaves the song's folder"));

            // Saves replace the name inside the package.
            const std::string name = c.name;
            Status saved;
            if (name == "lyrics.txt") saved = songfiles::saveLyrics(folder(id), QStringLiteral("la la"));
            if (name == "mix.json") saved = songfiles::saveMix(folder(id), MixerSnapshot{});
            if (name == "effects.json")
                if (const auto written = songfiles::saveEffects(folder(id), {}); !written) saved = fail(written.error());
            if (name == "trim.json") saved = TrimSettings{0.5, 2.0}.save(folder(id));
            if (name == "beat_sync.json") {
                app->nudgeBeatOffset(0.01);
                saved = songfiles::BeatSync{0.25, std::nullopt}.save(folder(id));
            }
            if (name == "stem_order.json") saved = songfiles::saveStemOrder(folder(id), {"drums", "bass"});
            EXPECT_TRUE(saved.ok()) << saved.error().toStdString();
        }
        const QFileInfo after(path);
        EXPECT_FALSE(after.isSymLink());
        EXPECT_TRUE(after.isFile());
    }
    // Nothing outside the library changed.
    for (const QFileInfo& target : QDir(outside).entryInfoList(QDir::Files))
        EXPECT_EQ(readFile(target.filePath()), outsideText) << target.fileName().toStdString();
}

} // namespace
