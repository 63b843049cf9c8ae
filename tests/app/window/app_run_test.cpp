// The real program, headless: `vellor` started offscreen on a silent sink
// with a temporary library holding one generated song package and free
// ports, on a 1280 x 720 screen. A remote controller connects, sends play and
// sees the engine play; the window, fitted to the screen, is grabbed into the
// test output folder.
#include "engine/Models/Song.h"
#include "platform/core/Json.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QUrl>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <chrono>

namespace vellor::test {
namespace {

constexpr std::chrono::seconds kWait{60};

// A song package "<id>.vellor" with two sine stems and its song.json.
void writeSongPackage(const QString& songsDir, const std::string& id) {
    const QString folder = songsDir + QLatin1Char('/') + QString::fromStdString(id) + QStringLiteral(".vellor");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/stems")));
    Song s;
    s.id = id;
    s.title = "Midnight Drive";
    s.artist = "The Night Shift";
    s.bpm = 118;
    s.key = "Am";
    s.duration = 20;
    const std::pair<const char*, double> stems[] = {{"bass", 110}, {"vocals", 440}};
    for (const auto& [name, hz] : stems) {
        InstrumentConfig c;
        c.name = name;
        c.stemFile = std::string("stems/") + name + ".wav";
        ASSERT_TRUE(writeSineFile(QDir(folder).filePath(QString::fromStdString(*c.stemFile)), hz, s.duration, 44100.0, 0.2f));
        s.instruments[name] = c;
    }
    writeFile(folder + QStringLiteral("/song.json"), json::toBytes(json::pretty(s.toJson())));
}

TEST(AppRun, HeadlessProgramPlaysOnRemoteCommandAndShowsItsWindow) {
    TempHome home;
    writeSongPackage(home.dataHome() + QStringLiteral("/RazAzazoz/Songs"), "midnight-drive");
    // The program binds them seconds later: ports the kernel never hands out,
    // the companion's HTTP and WebSocket and then the control server's.
    const quint16 companionPort = freePorts(3);
    ASSERT_NE(companionPort, 0);
    const quint16 controlPort = companionPort + 2;
    const QString grab = outputDir() + QStringLiteral("/window_app_run.png");
    QFile::remove(grab);

    QProcess vellor;
    const QSize screen(1280, 720);
    QProcessEnvironment env = appEnvironment(home, companionPort);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLocal8Bit(offscreenPlatform(home.path(), screen)));
    env.insert(QStringLiteral("VELLOR_WINDOW_GRAB"), grab);
    vellor.setProcessEnvironment(env);
    vellor.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    QObject::connect(&vellor, &QProcess::readyRead, [&] { output += vellor.readAll(); });
    vellor.start(QStringLiteral(VELLOR_BINARY_DIR "/app/vellor"), {});
    ASSERT_TRUE(vellor.waitForStarted(30000)) << vellor.errorString().toStdString();
    const auto stop = qScopeGuard([&] {
        vellor.kill();
        vellor.waitForFinished(30000);
    });

    // The controller connects once the control server listens, and is greeted
    // with the status.
    QWebSocket controller;
    std::vector<json::Json> received;
    QObject::connect(&controller, &QWebSocket::textMessageReceived,
                     [&](const QString& m) { received.push_back(json::parse(m.toUtf8())); });
    const bool connected = waitFor(
        [&] {
            if (controller.state() == QAbstractSocket::ConnectedState) return true;
            if (controller.state() == QAbstractSocket::UnconnectedState)
                controller.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(controlPort)));
            return false;
        },
        kWait);
    ASSERT_TRUE(connected) << output.toStdString();
    ASSERT_TRUE(waitFor([&] { return !received.empty(); }, kWait)) << output.toStdString();
    // The window selected the library's first song at launch.
    EXPECT_EQ(received.front().value("currentSong", ""), "Midnight Drive") << output.toStdString();

    controller.sendTextMessage(QStringLiteral(R"({"type":"transport","action":"play"})"));
    const bool playing = waitFor(
        [&] {
            for (const auto& m : received)
                if (m.value("state", "") == "playing") return true;
            return false;
        },
        kWait);
    EXPECT_TRUE(playing) << output.toStdString();

    // The window, once the splash has gone.
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(grab); }, kWait)) << output.toStdString();
    const QImage shot(grab);
    ASSERT_FALSE(shot.isNull());
    // The first window fits the screen: the preferred width, as tall as the
    // screen (centred, so 40 pixels on each side).
    EXPECT_EQ(shot.size(), QSize(1200, 720) * (shot.width() / 1200));
    QImage onScreen(screen, QImage::Format_RGB32);
    onScreen.fill(Qt::black);
    QPainter(&onScreen).drawImage(QRect(QPoint(40, 0), QSize(1200, 720)), shot);
    EXPECT_TRUE(onScreen.save(outputDir() + QStringLiteral("/window_1280x720.png")));
    // Dark everywhere: the sidebar and the detail column.
    EXPECT_LT(shot.pixelColor(shot.width() / 20, shot.height() / 2).lightness(), 60);
    EXPECT_LT(shot.pixelColor(shot.width() * 3 / 4, shot.height() - 10).lightness(), 60);
    EXPECT_TRUE(output.contains("Engine started, 1 songs loaded")) << output.toStdString();
}

} // namespace
} // namespace vellor::test
