// The transport bar's SAVE MIX and tap tempo over the real application
// state: the mix goes to "mix.json" and into the live setlist entry (on disk
// and in the live copy, click-only entries too) and the confirmation shows
// only when every write succeeded, a failure in the save banner; taps set
// the song's and the click's tempo.
#include "app/mixer/MixerTransportModel.h"
#include "app/state/SetlistManager.h"
#include "tests/app/mixer/MixerScreenRig.h"
#include "tests/app/state/SetlistStoreWait.h"

#include <QFile>

#include <cmath>

namespace vellor::mixer::test {
namespace {

class MixerSaveTap : public MixerScreenRig {
protected:
    MixerTransportModel* transport() { return find("transport")->property("viewModel").value<MixerTransportModel*>(); }

    // A setlist of three entries on disk, performed live at entry `index`.
    PerformanceSetlist goLive(std::vector<SetlistEntry> entries, int index) {
        PerformanceSetlist setlist("Friday", std::move(entries));
        SetlistManager store;
        EXPECT_TRUE(saveNow(store, setlist).ok());
        app->enterLiveMode(setlist);
        app->setActiveSetlistEntryIndex(index);
        return setlist;
    }
    std::optional<MixerSnapshot> entrySnapshotOnDisk(const PerformanceSetlist& setlist, int index) {
        SetlistManager store;
        store.loadSetlists();
        for (const auto& s : store.setlists())
            if (s.id == setlist.id) return s.entries.at(std::size_t(index)).mixerSnapshot;
        ADD_FAILURE() << "setlist not on disk";
        return std::nullopt;
    }
    static SetlistEntry entryFor(const Song& s) { return SetlistEntry(s.id, s.title, s.artist, s.bpm, s.duration, ""); }

    // SAVE MIX pressed, and its writes waited for (it logs once they are done).
    void saveMix() {
        const int before = logs.count("mixer snapshot for ");
        click(find("saveMix"));
        EXPECT_TRUE(waitFor([&] { return logs.count("mixer snapshot for ") > before; }));
        settle();
    }

