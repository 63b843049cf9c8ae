// Whoever drives the engine (a screen, the space key, a remote controller,
// the live view), the application state's published transport, the strips'
// view-models, the live view and the phones show what the engine does, one
// position tick later. The whole table runs in live mode, the set "alpha",
// "beta", with the live view's model on screen.
#include "app/live/LivePerformanceModel.h"
#include "app/mixer/AppStateMixerHost.h"
#include "app/mixer/ChannelStripModel.h"
#include "app/mixer/ClickStripModel.h"
#include "app/mixer/ClickSyncModel.h"
#include "app/mixer/MasterStripModel.h"
#include "app/mixer/MixerTransportModel.h"
#include "tests/app/mixer/MixerScreenRig.h"
#include "tests/engine/network/ControllerClient.h"

#include <QSignalSpy>

#include <cmath>
#include <functional>
#include <map>

namespace vellor::mixer::test {
namespace {

// Who performs an operation. The value is the key into Operation::by, and nameOf turns it into the
// text shown with a failure.
enum class Who { screen, key, remote, live, snapshot };
const char* nameOf(Who w) {
    switch (w) {
    case Who::screen: return "screen";
    case Who::key: return "key";
    case Who::remote: return "remote";
    case Who::live: return "live";
    case Who::snapshot: return "snapshot";
    }
    return "";
}

// Puts every observer on one application: strip models, click sync, transport, live view, a phone
// and a controller. A row's driver changes something through one of them, and the checks then read
// it back from the others. The helpers that talk over the network wait for a condition, since
// messages arrive some time after they are sent.
class ScreensFollow : public MixerScreenRig {
protected:
    // Builds the whole scene and is called once for each driver. Songs and saved chains are
    // written before start(), and the host exists before the models that receive its pointer. The
    // return type has to stay void because ASSERT macros return without a value.
    void startAll() {
        // Tempo, beats in a bar and length in seconds: alpha is 12 s at 120 in 4/4, so a bar lasts
        // 2 s. The positions expected below come from these numbers.
        writeSong({"alpha", 120, 4, 12, {"bass", "drums", "keys"}});
        writeSong({"beta", 90, 3, 12, {"bass", "drums", "keys"}});
        // beta's saved chains: one stem's and the master's.
        ASSERT_TRUE(songfiles::saveEffects(folder("beta"), {{"bass", lowsBy(6)}, {"master", lowsBy(-3)}}).ok());
        start();
        app->startCompanionServer();
        select("alpha");
        // The strips and the click sync model get this object's raw pointer, so it is made before
        // them and dropScreens resets it after them.
        host = std::make_unique<AppStateMixerHost>(*app);
        for (const char* name : {"bass", "drums", "keys"}) {
            auto s = std::make_unique<ChannelStripModel>();
            s->setHost(host.get());
            s->setInstrumentName(QString::fromLatin1(name));
            s->appear();
            strips[name] = std::move(s);
        }
        // These two are plain members that live on across restarts, so each startAll has to hand
        // them the new host. The list type is written out because the two pointers have different
        // types.
        for (StripModel* s : std::initializer_list<StripModel*>{&clickStrip, &masterStrip}) {
            s->setHost(host.get());
            s->appear();
        }
        clickSync = std::make_unique<ClickSyncModel>();
        clickSync->setHost(host.get());
        transport = std::make_unique<MixerTransportModel>();
        transport->setApp(app.get());
        // The set list carries the tempos the songs already have, 120 and 90, so entering live
        // mode leaves the tempo checks valid.
        app->enterLiveMode(PerformanceSetlist("Gig", {entry("alpha", 120), entry("beta", 90)}));
        live = std::make_unique<live::LivePerformanceModel>();
        live->setApp(app.get());
        live->appear();
        ASSERT_EQ(live->title(), "Song alpha");
        // The rows start from no click and no count-in (the entry brought both).
        app->setCountInBars(0);
        // The click rows use a toggle and the count-in rows cycle from 0, so both depend on this
        // starting point. A count-in left on would also delay the positions the play row expects.
        app->setClickEnabled(false);
        phone1 = phone();
        controller = std::make_unique<Controller>();
        ASSERT_TRUE(controller->open(app->engine().controlServer().port()));
    }
    // The screens go first because they were given pointers to the application, which belongs to
    // the rig.
    void TearDown() override {
        dropScreens();
        MixerScreenRig::TearDown();
    }
    // Resets the models before the host they point to. The test loops call it before app.reset()
    // for the same reason, and it does no harm when nothing has been built yet, since resetting an
    // empty pointer does nothing.
    void dropScreens() {
        live.reset();
        transport.reset();
        clickSync.reset();
        strips.clear();
        host.reset();
    }
    // The title is "Song " plus the id, which is what the live view's title checks expect.
    static SetlistEntry entry(const std::string& id, double bpm) {
        return SetlistEntry(id, "Song " + id, "Band", bpm, 12.0, "");
    }

