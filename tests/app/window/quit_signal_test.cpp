// SIGTERM, SIGINT and SIGHUP end the real program the way Quit does, without
// waiting on a question: with unsaved edits in the song editor, an effects
// edit made just before the signal is written, the editor's edits are
// dropped, a failed write still held goes with a log line naming it (as
// "Don't Save" lets it go), the program exits normally and leaves no lock or
// socket behind.
#include "engine/Models/Song.h"
#include "platform/core/Json.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace vellor::test {
namespace {

void writeSongPackage(const QString& songsDir, const std::string& id, const std::string& title) {
    const QString folder = songsDir + QStringLiteral("/%1.vellor").arg(QString::fromStdString(id));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/stems")));
    Song s;
    s.id = id;
    s.title = title;
    s.artist = "Band";
    s.bpm = 120;
    s.duration = 10;
    InstrumentConfig vocals;
    vocals.name = "vocals";
    vocals.stemFile = "stems/vocals.wav";
    ASSERT_TRUE(writeSineFile(folder + QStringLiteral("/stems/vocals.wav"), 440, s.duration, 44100.0, 0.2f));
    s.instruments["vocals"] = vocals;
    writeFile(folder + QStringLiteral("/song.json"), json::toBytes(json::pretty(s.toJson())));
}

TEST(QuitSignal, ADirtySongEditorDoesNotHoldTheQuitAndNothingIsLeftBehind) {
    struct Case {
        int signal;
        const char* name;
        std::chrono::milliseconds delay; // after the edit; the edit's own save waits 100 ms
    };
    for (const Case c : {Case{SIGTERM, "SIGTERM", std::chrono::milliseconds(10)},
                         Case{SIGINT, "SIGINT", std::chrono::milliseconds(50)},
                         Case{SIGHUP, "SIGHUP", std::chrono::milliseconds(10)}}) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const QString songs = home.dataHome() + QStringLiteral("/RazAzazoz/Songs");
        writeSongPackage(songs, "one", "One");
        writeSongPackage(songs, "two", "Two");
        const QString runtime = home.path() + QStringLiteral("/runtime");
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const quint16 ports = freePorts(3);
        ASSERT_NE(ports, 0);

        QProcess vellor;
        vellor.setProcessEnvironment(appEnvironment(home, ports, runtime));
        vellor.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray output;
        QObject::connect(&vellor, &QProcess::readyRead, [&] { output += vellor.readAll(); });
        vellor.start(QStringLiteral(VELLOR_TEST_BINARY_DIR "/quit_signal_child"), {});
        ASSERT_TRUE(vellor.waitForStarted(30000)) << vellor.errorString().toStdString();
        const auto stop = qScopeGuard([&] {
            if (vellor.state() != QProcess::NotRunning) vellor.kill();
            vellor.waitForFinished(30000);
        });

        ASSERT_TRUE(waitFor([&] { return output.contains("edited\n"); }, std::chrono::seconds(60))) << output.toStdString();
        ASSERT_FALSE(output.contains("not edited") || output.contains("not held")) << output.toStdString();
        const QByteArray songJson = readFile(songs + QStringLiteral("/one.vellor/song.json"));
        EXPECT_FALSE(QDir(runtime).entryList({"vellor-*"}, QDir::AllEntries | QDir::System).isEmpty());
        std::this_thread::sleep_for(c.delay);
        ASSERT_EQ(::kill(static_cast<pid_t>(vellor.processId()), c.signal), 0);
        // A bound for a loaded machine; a question waiting for an answer never ends.
        ASSERT_TRUE(vellor.waitForFinished(30000)) << output.toStdString();
        output += vellor.readAll();

        EXPECT_EQ(vellor.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(vellor.exitCode(), 0);
        EXPECT_TRUE(output.contains(QByteArray("[Vellor] Quitting on ") + c.name)) << output.toStdString();
        const QByteArray quitting = QByteArray("[Vellor] Quitting on ") + c.name;
        const QByteArray letGo = "[AppState] ⚠️ Not saved, let go: Effects changes to \"Two\" (effects.json)";
        EXPECT_GT(output.indexOf(letGo), output.indexOf(quitting)) << output.toStdString();
        EXPECT_EQ(output.count(letGo), 1) << output.toStdString();
        const auto effects = json::parse(readFile(songs + QStringLiteral("/one.vellor/effects.json")));
        EXPECT_EQ(effects.at("vocals").at("reverb").at("isEnabled"), true) << output.toStdString();
        EXPECT_DOUBLE_EQ(effects.at("vocals").at("reverb").at("mix").get<double>(), 0.42);
        EXPECT_EQ(QDir(runtime).entryList({"vellor-*"}, QDir::AllEntries | QDir::System), QStringList{});
        EXPECT_EQ(readFile(songs + QStringLiteral("/one.vellor/song.json")), songJson); // the editor's edits dropped
    }
}

} // namespace
} // namespace vellor::test
