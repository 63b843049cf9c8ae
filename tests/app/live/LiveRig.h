#pragma once
// The live performance view over the whole application state (offline audio
// devices, a hand-driven clock, song packages in a temporary library): its
// model on its own, or the whole screen in a real scene (software renderer,
// offscreen) with grabs into the test output folder.
#include "app/live/LiveModule.h"
#include "app/live/LivePerformanceModel.h"
#include "app/live/NotesPanelModel.h"
#include "tests/app/state/AppScreenRig.h"

#include <memory>

namespace vellor::live::test {

using namespace vellor::test;

class LiveRig : public AppScreenRig<&live::initialize> {
protected:
    LiveRig() { settleTime = std::chrono::milliseconds(40); }
    void TearDown() override {
        view.reset();
        model.reset();
        AppScreenRig::TearDown();
    }

    // A song entry for a generated package.
    static SetlistEntry songEntry(const std::string& id, double bpm = 120, std::optional<double> seconds = 4) {
        return SetlistEntry(id, "Song " + id, "Band", bpm, seconds, "");
    }
    static SetlistEntry clickEntry(const std::string& title, double bpm, std::optional<TimeSignature> ts = {}) {
        auto e = SetlistEntry::dummy(title, "", bpm, ts.value_or(TimeSignature::common), true, std::nullopt, {}, "");
        e.timeSignature = ts;
        return e;
    }
    // A song whose engine load fails (its MIDI part is not a MIDI file).
    void writeBrokenSong(const std::string& id) {
        Song s = writeSong({id});
        s.instruments["keys"] = InstrumentConfig{"keys", "midi/keys.mid", std::nullopt, std::nullopt};
        writeFile(file(id, "midi/keys.mid"), "not a midi file");
        writeFile(file(id, "song.json"), json::toBytes(json::pretty(s.toJson())));
    }

    // Live mode with these entries; the view's model made and on screen.
    void goLive(std::vector<SetlistEntry> entries, TransitionMode mode = TransitionMode::manual, double gap = 5,
                int startIndex = 0) {
        app->enterLiveMode(PerformanceSetlist("Friday Gig", std::move(entries), mode, gap));
        app->setActiveSetlistEntryIndex(startIndex);
        appear();
    }
    // A fresh view model (as the window makes one with each live screen).
    void appear() {
        model = std::make_unique<LivePerformanceModel>();
        model->setApp(app.get());
        model->appear();
    }

    // The whole screen, `size` big, on the running state.
    QQuickItem* showScreen(QSize size = {1280, 800}) {
        model.reset();
        QQuickItem* root = showOnState("import QtQuick\nimport Vellor.Live\nLivePerformanceView { width: " +
                                       QByteArray::number(size.width()) + "; height: " +
                                       QByteArray::number(size.height()) + " }");
        screen = root ? root->property("model").value<LivePerformanceModel*>() : nullptr;
        settle();
        return root;
    }
    // The click tempo the generator runs at.
    double clickTempo() { return app->engine().clickBpm(); }

    std::unique_ptr<LivePerformanceModel> model;
    LivePerformanceModel* screen = nullptr;
};

} // namespace vellor::live::test
