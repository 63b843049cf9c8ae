/*
 * Starts the built program as a child process with one song in its library, waits for its log to
 * report the engine as started, then connects a WebSocket client and reads the first status
 * message. The song file and the environment must be in place before the start, since the child
 * reads them from there.
 */
#include "engine/Models/Song.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QWebSocket>
#include <gtest/gtest.h>

using namespace vellor;
using namespace vellor::test;

// The program without a display: the library is loaded and a remote
// controller can connect and follow the engine.
TEST(VellorProgram, RunsHeadlessWithTheLibraryAndTheControlServer) {
    TempHome home;
    Song s;
    s.id = "one";
    s.title = "One";
    s.bpm = 100;
    writeFile(home.dataHome() + "/RazAzazoz/Songs/one.vellor/song.json", json::toBytes(json::pretty(s.toJson())));
    // The program binds it seconds later: a port the kernel never hands out.
    const quint16 port = freePorts();
    ASSERT_NE(port, 0);

    QProcess vellor;
    auto env = QProcessEnvironment::systemEnvironment();
    // These changes go into a copy handed to the child; the test's own environment stays
    // untouched.
    env.insert("VELLOR_CONTROL_PORT", QString::number(port));
    env.insert("VELLOR_AUDIO_OUTPUT", "silent");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    vellor.setProcessEnvironment(env);
    vellor.setProcessChannelMode(QProcess::SeparateChannels);
    QByteArray out;
    // Output can arrive in pieces, so it is collected and searched as a whole. Connecting before
    // the start ensures that no piece is missed.
    QObject::connect(&vellor, &QProcess::readyReadStandardOutput, [&] { out += vellor.readAllStandardOutput(); });
    vellor.start(QStringLiteral(VELLOR_BINARY_DIR "/app/vellor"), {});
    // This only shows that the process was launched; the log line below tells when the engine is
    // up.
    ASSERT_TRUE(vellor.waitForStarted(30000));
    ASSERT_TRUE(waitFor([&] { return out.contains("[AppState] ✅ Engine started, 1 songs loaded\n"); },
                        std::chrono::seconds(60)))
        << out.toStdString();
    // Not waited for: the library line has to be there by the time the engine reports its start.
    EXPECT_TRUE(out.contains("[SongManager] Loaded 1 songs from library\n"));

    QWebSocket controller;
    QStringList received;
    // Connected before open() so that the first message cannot slip by.
    QObject::connect(&controller, &QWebSocket::textMessageReceived, [&](const QString& m) { received << m; });
    controller.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
    // The client sends nothing, so the server has to speak first.
    ASSERT_TRUE(waitFor([&] { return !received.isEmpty(); }, std::chrono::seconds(30)));
    const auto status = json::parse(received.front().toUtf8());
    EXPECT_EQ(status["state"], "stopped");
    // The program has to survive the connection.
    EXPECT_EQ(vellor.state(), QProcess::Running);

    // Ends the child by force and waits for it, so that it is gone before `home` is destroyed.
    vellor.kill();
    vellor.waitForFinished(30000);
}