    // An instrument that startAll did not create makes at() throw instead of adding an empty
    // pointer.
    ChannelStripModel& strip(const char* name) { return *strips.at(name); }
    // One position tick of the engine, and a little more.
    void tick() { seconds(0.06); }
    // Sends one controller command and waits until `done` holds, so the caller's checks run after
    // the engine has taken it. `done` should be false beforehand, or the wait ends at once and
    // proves nothing.
    void remote(const std::string& command, const std::function<bool()>& done) {
        controller->send(QString::fromStdString(command));
        ASSERT_TRUE(waitFor(done, kWait)) << command;
    }
    // Whether the last message of a type a phone got (after the network has
    // delivered it) has `key` at `value`.
    template <class T>
    bool phoneGot(const char* type, const char* key, const T& value) {
        // The newest message is looked up again on every try, so an older one with another value
        // does not fail the check while the right one is on its way.
        return waitFor(
            [&] {
                const json::Json m = last(type);
                return m.is_object() && m.contains(key) && m[key] == json::Json(value);
            },
            kWait);
    }
    // The last message of a type a phone got.
    json::Json last(const char* type) {
        for (auto it = phone1->received.rbegin(); it != phone1->received.rend(); ++it)
            if ((*it)["type"] == type) return *it;
        // A null value, which the is_object() test in phoneGot turns into "not yet".
        return {};
    }

    // The last status a controller got (after the network delivered it).
    json::Json lastStatus() {
        // Searches from the newest message backwards and takes the first that is an object with
        // "state"; other messages to the controller lack that key and are passed over.
        for (auto it = controller->received.rbegin(); it != controller->received.rend(); ++it) {
            const json::Json m = json::parse(it->toUtf8());
            if (m.is_object() && m.contains("state")) return m;
        }
        return {};
    }
    // Whether the controllers' last status has `key` at `value` (numbers
    // to a microsecond's worth).
    bool statusSays(const char* key, const json::Json& value) {
        return waitFor(
            [&] {
                const json::Json m = lastStatus();
                if (!m.is_object() || !m.contains(key)) return false;
                // Numbers are compared with a tolerance, which also lets an integer such as 2
                // match 2.0. Other values, such as booleans, have to be equal.
                if (value.is_number() && m[key].is_number())
                    return std::fabs(m[key].get<double>() - value.get<double>()) < 1e-6;
                return m[key] == value;
            },
            kWait);
    }
    // A mix snapshot of the engine now, changed by `edit`, applied.
    void snapshot(const std::function<void(MixerSnapshot&)>& edit) {
        // Starting from a fresh capture keeps the rest of the mix as it is, so the edited field is
        // the one difference applied.
        MixerSnapshot mix = app->captureMixerSnapshot();
        edit(mix);
        app->applyMixerSnapshot(mix);
    }
    // Song.json and beat_sync.json as they were before a controller's taps: filled by that row's
    // driver, compared by its checks.
    std::pair<QByteArray, QByteArray> songFilesBefore;
    // Loads the file anew on each call, so a check sees what has really been written. The result
    // is empty when nothing could be loaded, so test it before reading a field.
    std::optional<songfiles::BeatSync> beatSyncOnDisk() { return songfiles::BeatSync::load(folder("alpha")); }

