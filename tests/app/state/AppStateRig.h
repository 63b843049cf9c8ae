#pragma once
// The whole application state on offline audio devices and a hand-driven
// clock: song packages generated in a temporary library (position stems whose
// every sample tells where it is), settings and relay of its own, phones on
// 127.0.0.1.
#include "app/state/AppState.h"
#include "engine/Audio/ChannelEffectsProcessor.h"
#include "platform/audio/OfflineDevices.h"
#include "platform/core/Log.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/OfflineRun.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QWebSocket>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vellor::test {

inline constexpr double kRate = 44100.0;
inline constexpr std::chrono::seconds kNetWait{20};

// A phone on the local companion server's WebSocket.
class Phone {
public:
    explicit Phone(quint16 wsPort) {
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, &socket_,
                         [this](const QString& t) { received.push_back(json::parse(t.toUtf8())); });
        socket_.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(wsPort)));
    }
    bool waitOpen() {
        return test::waitFor([this] { return socket_.state() == QAbstractSocket::ConnectedState; }, kNetWait);
    }
    bool waitForMessages(std::size_t n) { return test::waitFor([&] { return received.size() >= n; }, kNetWait); }
    std::vector<std::string> types() const {
        std::vector<std::string> out;
        for (const auto& m : received) out.push_back(m.value("type", ""));
        return out;
    }
    void close() { socket_.close(); }

    std::vector<json::Json> received;

private:
    QWebSocket socket_;
};

struct SongSpec {
    std::string id;
    double bpm = 120;
    std::int64_t beats = 4;
    double seconds = 4;                         // length of every stem
    std::vector<std::string> stems{"bass", "drums"};
    std::map<std::string, double> stemSeconds{}; // stems of another length than the song
};

class AppStateRig : public ::testing::Test {
protected:
    void TearDown() override {
        app.reset();
        relay.reset();
    }

    QString songsDir() const { return home.dataHome() + QStringLiteral("/RazAzazoz/Songs"); }
    QString folder(const std::string& id) const {
        return songsDir() + QLatin1Char('/') + QString::fromStdString(id) + QStringLiteral(".vellor");
    }
    QString file(const std::string& id, const char* name) const { return QDir(folder(id)).filePath(name); }

    static double lengthOf(const SongSpec& spec, const std::string& stem) {
        const auto it = spec.stemSeconds.find(stem);
        return it != spec.stemSeconds.end() ? it->second : spec.seconds;
    }
    // Writes a package: position stems of the SongSpec's lengths and its song.json.
    Song writeSong(const SongSpec& spec) {
        Song s;
        s.id = spec.id;
        s.title = "Song " + spec.id;
        s.artist = "Band";
        s.bpm = spec.bpm;
        s.timeSignature = {spec.beats, 4};
        s.duration = spec.seconds;
        QDir().mkpath(folder(spec.id) + QStringLiteral("/stems"));
        for (const auto& name : spec.stems) {
            InstrumentConfig c;
            c.name = name;
            c.stemFile = "stems/" + name + ".wav";
            EXPECT_TRUE(writePositionFile(QDir(folder(spec.id)).filePath(QString::fromStdString(*c.stemFile)),
                                          std::llround(lengthOf(spec, name) * kRate), kRate));
            s.instruments[name] = c;
        }
        writeFile(file(spec.id, "song.json"), json::toBytes(json::pretty(s.toJson())));
        return s;
    }

    AppStateOptions options() {
        AppStateOptions o;
        o.scheduler = &clock;
        o.songsDirectory = songsDir();
        o.controlPort = 0;
        o.audio.devices = devices;
        o.audio.sampleRate = kRate;
        o.settingsFile = settingsFile();
        if (!relay)
            relay = std::make_unique<HostedCompanionManager>(
                std::make_unique<QSettings>(scratch.filePath("relay.ini"), QSettings::IniFormat), clock);
        o.relay = relay.get();
        o.companionPort = freePorts(2); // HTTP and WebSocket
        return o;
    }
    QString settingsFile() const { return scratch.filePath(QStringLiteral("settings.ini")); }

    void start(AppStateOptions o) {
        QDir().mkpath(songsDir());
        app = std::make_unique<AppState>(std::move(o));
        // Position stems read back exactly, loud as they get.
        app->engine().audioEngine().setOutputLimited(false);
        run = std::make_unique<OfflineRun>(app->engine().audioEngine().graph(),
                                           *app->engine().audioEngine().offlineSink(), clock);
    }
    void start() { start(options()); }

    const Song& song(const std::string& id) const {
        for (const Song& s : app->songs())
            if (s.id == id) return s;
        ADD_FAILURE() << "no song " << id;
        static const Song none;
        return none;
    }
    void select(const std::string& id) { app->selectSong(song(id)); }

    void seconds(double s) { run->runSeconds(s); }
    // Renders until `pred` holds, at most `limit` seconds.
    bool until(const std::function<bool()>& pred, double limit = 30) {
        return run->runUntil(pred, std::llround(limit * kRate));
    }

    // Phones reach the local companion server over the event loop.
    std::unique_ptr<Phone> phone() {
        auto p = std::make_unique<Phone>(app->companionServer()->wsPort());
        EXPECT_TRUE(p->waitOpen());
        EXPECT_TRUE(waitFor([&] { return app->companionConnectedCount() > 0; }, kNetWait));
        return p;
    }

    TempHome home;
    QTemporaryDir scratch;
    ManualScheduler clock;
    std::shared_ptr<audio::OfflineDevices> devices = std::make_shared<audio::OfflineDevices>();
    LogCapture logs{true};
    std::unique_ptr<HostedCompanionManager> relay;
    std::unique_ptr<AppState> app;
    std::unique_ptr<OfflineRun> run;
};

// A chain whose console EQ lifts the lows by `gain` dB.
inline EffectsChain lowsBy(double gain) {
    EffectsChain c;
    c.eq.isEnabled = true;
    c.eq.lowGain = gain;
    return c;
}

// A channel's effects processor (none without one).
inline const ChannelEffectsProcessor* effectsProcessor(AppState& app, const char* channel) {
    const auto& processors = app.engine().audioEngine().effectsProcessors();
    const auto it = processors.find(QString::fromLatin1(channel));
    return it == processors.end() ? nullptr : dynamic_cast<const ChannelEffectsProcessor*>(it->second.get());
}

// The low-shelf gain a channel's processor holds now (NaN without one).
inline float lowShelfGain(AppState& app, const char* channel) {
    const ChannelEffectsProcessor* fx = effectsProcessor(app, channel);
    if (!fx) return std::numeric_limits<float>::quiet_NaN();
    return fx->equalizer().band(ChannelEffectsProcessor::LowShelfBand).gain;
}

// Where a position stem stands, from the sample it plays (left channel).
inline std::int64_t positionOf(float sample) { return std::llround(sample * 65536.0) - 1; }

} // namespace vellor::test
