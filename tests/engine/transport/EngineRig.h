#pragma once
// A whole engine on offline devices and a hand-driven clock, with song
// packages generated on disk: WAV stems whose every sample tells its own
// position, sample folders and MIDI parts.
#include "engine/Transport/VellorEngine.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/OfflineDevices.h"
#include "platform/core/Log.h"
#include "tests/engine/midi/MidiBytes.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/OfflineRun.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vellor {
inline void PrintTo(TransportState s, std::ostream* os) { *os << toString(s); }
} // namespace vellor

namespace vellor::test {

inline constexpr double kRate = 44100.0;
// Frames from a start request to the start itself.
inline constexpr std::int64_t kLead = 2205;
// Neutral effects pass the stems within this,
inline constexpr float kMixTol = 2e-6f; // well below one frame of a position stem (1/65536)

// One instrument of a generated song.
struct Part {
    std::string name;
    std::int64_t stemFrames = 0;   // a position stem of this length; 0: none
    bool midi = false;             // a MIDI part: C4 for one beat at beat `noteBeat`
    double noteBeat = 0;
    bool samples = false;          // a sample folder with C4.wav, constant kSampleLevel
    PlaybackMode mode = PlaybackMode::stem;
};
inline constexpr float kSampleLevel = 0.5f;

class EngineRig : public ::testing::Test {
protected:
    EngineRig() : devices(std::make_shared<audio::OfflineDevices>()) {}

    void SetUp() override {
        VellorAudioEngine::Options o;
        o.devices = devices;
        o.scheduler = &clock;
        o.sampleRate = kRate;
        engine = std::make_unique<VellorEngine>(songs.path(), quint16(0), o);
        ASSERT_TRUE(engine->start().ok());
        engine->clickTrack().setCountInBars(0); // tests that count in say so
        // Position stems read back exactly, loud as they get; the limiter's own test puts it back.
        engine->audioEngine().setOutputLimited(false);
        run = std::make_unique<OfflineRun>(graph(), *engine->audioEngine().offlineSink(), clock);
    }

    audio::AudioGraph& graph() { return engine->audioEngine().graph(); }
    ClickTrackGenerator& click() { return engine->clickTrack(); }
    std::int64_t now() { return graph().renderedFrames(); }

    QString package(const std::string& id) const { return songs.filePath(QString::fromStdString(id) + ".vellor"); }

    // Writes the package's files and returns its record.
    Song makeSong(const std::string& id, double bpm, std::int64_t beats, const std::vector<Part>& parts) {
        Song s;
        s.id = id;
        s.title = "Song " + id;
        s.artist = "Band";
        s.bpm = bpm;
        s.timeSignature = {beats, 4};
        const QDir dir(package(id));
        QDir().mkpath(dir.filePath("stems"));
        for (const auto& p : parts) {
            InstrumentConfig c;
            c.name = p.name;
            c.playbackMode = p.mode;
            c.humanization = {0, 0, 0, 0, 0}; // notes exactly on their beats
            const QString name = QString::fromStdString(p.name);
            if (p.stemFrames > 0) {
                c.stemFile = "stems/" + p.name + ".wav";
                EXPECT_TRUE(writePositionFile(dir.filePath(QString::fromStdString(*c.stemFile)), p.stemFrames, kRate));
            }
            if (p.samples) {
                c.sampleDir = "samples/" + p.name;
                QDir().mkpath(dir.filePath(QString::fromStdString(*c.sampleDir)));
                audio::AudioBuffer b(2, 44100);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 44100; ++i) b.channel(ch)[i] = kSampleLevel;
                EXPECT_TRUE(audio::writeWavFile(dir.filePath(QString::fromStdString(*c.sampleDir) + "/C4.wav"), b, kRate,
                                                audio::SampleFormat::Float32)
                                .ok());
            }
            if (p.midi) {
                c.midiFile = "midi/" + p.name + ".mid";
                QDir().mkpath(dir.filePath("midi"));
                writeFile(dir.filePath(QString::fromStdString(*c.midiFile)), midiNote(p.noteBeat));
            }
            s.instruments[p.name] = c;
        }
        return s;
    }

    // One C4 at velocity 127 for one beat, `atBeat` beats in (division 480).
    static QByteArray midiNote(double atBeat) { return midiNotes({atBeat}, 1.0); }
    // A C4 at velocity 127 at each of `beats` (rising, none overlapping),
    // `length` beats long (division 480).
    static QByteArray midiNotes(const std::vector<double>& beats, double length) {
        Bytes ev;
        auto vlq = [&](std::uint32_t v) {
            Bytes t{static_cast<std::uint8_t>(v & 0x7f)};
            while (v >>= 7) t.insert(t.begin(), static_cast<std::uint8_t>(0x80 | (v & 0x7f)));
            ev.insert(ev.end(), t.begin(), t.end());
        };
        auto ticks = [](double b) { return static_cast<std::uint32_t>(std::llround(b * 480)); };
        std::uint32_t at = 0;
        for (const double beat : beats) {
            vlq(ticks(beat) - at);
            ev.insert(ev.end(), {0x90, 60, 127});
            vlq(ticks(length));
            ev.insert(ev.end(), {0x80, 60, 0});
            at = ticks(beat) + ticks(length);
        }
        ev.insert(ev.end(), {0x00, 0xff, 0x2f, 0x00});
        const Bytes file = smf(0, 1, 480, {track(ev)});
        return QByteArray(reinterpret_cast<const char*>(file.data()), static_cast<qsizetype>(file.size()));
    }

    // Loads and renders a little, so the new channels have settled at their levels.
    void load(const Song& s) {
        const auto loaded = engine->loadSong(s);
        ASSERT_TRUE(loaded.ok()) << loaded.error().toStdString();
        run->run(1024);
    }

    // The render with `expected` taken away, from frame `from` on.
    Recording residual(std::int64_t from, const std::function<double(std::int64_t)>& expected) const {
        Recording r;
        r.left.assign(static_cast<std::size_t>(run->rec.frames()), 0.0f);
        r.right = r.left;
        for (std::int64_t f = from; f < run->rec.frames(); ++f)
            r.left[static_cast<std::size_t>(f)] = run->rec.at(f) - static_cast<float>(expected(f));
        return r;
    }

    // Whether the render over [from, to) is `expected` (within kMixTol).
    ::testing::AssertionResult mixIs(std::int64_t from, std::int64_t to,
                                     const std::function<double(std::int64_t)>& expected) const {
        for (std::int64_t f = from; f < to; ++f) {
            const auto want = static_cast<float>(expected(f));
            if (std::fabs(run->rec.at(f) - want) > kMixTol)
                return ::testing::AssertionFailure() << "frame " << f << " (" << f - from << " in): " << run->rec.at(f)
                                                     << ", expected " << want;
        }
        return ::testing::AssertionSuccess();
    }

    LogCapture logs{true};
    QTemporaryDir songs;
    ManualScheduler clock;
    std::shared_ptr<audio::OfflineDevices> devices;
    std::unique_ptr<VellorEngine> engine;
    std::unique_ptr<OfflineRun> run;
};

// A position stem's left sample at position `pos`, or 0 outside the file.
inline double stemAt(std::int64_t pos, std::int64_t length) {
    return pos >= 0 && pos < length ? static_cast<double>(positionSample(pos)) : 0.0;
}

} // namespace vellor::test