    std::unique_ptr<AppStateMixerHost> host;
    std::unique_ptr<ClickSyncModel> clickSync;
    std::unique_ptr<MixerTransportModel> transport;
    std::unique_ptr<live::LivePerformanceModel> live;
    std::map<std::string, std::unique_ptr<ChannelStripModel>> strips;
    ClickStripModel clickStrip;
    MasterStripModel masterStrip;
    std::unique_ptr<Phone> phone1;
    std::unique_ptr<Controller> controller;
};

// One operation: how each driver does it (none when it cannot) and what then shows.
struct Operation {
    const char* what;
    // A driver with no entry here is skipped for this row, and the checks are skipped with it.
    std::map<Who, std::function<void()>> by;
    // Runs after each driver's action. It may also undo the change, because the next row goes on
    // with the same application.
    std::function<void()> shows;
};

// Rows run in order on one application for each driver, and state carries over: pause needs play
// before it, and the click can only be heard clicking because resume left the engine running. A
// driver that skips rows has to find a usable state anyway, as the snapshot driver does with its
// single row on a stopped engine.
TEST_F(ScreensFollow, EveryDriverIsShownEverywhere) {
    // Makes a predicate for remote() to wait on. The phase is copied into it because it is called
    // after engineIs has returned.
    auto engineIs = [this](TransportPhase p) { return [this, p] { return app->engine().phase() == p; }; };
    const std::vector<Operation> operations = {
        {"play",
         {{Who::screen, [this] { app->play(); }},
          {Who::key, [this] { app->togglePlayback(); }},
          {Who::remote, [this, engineIs] { remote(R"({"type":"transport","action":"play"})", engineIs(TransportPhase::playing)); }},
          {Who::live, [this] { live->togglePlayback(); }}},
         [this] {
             // 1.1 s at 120 is 2.2 beats, so the beat is 2, counted from 0. The application and
             // the phones count bars and beats from 0, while the live view's bar text counts from
             // 1 and still says "1".
             seconds(1.1);
             EXPECT_TRUE(app->isPlaying() && !app->isPaused());
             EXPECT_GT(app->playbackTime(), 1.0);
             EXPECT_EQ(app->currentBeat(), 2);
             EXPECT_TRUE(strip("bass").isActive());
             EXPECT_TRUE(live->running());
             EXPECT_EQ(live->elapsedText(), "0:01");
             EXPECT_EQ(live->barText(), "1");
             EXPECT_TRUE(phoneGot("progress", "playing", true));
             EXPECT_TRUE(phoneGot("beat", "beat", 2));
         }},
        {"pause",
         {{Who::screen, [this] { app->pause(); }},
          {Who::key, [this] { app->togglePlayback(); }},
          {Who::remote, [this, engineIs] { remote(R"({"type":"transport","action":"pause"})", engineIs(TransportPhase::paused)); }},
          {Who::live, [this] { live->togglePlayback(); }}},
         [this] {
             // The tick lets the final position be published before it is noted; otherwise a late
             // update could look like movement during the pause.
             tick();
             const double at = app->playbackTime();
             const QString shown = live->elapsedText();
             seconds(0.3);
             // Paused is a state within playing: isPlaying() stays true, so checking it alone does
             // not tell whether sound is running.
             EXPECT_TRUE(app->isPlaying() && app->isPaused());
             EXPECT_EQ(app->playbackTime(), at);
             EXPECT_FALSE(live->running());
             EXPECT_EQ(live->elapsedText(), shown);
             EXPECT_FALSE(strip("bass").isActive());
             EXPECT_FALSE(clickStrip.clickActive());
         }},
        {"resume",
         {{Who::screen, [this] { app->resume(); }},
          {Who::key, [this] { app->togglePlayback(); }},
          {Who::remote, [this, engineIs] { remote(R"({"type":"transport","action":"play"})", engineIs(TransportPhase::playing)); }},
          {Who::live, [this] { live->togglePlayback(); }}},
         [this] {
             // Read before time moves on. Of the 0.3 s that follow, 0.2 s has to show, which
             // leaves room for the published position lagging by a tick.
             const double at = app->playbackTime();
             seconds(0.3);
             EXPECT_FALSE(app->isPaused());
             EXPECT_GT(app->playbackTime(), at + 0.2);
             EXPECT_TRUE(strip("bass").isActive());
             EXPECT_TRUE(live->running());
         }},
        {"seek",
         {{Who::screen, [this] { app->seekTo(0.5); }}},
         [this] {
             tick();
             // The seek takes a fraction of the song: 0.5 of 12 s is 6 s, plus up to one tick of
             // playing. At 2 s a bar that is bar 3 from 0, which the live view writes as "4".
             EXPECT_NEAR(app->playbackTime(), 6.0, 0.07);
             EXPECT_EQ(app->currentBar(), 3);
             EXPECT_NEAR(app->engine().playbackTime(), app->playbackTime(), 0.06);
             EXPECT_EQ(live->elapsedText(), "0:06");
             EXPECT_EQ(live->barText(), "4");
             // Half a second is one beat at 120, so at least one beat message is due after the
             // jump.
             seconds(0.5);
             EXPECT_TRUE(phoneGot("beat", "bar", 3));
         }},
        {"level",
         {{Who::screen, [this] { strip("bass").faderMoved(0.5); clock.runDue(); }},
          {Who::remote, [this] {
               // 0.5 is exact in binary, so comparing the float with == holds here; a value such
               // as 0.3 would need a tolerance.
               remote(R"({"type":"mixer","instrument":"bass","value":0.5})", [this] { return app->engine().volume("bass") == 0.5f; });
           }}},
         [this] {
             tick();
             EXPECT_EQ(strip("bass").volume(), 0.5);
             // 20 * log10(0.5) is -6.02, shown with one decimal.
             EXPECT_EQ(strip("bass").volumeDB(), QStringLiteral("-6.0"));
             EXPECT_EQ(app->captureMixerSnapshot().stemVolumes.at("bass"), 0.5f);
         }},
        {"mute",
         {{Who::screen, [this] { strip("drums").toggleMute(); }},
          {Who::remote, [this] {
               // A mute travels in "boolValue", where a level uses "value"; both name the
               // instrument in the same kind of message.
               remote(R"({"type":"mixer","instrument":"drums","boolValue":true})", [this] { return app->engine().isMuted("drums"); });
           }}},
         [this] {
             tick();
             EXPECT_TRUE(strip("drums").isMuted());
             EXPECT_FALSE(strip("drums").isActive());
             EXPECT_FALSE(strip("bass").isMuted());
             EXPECT_TRUE(app->captureMixerSnapshot().stemMutes.at("drums"));
         }},
        {"solo",
         {{Who::screen, [this] { strip("keys").toggleSolo(); }}},
         [this] {
             // Starts with the drums still muted by the row before, which is what lets the end of
             // this row tell a mute by hand from one the solo caused.
             tick();
             EXPECT_TRUE(strip("keys").isSoloed());
             // Every strip the solo silences reads as muted.
             EXPECT_TRUE(strip("bass").isMuted() && strip("drums").isMuted());
             EXPECT_FALSE(strip("bass").isActive());
             EXPECT_FALSE(strip("keys").isMuted());
             EXPECT_TRUE(app->captureMixerSnapshot().stemSolos.at("keys"));
             strip("keys").toggleSolo();
             // The drums the row before muted by hand stay muted.
             EXPECT_FALSE(strip("bass").isMuted());
             EXPECT_TRUE(strip("drums").isMuted());
             // The next row begins by toggling this mute, so it has to start unmuted or the toggle
             // would clear it.
             app->engine().setMuted("drums", false);
         }},
        // A stem muted by hand stays muted through a solo and its un-solo,
        // however the solo comes and goes.
        {"solo and un-solo over a hand mute",
         {{Who::screen, [this] {
               strip("drums").toggleMute();
               strip("keys").toggleSolo();
               EXPECT_TRUE(strip("keys").isSoloed());
               strip("keys").toggleSolo();
           }},
          // The solo as a saved mix holds it: applied again, its un-solo gives the hand mute back.
          {Who::snapshot, [this] {
               strip("drums").toggleMute();
               strip("keys").toggleSolo();
               const MixerSnapshot soloed = app->captureMixerSnapshot();
               // While a solo is on, the current mutes no longer tell which were set by hand, so
               // the snapshot carries the earlier ones as well: drums alone.
               EXPECT_EQ(soloed.stemMutesBeforeSolo, (std::map<QString, bool>{{"bass", false}, {"drums", true}, {"keys", false}}));
               // Clearing both solo and mute first means that what shows afterwards can come from
               // the applied snapshot alone.
               strip("keys").toggleSolo();
               strip("drums").toggleMute(); // nothing muted any more
               // Going through JSON proves that the mutes from before the solo survive saving, not
               // just a copy in memory.
               app->applyMixerSnapshot(MixerSnapshot::fromJson(soloed.toJson()));
               EXPECT_TRUE(strip("keys").isSoloed());
               strip("keys").toggleSolo();
           }}},
         [this] {
             tick();
             EXPECT_FALSE(strip("keys").isSoloed());
             EXPECT_TRUE(strip("drums").isMuted());
             EXPECT_FALSE(strip("bass").isMuted() || strip("keys").isMuted());
             EXPECT_TRUE(app->captureMixerSnapshot().stemMutes.at("drums"));
             // Without a solo there is nothing to give back, so the field is empty rather than a
             // map of false values.
             EXPECT_FALSE(app->captureMixerSnapshot().stemMutesBeforeSolo);
             app->engine().setMuted("drums", false);
         }},
        {"click on",
         {{Who::screen, [this] { clickStrip.toggleEnabled(); }},
          {Who::remote, [this] {
               // The command toggles, so it ends in "on" because startAll switched the click off.
               remote(R"({"type":"click","action":"toggle"})", [this] { return app->engine().isClickEnabled(); });
           }},
          {Who::live, [this] { live->toggleClick(); }}},
         [this] {
             tick();
             EXPECT_TRUE(app->clickEnabled());
             EXPECT_EQ(live->clickHelp(), "Click track on");
             EXPECT_TRUE(clickStrip.isEnabled() && clickStrip.clickActive());
             // Looks past the switch at the click track itself, which clicks because the transport
             // is still running from the resume row.
             EXPECT_TRUE(app->engine().clickTrack().isClicking());
         }},
        {"master",
         {{Who::screen, [this] { masterStrip.faderMoved(0.5); clock.runDue(); }},
          {Who::remote, [this] {
               remote(R"({"type":"mixer","action":"master","value":0.5})", [this] { return app->engine().masterVolume() == 0.5f; });
           }}},
         [this] {
             tick();
             EXPECT_EQ(masterStrip.gainText(), QStringLiteral("-6.0 dB"));
             EXPECT_EQ(app->captureMixerSnapshot().masterVolume, 0.5f);
         }},
        {"stop",
         {{Who::screen, [this] { app->stop(); }},
          {Who::remote, [this, engineIs] { remote(R"({"type":"transport","action":"stop"})", engineIs(TransportPhase::stopped)); }},
          {Who::live, [this] { live->stop(); }}},
         [this] {
             // Stop, unlike pause, clears both flags and returns the position to the start. The
             // application reports bar 0, and the live view shows the same bar as "1".
             tick();
             EXPECT_FALSE(app->isPlaying() || app->isPaused());
             EXPECT_EQ(app->playbackTime(), 0.0);
             EXPECT_EQ(app->currentBar(), 0);
             EXPECT_FALSE(strip("bass").isActive());
             EXPECT_FALSE(live->running());
             EXPECT_EQ(live->elapsedText(), "0:00");
             EXPECT_EQ(live->barText(), "1");
         }},
        {"song change",
         {{Who::screen, [this] { select("beta"); }},
          {Who::remote, [this] {
               // The selection may be null, so it is tested before its id is read.
               remote(R"({"type":"setlist","songId":"beta"})", [this] { return app->selectedSong() && app->selectedSong()->id == "beta"; });
           }},
          {Who::live, [this] { live->nextSong(); }}},
         [this] {
             seconds(0.4);
             // The new tempo has to reach the song and the click, so a click left at alpha's 120
             // fails here.
             EXPECT_EQ(app->selectedSong()->bpm, 90.0);
             EXPECT_EQ(app->engine().clickBpm(), 90.0);
             // The live view shows the song that plays, chosen there or not.
             EXPECT_EQ(live->title(), "Song beta");
             EXPECT_EQ(live->statusText(), "NOW PLAYING");
             EXPECT_EQ(live->bpmText(), "90");
             // Its saved chains, stem and master, as when chosen on screen.
             EXPECT_EQ(app->effectsChain("bass"), lowsBy(6));
             EXPECT_EQ(lowShelfGain(*app, "bass"), 6.0f);
             EXPECT_TRUE(phoneGot("song_change", "title", "Song beta"));
             // Bars count at its tempo and metre: 2.1 s at 90 in 3/4 is bar 1, beat 0
             // (no count-in: the live entry brought one).
             app->setCountInBars(0);
             app->play();
             seconds(2.1);
             EXPECT_EQ(app->currentBar(), 1);
             EXPECT_EQ(app->currentBeat(), 0);
             EXPECT_EQ(live->barText(), "2");
             app->stop();
         }},
    };
    for (const Who who : {Who::screen, Who::key, Who::remote, Who::live, Who::snapshot}) {
        // Each driver starts on a new application. The screens are dropped before app.reset()
        // because they hold pointers to the old one.
        dropScreens();
        app.reset();
        startAll();
        for (const auto& op : operations) {
            const auto by = op.by.find(who);
            if (by == op.by.end()) continue;
            // Adds the driver and the operation to every failure reported in this pass, since the
            // same checks run for several drivers.
            SCOPED_TRACE(std::string(nameOf(who)) + " " + op.what);
            by->second();
            op.shows();
        }
    }
}

// The click, count-in, tap-tempo and trim controls are the engine's: set by
// a screen, a key, a controller, a mix snapshot or the live view, the engine
// holds the value, every screen shows it, the controllers' status says it,
// and a hand-made change of the click's alignment is in beat_sync.json.
TEST_F(ScreensFollow, EveryActorSetsTheClickCountInTapAndTrimControls) {
    // Lets a row capture one small callable by value and pass it a literal command with its wait
    // condition.
    auto remoteTo = [this](const char* command, std::function<bool()> done) { remote(command, done); };
    // Four taps 0.4 s apart: 150 BPM.
    auto tapFour = [this](const std::function<void()>& tapOnce) {
        for (int i = 0; i < 4; ++i) {
            // The clock moves between taps and not before the first, giving three gaps: 60 / 0.4 =
            // 150. The test clock is advanced, so nothing waits in real time.
            if (i) clock.advanceSeconds(0.4);
            tapOnce();
        }
    };
    // Most rows put their setting back at the end, because later rows count on 120 BPM, no
    // count-in and audible count-in sound.
    const std::vector<Operation> operations = {
        {"beat offset +10 ms",
         {{Who::screen, [this] { clickSync->nudgeBeatOffset(0.01); }},
          // 0.02 beats at the song's 120 BPM.
          {Who::remote, [remoteTo, this] {
               // A controller sends the offset in beats: 0.02 * 60 / 120 = 0.01 s. The status it
               // gets back is in seconds, which is why the check below looks for 0.01.
               remoteTo(R"({"type":"click","action":"offset","value":0.02})",
                        [this] { return std::fabs(app->engine().clickBeatOffset() - 0.01) < 1e-9; });
               // A controller's offsets are written once their burst is over, off the main thread.
               clock.advanceSeconds(1);
               // The file is polled because the engine's value changes before the write is
               // finished.
               ASSERT_TRUE(waitFor([this] {
                   const auto onDisk = beatSyncOnDisk();
                   return onDisk && std::fabs(onDisk->beatOffset - 0.01) < 1e-9;
               }));
           }},
          {Who::live, [this] { live->nudgeBeatOffset(0.01); }}},
         [this] {
             EXPECT_NEAR(app->engine().clickBeatOffset(), 0.01, 1e-9);
             EXPECT_NEAR(app->activeBeatOffset(), 0.01, 1e-9);
             EXPECT_EQ(clickSync->offsetText(), "+10ms");
             EXPECT_EQ(live->beatOffsetText(), "+10");
             EXPECT_TRUE(statusSays("beatOffset", 0.01));
             ASSERT_TRUE(beatSyncOnDisk());
             EXPECT_NEAR(beatSyncOnDisk()->beatOffset, 0.01, 1e-9);
             // The next nudge on screen goes on from it, and is saved too.
             clickSync->nudgeBeatOffset(0.001);
             // 10 ms plus 1 ms. A screen that had kept its own older value would arrive at 1 ms
             // instead, so this shows that nudges add to the engine's value whoever set it.
             EXPECT_NEAR(app->engine().clickBeatOffset(), 0.011, 1e-9);
             EXPECT_EQ(live->beatOffsetText(), "+11");
             EXPECT_NEAR(beatSyncOnDisk()->beatOffset, 0.011, 1e-9);
             EXPECT_TRUE(statusSays("beatOffset", 0.011));
             // Leaves a zero offset for the rows that follow.
             clickSync->resetBeatOffset();
         }},
        {"click tempo +1",
         {{Who::screen, [this] { clickSync->nudgeClickBpm(1); }},
          {Who::live, [this] { live->nudgeClickBpm(1); }}},
         [this] {
             EXPECT_EQ(app->engine().clickBpm(), 121.0);
             EXPECT_EQ(app->activeClickBpm(), 121.0);
             EXPECT_EQ(clickSync->tempoText(), "121.0");
             EXPECT_EQ(live->clickBpmText(), "121.0");
             EXPECT_TRUE(statusSays("clickBpm", 121.0));
             ASSERT_TRUE(beatSyncOnDisk());
             EXPECT_EQ(beatSyncOnDisk()->clickBpm, 121.0);
             // Resetting removes the click's own tempo instead of storing 120: the click falls
             // back to the song's tempo, and the file remains without a clickBpm.
             clickSync->resetClickBpm();
             EXPECT_EQ(app->engine().clickBpm(), 120.0);
             EXPECT_FALSE(beatSyncOnDisk()->clickBpm);
         }},
        {"count-in 2 bars",
         {{Who::screen, [this] { transport->cycleCountIn(); transport->cycleCountIn(); }},
          {Who::remote, [remoteTo, this] {
               // The command sets the number directly, while the screen and the live view get to 2
               // by cycling twice from 0.
               remoteTo(R"({"type":"click","action":"countIn","value":2})", [this] { return app->engine().countInBars() == 2; });
           }},
          {Who::snapshot, [this] { snapshot([](MixerSnapshot& m) { m.countInBars = 2; }); }},
          {Who::live, [this] { live->cycleCountIn(); live->cycleCountIn(); }}},
         [this] {
             EXPECT_EQ(app->engine().countInBars(), 2);
             EXPECT_EQ(app->countInBars(), 2);
             EXPECT_EQ(transport->countInLabel(), "2");
             EXPECT_EQ(live->countInFace(), "2");
             EXPECT_EQ(app->captureMixerSnapshot().countInBars, 2);
             EXPECT_TRUE(statusSays("countInBars", 2));
             // Back to 0 so that the trim row's playback starts at once, without two bars of
             // counting first.
             app->setCountInBars(0);
         }},
        {"count-in sound off",
         {{Who::screen, [this] { transport->toggleCountInAudio(); }},
          {Who::snapshot, [this] { snapshot([](MixerSnapshot& m) { m.countInAudioEnabled = false; }); }},
          {Who::live, [this] { live->toggleCountInAudio(); }}},
         [this] {
             EXPECT_FALSE(app->engine().countInAudible());
             EXPECT_FALSE(app->countInAudioEnabled());
             EXPECT_FALSE(transport->countInAudio());
             EXPECT_EQ(live->countInAudioHelp(), "Count-in audio off (visual only)");
             EXPECT_FALSE(app->captureMixerSnapshot().countInAudioEnabled);
             EXPECT_TRUE(statusSays("countInAudible", false));
             // The screen and the live view toggle this setting, so the row relies on the sound
             // being on when it starts and leaves it on.
             app->setCountInAudioEnabled(true);
         }},
        {"tap tempo",
         {{Who::screen, [this, tapFour] { tapFour([this] { transport->handleTapTempo(); }); }}},
         [this] {
             // The fourth tap applies the tempo, so it is checked where it is held or sent:
             // engine, transport text, song, click, disk, controllers and phones.
             EXPECT_EQ(app->engine().tapBpm(), 150.0);
             EXPECT_EQ(transport->tapText(), "150");
             // Applied: the song's tempo, the click, song.json, the phones.
             EXPECT_EQ(app->selectedSong()->bpm, 150.0);
             EXPECT_EQ(app->engine().clickBpm(), 150.0);
             EXPECT_EQ(song("alpha").bpm, 150.0);
             EXPECT_EQ(Song::fromJson(json::parse(readFile(file("alpha", "song.json")))).bpm, 150.0);
             EXPECT_TRUE(statusSays("tapBpm", 150.0));
             EXPECT_TRUE(statusSays("bpm", 150.0));
             EXPECT_TRUE(phoneGot("song_change", "bpm", 150.0));
             app->setSongTempo(120);
             // More than the 2 s gap that ends a series, so a later tap does not join these four.
             clock.advanceSeconds(3); // the series ends
         }},
        // A controller's taps go to the beat tracker alone: the click, the
        // song, its files and the mixer's TAP stay as they were.
        {"tap tempo from a controller",
         {{Who::remote, [this, tapFour] {
              // Read before the first tap, so that the comparison covers everything the taps might
              // have written.
              songFilesBefore = {readFile(file("alpha", "song.json")), readFile(file("alpha", "beat_sync.json"))};
              QSignalSpy taps(&app->engine(), &VellorEngine::tapped);
              tapFour([&] {
                  // Each tap raises the tracker's beat by at least one. Waiting for that makes
                  // sure one tap has arrived before the clock moves on for the next.
                  const int before = app->engine().clickSync().currentBeat();
                  remote(R"({"type":"sync","action":"tap"})",
                         [&] { return app->engine().clickSync().currentBeat() > before; });
              });
              // The engine's own tap signal never fires, which separates this path from the
              // mixer's TAP.
              EXPECT_EQ(taps.count(), 0);
          }}},
         [this] {
             EXPECT_EQ(app->engine().clickSync().currentBeat(), 4);
             // Still 0 because the row before has no controller entry: nobody has used the mixer's
             // TAP in this driver's application.
             EXPECT_EQ(app->engine().tapBpm(), 0.0);
             EXPECT_EQ(app->engine().clickBpm(), 120.0);
             EXPECT_FALSE(app->activeClickBpm());
             EXPECT_EQ(app->selectedSong()->bpm, 120.0);
             EXPECT_EQ(song("alpha").bpm, 120.0);
             EXPECT_EQ(readFile(file("alpha", "song.json")), songFilesBefore.first);
             EXPECT_EQ(readFile(file("alpha", "beat_sync.json")), songFilesBefore.second);
         }},
        {"trim 2 s to 8 s, then play",
         {{Who::screen, [this] { ASSERT_TRUE(app->saveTrim(song("alpha"), {2, 8}).ok()); app->play(); }},
          {Who::key, [this] { ASSERT_TRUE(app->saveTrim(song("alpha"), {2, 8}).ok()); app->togglePlayback(); }},
          {Who::remote, [this] {
               ASSERT_TRUE(app->saveTrim(song("alpha"), {2, 8}).ok());
               remote(R"({"type":"transport","action":"play"})", [this] { return app->engine().phase() == TransportPhase::playing; });
           }},
          {Who::live, [this] { ASSERT_TRUE(app->saveTrim(song("alpha"), {2, 8}).ok()); live->togglePlayback(); }}},
         [this] {
             // Playback starts at the trim's start, so 1.1 s later the engine stands at 2 + 1.1 =
             // 3.1 s and the live view counts from the song's own zero, "0:03".
             seconds(1.1);
             EXPECT_EQ(app->engine().trim(), (TrimSettings{2, 8}));
             EXPECT_NEAR(app->engine().playbackTime(), 3.1, 0.07);
             // The screens show the last position tick's.
             EXPECT_NEAR(app->playbackTime(), 3.05, 0.06);
             EXPECT_EQ(live->elapsedText(), "0:03");
             EXPECT_TRUE(statusSays("trimStart", 2.0));
             EXPECT_TRUE(statusSays("trimEnd", 8.0));
             // It stops at the trim end, and the next start is from its start again.
             seconds(5.0);
             // The trimmed part is 8 - 2 = 6 s long and 1.1 + 5.0 = 6.1 s have passed. The
             // position rests at 2.0, the trim's start, not at 0.
             EXPECT_FALSE(app->isPlaying());
             EXPECT_EQ(app->playbackTime(), 2.0);
             ASSERT_TRUE(app->removeTrim(song("alpha")));
             EXPECT_FALSE(app->engine().trim());
             // Without the trim the resting position moves from 2.0 back to the song's beginning.
             EXPECT_EQ(app->playbackTime(), 0.0);
         }},
    };
    // The key driver takes part in the trim row alone and the snapshot driver in the two count-in
    // rows; the fresh application lets them start there without the rows before.
    for (const Who who : {Who::screen, Who::key, Who::remote, Who::snapshot, Who::live}) {
        dropScreens();
        app.reset();
        startAll();
        for (const auto& op : operations) {
            const auto by = op.by.find(who);
            if (by == op.by.end()) continue;
            SCOPED_TRACE(std::string(nameOf(who)) + " " + op.what);
            by->second();
            op.shows();
        }
    }
}

// The mixer screen after a controller's play, level, mute and click.
TEST_F(ScreensFollow, TheMixerShowsARemotePlayLevelMuteAndClick) {
    // The mixer is shown before the commands are sent, so it has to follow changes that reach it
    // while it is open.
    startAll();
    showMixer();
    remote(R"({"type":"transport","action":"play"})", [&] { return app->engine().phase() == TransportPhase::playing; });
    // Each command is waited for before the next is sent, so the screen is drawn with all four in
    // effect. 0.25 is exact as a float, like 0.5.
    remote(R"({"type":"mixer","instrument":"bass","value":0.25})", [&] { return app->engine().volume("bass") == 0.25f; });
    remote(R"({"type":"mixer","instrument":"drums","boolValue":true})", [&] { return app->engine().isMuted("drums"); });
    remote(R"({"type":"click","action":"toggle"})", [&] { return app->engine().isClickEnabled(); });
    seconds(2.3);
    settle();
    // 2.3 s at 120 is 4.6 beats, which is past the first bar of four: bar 1 counted from 0.
    EXPECT_EQ(app->currentBar(), 1);
    grab(QStringLiteral("screens_follow_remote.png"));
}

} // namespace
} // namespace vellor::mixer::test