    // A click on TAP as the window system delivers one, its press stamped
    // `stampMs` on the window system's clock (whose zero is its own).
    void tapStamped(QQuickItem* tap, int stampMs) {
        ASSERT_TRUE(waitFor([&] { return sceneSettled(view.get()); }));
        const QPointF at = centreOf(tap);
        const QPointF global = view->mapToGlobal(at);
        qt_handleMouseEvent(view.get(), at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, {}, stampMs);
        qt_handleMouseEvent(view.get(), at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, {},
                            stampMs + 60);
        QCoreApplication::processEvents();
    }
    // A click on TAP pressed now on the test's clock, handled at once.
    void tapNow(QQuickItem* tap) {
        tapStamped(tap, 100000 + int(std::lround(clock.nowSeconds() * 1000)));
        settle();
    }
};

TEST_F(MixerSaveTap, SaveMixWritesTheSongsMixAndTheLiveEntry) {
    const Song a = writeSong({"a", 120, 4, 2, {"bass", "drums", "vocals"}});
    const Song b = writeSong({"b", 100, 4, 2});
    start();
    select("a");
    ASSERT_TRUE(showMixer());
    const auto setlist = goLive({entryFor(b), entryFor(a), entryFor(b)}, 1);
    app->engine().setVolume("bass", 0.5f);
    app->engine().setMuted("drums", true);
    app->setCountInBars(1);

    saveMix();
    const auto onDisk = songfiles::loadMix(folder("a"));
    ASSERT_TRUE(onDisk);
    EXPECT_FLOAT_EQ(onDisk->stemVolumes.at("bass"), 0.5f);
    EXPECT_TRUE(onDisk->stemMutes.at("drums"));
    EXPECT_FALSE(onDisk->stemSolos.at("vocals"));
    EXPECT_EQ(onDisk->countInBars, 1);
    EXPECT_EQ(entrySnapshotOnDisk(setlist, 1), onDisk);
    EXPECT_FALSE(entrySnapshotOnDisk(setlist, 0));
    EXPECT_EQ(app->activeSetlist()->entries[1].mixerSnapshot, onDisk);
    EXPECT_TRUE(QFile::exists(file("a", "effects.json")));
    EXPECT_TRUE(logs.hasLine("[Mixer] 💾 Saved mixer snapshot for Song a"));

    QQuickItem* confirm = find("saveConfirm");
    EXPECT_TRUE(transport()->showSaveConfirm());
    EXPECT_EQ(text(find("saveConfirmText")), "Mix Saved!");
    EXPECT_TRUE(find("live")->isVisible());
    EXPECT_FALSE(find("setlist")->isVisible());
    grab("mixer_live_saved.png");
    // A second press while it shows writes again but does not lengthen it.
    clock.advanceSeconds(1.0);
    app->engine().setVolume("bass", 0.25f);
    saveMix();
    EXPECT_FLOAT_EQ(songfiles::loadMix(folder("a"))->stemVolumes.at("bass"), 0.25f);
    EXPECT_FLOAT_EQ(entrySnapshotOnDisk(setlist, 1)->stemVolumes.at("bass"), 0.25f);
    clock.advanceSeconds(0.5);
    EXPECT_FALSE(transport()->showSaveConfirm());
    EXPECT_TRUE(waitFor([&] { return !confirm->isVisible(); }));

    // The setlist gone from disk: the save banner says so, the song's mix is still written.
    QFile::remove(SetlistManager().setlistsDirectory() + "/" + QString::fromStdString(setlist.id) + ".json");
    app->engine().setVolume("bass", 0.75f);
    saveMix();
    EXPECT_FALSE(transport()->showSaveConfirm());
    EXPECT_FALSE(confirm->isVisible());
    EXPECT_EQ(app->saveProblem(), "The mix was not stored in the setlist: the setlist is not on disk.");
    EXPECT_FLOAT_EQ(songfiles::loadMix(folder("a"))->stemVolumes.at("bass"), 0.75f);
    EXPECT_TRUE(logs.hasLine("[AppState] ❌ SAVE MIX: setlist not written: the setlist is not on disk"));
    EXPECT_TRUE(logs.hasLine("[Mixer] ❌ Could not save mixer snapshot for Song a: The mix was not stored in the "
                             "setlist: the setlist is not on disk."));
}

TEST_F(MixerSaveTap, SaveMixOfAClickOnlyEntryGoesIntoItsSetlistEntry) {
    writeSong({"a", 120, 4, 2});
    start();
    ASSERT_TRUE(showMixer());
    const SetlistEntry warmUp = SetlistEntry::dummy("Warm-up", "", 90, TimeSignature::common, true, std::nullopt, {}, "");
    const auto setlist = goLive({entryFor(song("a")), warmUp}, 1);
    app->loadDummyEntry(warmUp);
    app->engine().setMasterVolume(0.6f);
    settle();

    saveMix();
    const auto saved = entrySnapshotOnDisk(setlist, 1);
    ASSERT_TRUE(saved);
    EXPECT_FLOAT_EQ(saved->masterVolume, 0.6f);
    EXPECT_TRUE(saved->stemVolumes.empty());
    EXPECT_EQ(app->activeSetlist()->entries[1].mixerSnapshot, saved);
    EXPECT_TRUE(transport()->showSaveConfirm());
    EXPECT_TRUE(logs.hasLine("[Mixer] 💾 Saved mixer snapshot for click-only"));
}

TEST_F(MixerSaveTap, TapTempoShowsFromTheThirdTapAndAppliesFromTheFourth) {
    writeSong({"a", 100, 3, 2});
    writeSong({"b", 90, 4, 2});
    start();
    select("a");
    ASSERT_TRUE(showMixer());
    app->nudgeClickBpm(5); // an override the taps clear
    app->nudgeBeatOffset(0.02);
    QQuickItem* tap = find("tap");

    for (int i = 0; i < 3; ++i) {
        if (i) clock.advanceSeconds(0.5);
        tapNow(tap);
    }
    EXPECT_EQ(text(tap), "120");
    EXPECT_DOUBLE_EQ(app->selectedSong()->bpm, 100.0);

    // Flash for 0.08 s after each tap.
    clock.advanceSeconds(0.5);
    tapNow(tap);
    EXPECT_TRUE(transport()->tapFlash());
    clock.advanceSeconds(0.08);
    EXPECT_FALSE(transport()->tapFlash());

    auto& generator = app->engine().clickTrack();
    EXPECT_DOUBLE_EQ(app->selectedSong()->bpm, 120.0);
    EXPECT_DOUBLE_EQ(generator.bpm(), 120.0);
    EXPECT_EQ(generator.beatsPerBar(), 3);
    EXPECT_FALSE(app->activeClickBpm());
    EXPECT_DOUBLE_EQ(song("a").bpm, 120.0); // the library list follows the saved song
    EXPECT_DOUBLE_EQ(Song::fromJson(json::parse(readFile(file("a", "song.json")))).bpm, 120.0);
    const auto sync = songfiles::BeatSync::load(folder("a"));
    ASSERT_TRUE(sync);
    EXPECT_DOUBLE_EQ(sync->beatOffset, 0.02);
    EXPECT_FALSE(sync->clickBpm);
    EXPECT_TRUE(logs.hasLine("[TapTempo] Set BPM: 120.0"));

    // Every tap from then on applies again; 0.49 s apart is 122.5, shown as 123.
    for (int i = 0; i < 8; ++i) {
        clock.advanceSeconds(0.49);
        tapNow(tap);
    }
    EXPECT_EQ(text(tap), "123");
    EXPECT_DOUBLE_EQ(generator.bpm(), 122.5);
    EXPECT_TRUE(logs.hasLine("[TapTempo] Set BPM: 122.5"));

    // Another song and back: the tapped tempo is the one loaded.
    select("b");
    select("a");
    EXPECT_DOUBLE_EQ(app->selectedSong()->bpm, 122.5);
    EXPECT_DOUBLE_EQ(generator.bpm(), 122.5);

    // Without a song the tempo is shown but nothing is applied.
    app->loadDummyEntry(SetlistEntry::dummy("Solo", "", 90, TimeSignature::common, true, std::nullopt, {}, ""));
    logs.clear();
    for (int i = 0; i < 4; ++i) {
        clock.advanceSeconds(i ? 1.0 : 2.5);
        tapNow(tap);
    }
    EXPECT_EQ(text(tap), "60");
    EXPECT_DOUBLE_EQ(generator.bpm(), 90.0);
    EXPECT_EQ(logs.count("[TapTempo] Set BPM: 60.0"), 0);
}

// A stall: eight taps 0.5 s apart reach the main thread together, late.
// Each is timed by its press event's stamp, so they still give 120 (timed
// as handled, they would all fall at one instant: 300).
TEST_F(MixerSaveTap, TapsHandledLateInOneBurstAreTimedByTheirPresses) {
    writeSong({"a", 100, 4, 2});
    start();
    select("a");
    ASSERT_TRUE(showMixer());
    QQuickItem* tap = find("tap");
    clock.advanceSeconds(5);
    for (int i = 0; i < 8; ++i) tapStamped(tap, 7000 + 500 * i);
    settle();
    EXPECT_EQ(text(tap), "120");
    EXPECT_DOUBLE_EQ(app->selectedSong()->bpm, 120.0);
    EXPECT_DOUBLE_EQ(app->engine().clickTrack().bpm(), 120.0);
    EXPECT_EQ(logs.count("[TapTempo] Set BPM: 120.0"), 5);
}

} // namespace
} // namespace vellor::mixer::test
