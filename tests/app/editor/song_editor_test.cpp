// The song editor over the real application state and song library: the
// tempo with its fine tune, what Save writes and refuses, re-detection with
// a fake detector, and the section analysis against a server on 127.0.0.1
// with the local fallback faked; the sheet opened from the song page's
// pencil and grabbed.
#include "app/ui/Palette.h"
#include "app/editor/EditorLogic.h"
#include "app/state/SetlistManager.h"
#include "platform/core/Paths.h"
#include "tests/app/editor/EditorRig.h"
#include "tests/app/state/SetlistStoreWait.h"
#include "tests/app/services/AnalysisTestSupport.h"
#include "tests/fakes/FakeHttpServer.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

namespace vellor::editor::test {
namespace {

using fakes::FakeHttpServer;

// Adds to the rig what the analysis tests share: the status texts of one run and a way to run it
// to its end. A test calls recordStatuses() once for a model and then analyze() for each run.
class SongEditor : public EditorRig {
protected:
    // Collects every status text the analysis shows, in order, into statuses.
    void recordStatuses(SongEditorModel& m) {
        // The model is also the connection's context, so the connection ends with it. Consecutive
        // repeats are dropped, since the signal may fire while the text stays the same.
        QObject::connect(&m, &SongEditorModel::analysisChanged, &m, [&m, this] {
            if (statuses.isEmpty() || statuses.back() != m.analysisStatus()) statuses << m.analysisStatus();
        });
    }
    // Clears the old texts first, so that statuses holds one run only, and returns when the model
    // is no longer analyzing. A failed wait leaves only this helper, not the calling test.
    void analyze(SongEditorModel& m) {
        statuses.clear();
        m.analyzeSections();
        ASSERT_TRUE(waitFor([&] { return !m.isAnalyzing(); }));
    }
    static QStringList rowNames(const SongEditorModel& m) {
        QStringList out;
        for (const auto& r : m.sections()->rows()) out << r.name;
        return out;
    }
    QStringList statuses;
};

SectionAnalysisService::DetectedSection detected(const char* name, qint64 start, qint64 end) {
    SectionAnalysisService::DetectedSection s;
    s.name = QString::fromLatin1(name);
    s.startBar = start;
    s.endBar = end;
    return s;
}

// The fine tune is the tempo's fraction: it opens at the tempo minus its
// nearest whole number, moving it gives that whole number plus the fine
// tune, Reset gives the whole number; the field and the stepper leave it.
TEST_F(SongEditor, FineTuneIsTheTemposFraction) {
    LocaleScope english("en_US");
    enum Kind { slider, reset, up, down };
    // The value matters for the slider alone; reset, up and down leave it at 0.
    struct Step {
        Kind kind;
        double value = 0;
    };
    struct Case {
        const char* what;
        double songBpm;
        std::vector<Step> steps;
        double bpm;
        const char* field;
        const char* fineTune;
        const char* effective;
    };
    // At 120.5 the nearest whole number is 121, so the fine tune opens at -0.5 and moving it to
    // -0.4 gives 121 - 0.4 = 120.6. Moving 96.13 to +0.2 starts from 96 and drops the old 0.13.
    // The whole number is not worked out again during a move: 2.1 on 120 shows +2.1, not +0.1 on
    // 122.
    const Case cases[] = {
        {"120.5 opens at -0.5", 120.5, {}, 120.5, "120.5", "-0.5", "Effective: 120.5 BPM"},
        {"96.13 opens at +0.1", 96.13, {}, 96.13, "96.13", "+0.1", "Effective: 96.1 BPM"},
        {"96.13, Reset", 96.13, {{reset}}, 96, "96", "+0.0", "Effective: 96.0 BPM"},
        {"96.13, +0.2", 96.13, {{slider, 0.2}}, 96.2, "96.2", "+0.2", "Effective: 96.2 BPM"},
        {"120.5, -0.4", 120.5, {{slider, -0.4}}, 120.6, "120.6", "-0.4", "Effective: 120.6 BPM"},
        {"120, +0.3 (a slider's float)", 120, {{slider, 0.30000000000000004}}, 120.3, "120.3", "+0.3", "Effective: 120.3 BPM"},
        {"120, +0.3, Reset", 120, {{slider, 0.3}, {reset}}, 120, "120", "+0.0", "Effective: 120.0 BPM"},
        {"the stepper keeps the fraction", 120, {{slider, 0.3}, {up}}, 121.3, "121.3", "+0.3", "Effective: 121.3 BPM"},
        {"past half a beat the whole number stays", 120, {{slider, 0.5}, {slider, 2.0}, {slider, 2.1}}, 122.1, "122.1", "+2.1",
         "Effective: 122.1 BPM"},
        {"and Reset goes back to it", 120, {{slider, -5}, {slider, 5}, {reset}}, 120, "120", "+0.0", "Effective: 120.0 BPM"},
        {"the stepper stops at 300", 299, {{up}, {up}}, 300, "300", "+0.0", "Effective: 300.0 BPM"},
        {"and at 30", 31, {{down}, {down}}, 30, "30", "+0.0", "Effective: 30.0 BPM"},
    };
    int n = 0;
    // All songs are written before start() loads the library. The counter then begins again at 0,
    // so the case at position n meets its own song "tn".
    for (const Case& c : cases) writeSong({"t" + std::to_string(n++), c.songBpm});
    start();
    n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = editorFor("t" + std::to_string(n++));
        for (const Step& s : c.steps) {
            if (s.kind == slider) m->setBpmFraction(s.value);
            if (s.kind == reset) m->resetFineTune();
            if (s.kind == up) m->stepUp();
            if (s.kind == down) m->stepDown();
        }
        // Sums such as 121 - 0.4 are not exact in binary, hence the tolerance; the texts below are
        // compared exactly.
        EXPECT_NEAR(m->bpm(), c.bpm, 1e-9);
        EXPECT_EQ(m->bpmText(), c.field);
        EXPECT_EQ(m->fineTuneText(), c.fineTune);
        EXPECT_EQ(m->effectiveText(), c.effective);
    }
}

TEST_F(SongEditor, TheTempoFieldReadsTheLocaleAndSaveRefusesUnusableTempos) {
    writeSong({"tempo", 120});
    start();
    select("tempo");
    struct Case {
        const char* locale;
        const char* typed;
        bool canSave;
        double bpm; // the tempo afterwards
    };
    // The tempo column is 0 where the typed text gives no usable tempo. The same "133.5" and
    // "133,5" are each read in the locale that writes them so.
    const Case cases[] = {
        {"en_US", "133.5", true, 133.5},  {"de_DE", "133,5", true, 133.5}, {"en_US", "400", true, 400},
        {"en_US", "0", false, 0},         {"en_US", "-120", false, -120},  {"en_US", "inf", false, 0},
        {"en_US", "", false, 0},          {"en_US", "fast", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.typed);
        LocaleScope locale(c.locale);
        auto m = editorFor("tempo");
        EXPECT_TRUE(m->canSave());
        m->setBpmText(QString::fromLatin1(c.typed));
        EXPECT_EQ(m->canSave(), c.canSave);
        // Rows with Save disabled and a 0 are not compared. The -120 row is, which shows that a
        // number Save refuses still becomes the model's tempo.
        if (c.canSave || c.bpm != 0) EXPECT_DOUBLE_EQ(m->bpm(), c.bpm);
        // Leaving the field: a number stays, other text gives way to the
        // last tempo.
        m->finishBpmText();
        // After "fast" the field goes back to 120 and Save is enabled again; after -120 the number
        // stays and so does the refusal.
        EXPECT_EQ(m->canSave(), c.canSave || m->bpmText() == "120");
        // A usable tempo has to enable Save again from whichever state the field was left in.
        m->setBpmText(QStringLiteral("121"));
        EXPECT_TRUE(m->canSave());
    }
    // 400 is saved although the stepper ends at 300; beyond the tempo range
    // the tempo is held to it, and the field shows what was saved, in the
    // user's locale.
    LocaleScope german("de_DE");
    struct Saved {
        const char* typed;
        double stored;
        const char* field;
        bool logged;
    };
    // The commas are German decimals: 12,5 is 12.5 and is raised to 20, while 4000 is lowered to
    // 400. The cases share one song, so each editor opens with the tempo the case before it saved.
    for (const Saved& c : {Saved{"400", 400, "400", false}, Saved{"4000", 400, "400", true},
                           Saved{"12,5", 20, "20", true}, Saved{"233,25", 233.25, "233,25", false}}) {
        SCOPED_TRACE(c.typed);
        // Without this, a warning from an earlier case would be counted again for this one.
        logs.clear();
        auto m = editorFor("tempo");
        m->setBpmText(QString::fromLatin1(c.typed));
        m->save();
        EXPECT_DOUBLE_EQ(stored("tempo").bpm, c.stored);
        // The file and the selected song must both hold the limited tempo, or the player would
        // differ from what is stored.
        EXPECT_DOUBLE_EQ(app->selectedSong()->bpm, c.stored);
        EXPECT_EQ(m->bpmText(), c.field);
        EXPECT_EQ(logs.contains("[SongEditor] ⚠️ tempo.vellor/song.json: bpm "), c.logged);
        EXPECT_EQ(logs.count("is out of range"), c.logged ? 1 : 0); // the library reads back what was written
    }
}

TEST_F(SongEditor, SaveWritesTheFieldsKeepsTheRestAndLeavesPlaybackAlone) {
    // The repeat counts 2 and 3 are there to be lost: saving writes 1 for each section. The year
    // is never edited and has to survive the save.
    writeSongEdited({"keep", 120, 4, 6, {"bass", "drums"}}, [](Song& s) {
        s.album = "First Album";
        s.year = 1999;
        s.key = "Eb minor";
        s.duration = 245.9;
        s.structure = {{"intro", 1, 8, 2}, {"Chorus A", 9, 16, 3}};
    });
    writeSongEdited({"odd", 100}, [](Song& s) { s.key = "H-Moll"; });
    start();
    select("keep");
    // A copy and not a reference, because the save below changes the selected song.
    const Song before = *app->selectedSong();
    app->setCountInBars(0);
    // Playback starts before the edit, so a reload of the engine by the save would show as a stop.
    app->play();
    seconds(0.5);
    ASSERT_TRUE(app->isPlaying());

    auto m = editorFor("keep");
    EXPECT_EQ(m->durationText(), "4:05");
    EXPECT_EQ(m->stemsText(), "2");
    EXPECT_EQ(m->sectionsText(), "2");
    // The picker's first item is "—" for no key, so its index is one higher than the key's index
    // in allKeys().
    EXPECT_EQ(m->keyIndex(), allKeys().indexOf("Eb minor") + 1);
    m->setTitle(QStringLiteral("  "));          // blanks count as a title
    m->setAlbum(QString());                     // cleared: no album
    m->setKeyIndex(0);                          // "—": no key
    m->setBeatsIndex(1);                        // 3
    m->setNoteValueIndex(2);                    // 8
    // The badge counts the sections as edited.
    QSignalSpy sectionsShown(m.get(), &SongEditorModel::sectionsTextChanged);
    m->sections()->addSection();
    EXPECT_EQ(m->sectionsText(), "3");
    m->sections()->addSection();
    // Row 3 is the second of the two sections just added. The badge goes 2, 3, 4, 3, which makes
    // the three signals expected below.
    m->sections()->remove(m->sections()->data(m->sections()->index(3), SectionListModel::RowIdRole).toString());
    EXPECT_EQ(m->sectionsText(), "3");
    EXPECT_EQ(sectionsShown.count(), 3);
    QSignalSpy closed(m.get(), &SongEditorModel::closeRequested);
    ASSERT_TRUE(m->canSave());
    m->save();
    EXPECT_EQ(closed.count(), 1);

    // Starting from the copy and changing only the edited fields means that the comparisons also
    // catch any other field the save might disturb.
    Song expected = before;
    expected.title = "  ";
    expected.album.reset();
    expected.key.reset();
    expected.timeSignature = {3, 8};
    // The added section follows bar 16 and so covers 17 to 24; it is "verse 1" because neither
    // existing name counts as a verse.
    expected.structure = {{"intro", 1, 8, 1}, {"Chorus A", 9, 16, 1}, {"verse 1", 17, 24, 1}};
    // The save has to reach three places alike: the file, the selected song and the library.
    EXPECT_EQ(stored("keep"), expected);
    EXPECT_EQ(app->selectedSong(), expected);
    EXPECT_EQ(song("keep"), expected);
    // The engine was not reloaded: the song plays on.
    EXPECT_TRUE(app->isPlaying());
    const double at = app->playbackTime();
    seconds(0.5);
    EXPECT_GT(app->playbackTime(), at);

    // A key of its own stays unless another is picked; an empty title or
    // artist disables Save.
    auto odd = editorFor("odd");
    // -1 means that nothing in the picker is selected, unlike 0, which is the choice of no key.
    // This difference lets Save keep "H-Moll" instead of clearing it.
    EXPECT_EQ(odd->keyIndex(), -1);
    EXPECT_EQ(odd->key(), "H-Moll");
    odd->setArtist(QString());
    EXPECT_FALSE(odd->canSave());
    odd->setArtist(QStringLiteral("Band"));
    odd->save();
    EXPECT_EQ(stored("odd").key, "H-Moll");
}

// A tempo saved for the loaded song holds at once: the next play counts in
// and clicks at it, and controllers hear of it; a click tempo the musician
// set, and the beat offset, stay as they were.
TEST_F(SongEditor, ASavedTempoReachesTheLoadedSongsClickAtOnce) {
    struct Case {
        const char* what;
        std::optional<double> clickOverride;
        double click; // the click after the save
    };
    // Both songs start at 140 and are saved at 150. Without an override the click follows to 150;
    // with one it stays at 133.
    const Case cases[] = {{"the song's tempo", std::nullopt, 150}, {"a click tempo set by hand", 133, 133}};
    int n = 0;
    // Each case has its own song, so the second does not start from a tempo the first has already
    // saved.
    for (const Case& c : cases) writeSong({"s" + std::to_string(n++), 140, 4, 1});
    start();
    n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = "s" + std::to_string(n++);
        select(id);
        app->setCountInBars(1);
        app->setBeatOffset(0.02);
        // The override and the beat offset are set before the save, since the point is that saving
        // leaves them in place.
        if (c.clickOverride) app->engine().setClickTempoOverride(c.clickOverride);
        auto m = editorFor(id);
        m->setBpmText(QStringLiteral("150"));
        m->setBeatsIndex(1); // 3/4
        m->save();
        ASSERT_DOUBLE_EQ(stored(id).bpm, 150);

        EXPECT_DOUBLE_EQ(app->engine().clickBpm(), c.click);
        EXPECT_EQ(app->engine().clickBeatsPerBar(), 3);
        EXPECT_EQ(app->engine().clickTempoOverride(), c.clickOverride);
        EXPECT_DOUBLE_EQ(app->engine().clickBeatOffset(), 0.02);
        // The engine reports the song's new tempo even in the case where the click stays at 133,
        // so the two values are kept apart.
        EXPECT_DOUBLE_EQ(app->engine().status().bpm, 150);
        app->play();
        // The count-in shows up only some time after play(), so the test waits for it before
        // reading its tempo and beats.
        ASSERT_TRUE(until([&] { return app->engine().countIn().has_value(); }, 3));
        EXPECT_DOUBLE_EQ(app->engine().countIn()->bpm, c.click);
        EXPECT_EQ(app->engine().countIn()->beatsPerBar, 3);
        // Ends this case's playback before the next song is selected.
        app->stop();
    }
}

// A saved song writes no setlist file: each stays as it was, byte for byte.
// Read with the library, its entries show the saved title, artist and tempo
// (an entry's own tempo stays; a click-only entry and another song's entry
// are as they were), and a setlist's next save writes them.
TEST_F(SongEditor, ASavedSongLeavesEverySetlistFileAndTheirNextSaveTakesIt) {
    writeSong({"edit", 96.13, 4, 1});
    writeSong({"other", 100, 4, 1});
    start();
    const SetlistEntry plain("edit", "Song edit", "Band", 96.13, 1, "");
    SetlistEntry own("edit", "Song edit", "Band", 96.13, 1, "slow intro");
    own.bpmOverride = 90;
    // This entry has the song's title, artist and tempo but is given no song id. Matching entries
    // by name instead of by id would wrongly change it.
    const SetlistEntry click = SetlistEntry::dummy("Song edit", "Band", 96.13, TimeSignature::common, true, {}, {}, "");
    const SetlistEntry another("other", "Song other", "Band", 100, 1, "");
    const PerformanceSetlist friday("Friday", {plain, click, another});
    const PerformanceSetlist saturday("Saturday", {own});
    const auto fileOf = [](const PerformanceSetlist& s) {
        return paths::setlistsDir() + "/" + QString::fromStdString(s.id) + ".json";
    };
    {
        // This manager is given no library, so the files are written with exactly the entries
        // built above.
        SetlistManager store;
        ASSERT_TRUE(saveNow(store, friday).ok());
        ASSERT_TRUE(saveNow(store, saturday).ok());
    }
    // Taken before the editor saves, as the reference for the byte comparison.
    const QByteArray fridayFile = readFile(fileOf(friday)), saturdayFile = readFile(fileOf(saturday));

    auto m = editorFor("edit");
    m->setTitle(QStringLiteral("New Title"));
    m->setArtist(QStringLiteral("New Band"));
    m->setBpmText(QStringLiteral("110"));
    m->save();
    ASSERT_DOUBLE_EQ(stored("edit").bpm, 110);

    // Takes the entry by value and changes only what is copied from the song. The override of 90
    // on the entry "own" is therefore still expected after the edit.
    const auto edited = [](SetlistEntry e) {
        e.songTitle = "New Title";
        e.songArtist = "New Band";
        e.songBpm = 110;
        return e;
    };
    EXPECT_EQ(readFile(fileOf(friday)), fridayFile);
    EXPECT_EQ(readFile(fileOf(saturday)), saturdayFile);

    // Keyed by setlist id, so that the check does not depend on the order in which the files are
    // loaded.
    const std::map<std::string, std::vector<SetlistEntry>> expected{{friday.id, {edited(plain), click, another}},
                                                                    {saturday.id, {edited(own)}}};
    // A failed ASSERT leaves only this lambda. The sizes are compared first, so that the loop
    // below never indexes past the loaded entries.
    const auto holdsExpected = [&](const std::vector<PerformanceSetlist>& setlists) {
        ASSERT_EQ(setlists.size(), 2u);
        for (const auto& setlist : setlists) {
            SCOPED_TRACE(setlist.name);
            const auto& entries = expected.at(setlist.id);
            ASSERT_EQ(setlist.entries.size(), entries.size());
            for (std::size_t i = 0; i < entries.size(); ++i)
                EXPECT_EQ(setlist.entries[i].toJson(), entries[i].toJson()) << i;
        }
    };
    SetlistManager withLibrary;
    // The library has to be set before loading, because the entries take the song's new values as
    // the setlists are read.
    withLibrary.setLibrary(&app->engine().songManager());
    withLibrary.loadSetlists();
    holdsExpected(withLibrary.setlists());
    // Loading refreshes the entries in memory only; the file still holds the old title.
    EXPECT_EQ(readFile(fileOf(friday)), fridayFile);

    // The loop runs over a copy, so saving through the manager cannot disturb the list being
    // walked.
    for (const auto& setlist : std::vector<PerformanceSetlist>(withLibrary.setlists()))
        ASSERT_TRUE(saveNow(withLibrary, setlist).ok());
    // Loaded without a library, this manager shows what the files themselves hold, so the new
    // values can only come from the saves just made.
    SetlistManager filesAsTheyAre;
    filesAsTheyAre.loadSetlists();
    holdsExpected(filesAsTheyAre.setlists());
}

// Re-detection reads a mix of all the song's stems (a temporary file, gone
// when the run ends), never one stem.
TEST_F(SongEditor, RedetectionFillsTempoAndKeyFromAMixOfTheStems) {
    writeSong({"det", 120, 4, 1, {"bass", "vocals"}});
    writeSong({"upper", 120, 4, 1, {}});
    // The content is merely another song's JSON; the test turns on the upper-case name, which is
    // not accepted as a stem.
    writeFile(QDir(folder("upper")).filePath("stems/VOCALS.WAV"), readFile(file("det", "song.json")));
    start();
    auto m = editorFor("det");
    QList<bool> detecting;
    // Records the state at each signal, so the test can check that a run reports its start and its
    // end once each.
    QObject::connect(m.get(), &SongEditorModel::detectingChanged, m.get(), [&] { detecting << m->isDetecting(); });

    BPMKeyDetectionService::DetectionResult found;
    found.bpm = 97.6;
    found.key = "A minor";
    analysis.detection = found;
    // Re-detection finishes later, not inside the call, so the helper waits until the model says
    // that it is done.
    const auto redetect = [&](SongEditorModel& model) {
        model.redetect();
        ASSERT_TRUE(waitFor([&] { return !model.isDetecting(); }));
    };
    redetect(*m);
    ASSERT_EQ(analysis.detected.size(), 1u);
    EXPECT_TRUE(analysis.detected[0].startsWith(home.dataHome() + "/RazAzazoz/temp/analysis-mix-"))
        << analysis.detected[0].toStdString();
    // The mix is removed by the time the run counts as finished, so nothing may rely on its path
    // afterwards.
    EXPECT_FALSE(QFileInfo::exists(analysis.detected[0]));
    EXPECT_EQ(detecting, (QList<bool>{true, false}));
    EXPECT_DOUBLE_EQ(m->bpm(), 97.6);
    // A detected tempo is split like a typed one: 97.6 is 98 with a fine tune of -0.4.
    EXPECT_EQ(m->fineTuneText(), "-0.4");
    EXPECT_EQ(m->effectiveText(), "Effective: 97.6 BPM");
    EXPECT_EQ(m->keyIndex(), allKeys().indexOf("A minor") + 1);

    // An empty key means that none was found. The tempo is taken, but the key from the earlier run
    // must not be cleared.
    found.bpm = 128;
    found.key = "";
    analysis.detection = found;
    redetect(*m);
    EXPECT_DOUBLE_EQ(m->bpm(), 128);
    EXPECT_EQ(m->key(), "A minor");

    // A failed detection is logged and changes neither field, and it must also end the detecting
    // state.
    analysis.detection = fail(AnalysisError{AnalysisError::Service::tempoKey, AnalysisError::Kind::processFailed, "no"});
    redetect(*m);
    EXPECT_TRUE(logs.contains("[SongEditor] Re-detection failed: processFailed"));
    EXPECT_DOUBLE_EQ(m->bpm(), 128);
    EXPECT_FALSE(m->isDetecting());

    // Only an upper-case VOCALS.WAV: nothing is asked, nothing changes.
    auto upper = editorFor("upper");
    upper->redetect();
    // Three is the number of runs made for "det", so this song added no request.
    EXPECT_EQ(analysis.detected.size(), 3u);
    EXPECT_FALSE(upper->isDetecting());
    EXPECT_DOUBLE_EQ(upper->bpm(), 120);
}

TEST_F(SongEditor, AnalysisAsksTheServerFirstAndFallsBackWithTheFieldsTempo) {
    FakeHttpServer server;
    const ServerSetting setting(server.baseUrl());
    writeSong({"ana", 120, 4, 1, {"drums", "vocals"}});
    writeSong({"bare", 120, 4, 1, {}});
    writeSong({"gone", 120, 4, 1, {"bass"}});
    start();
    // The folder goes only after the library has been loaded, so the song is still known when its
    // editor looks for the stems.
    QDir(folder("gone")).removeRecursively();
    auto m = editorFor("ana");
    recordStatuses(*m);
    const QString mixes = home.dataHome() + "/RazAzazoz/temp/analysis-mix-";

    struct Case {
        const char* what;
        FakeHttpServer::Response reply;
        SectionAnalysisService::Outcome local;
        QStringList rows;
        QStringList statuses;
        bool fellBack;
    };
    // The local fallback's answer has a name that no server reply uses, so the rows show which of
    // the two supplied them.
    SectionAnalysisService::AnalysisResult one;
    one.sections = {detected("solo", 5, 12)};
    // These two texts open every run that has a server, whichever way it ends.
    const QStringList before{"Finding a stem to analyze...", "Uploading for analysis..."};
    const auto localError = fail(AnalysisError{AnalysisError::Service::sections, AnalysisError::Kind::pythonNotFound, ""});
    // The order matters, because the cases share one model. "No sections" empties the rows without
    // asking the local analysis, since an empty answer is a success. In the last case both ways
    // fail, and "solo" is still there from the case before: a failed run keeps the rows. In the
    // first case "Chorus A" has no end and is dropped, which leaves two.
    const Case cases[] = {
        {"the server's sections",
         {200, R"({"sections": [{"name": "intro", "startBar": 1, "endBar": 8},
                                {"name": "Chorus A", "startBar": 9},
                                {"name": "verse 1", "startBar": 9, "endBar": 16}]})"},
         one, {"intro", "verse 1"}, before + QStringList{"✅ Found 2 sections"}, false},
        {"no sections", {200, R"({"sections": []})"}, one, {}, before + QStringList{"✅ Found 0 sections"}, false},
        {"status 500", {500, "oops"}, one, {"solo"},
         before + QStringList{"Cloud failed, trying local...", "✅ Found 1 sections"}, true},
        {"plain text", {200, "intro 1-8"}, one, {"solo"},
         before + QStringList{"Cloud failed, trying local...", "✅ Found 1 sections"}, true},
        {"status 201, local fails too", {201, R"({"sections": []})"}, localError, {"solo"},
         before + QStringList{"Cloud failed, trying local...", "Error: Python not found"}, true},
    };
    // Typed but never saved: the fallback has to receive 133.5 and 3 beats, not the stored 120 and
    // 4.
    m->setBpmText(QStringLiteral("133.5"));
    m->setBeatsIndex(1); // 3 beats a bar
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.respond("/analyze", c.reply);
        analysis.sections = c.local;
        // Emptied for each case, so that the count below belongs to this run alone.
        analysis.analysed.clear();
        analyze(*m);
        EXPECT_EQ(rowNames(*m), c.rows);
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_EQ(m->analysisFailed(), c.statuses.back().contains("Error"));
        ASSERT_EQ(analysis.analysed.size(), c.fellBack ? 1u : 0u);
        if (c.fellBack) {
            EXPECT_TRUE(analysis.analysed[0].file.startsWith(mixes)); // drums and vocals together
            EXPECT_FALSE(QFileInfo::exists(analysis.analysed[0].file));
            EXPECT_DOUBLE_EQ(analysis.analysed[0].bpm, 133.5);
            EXPECT_EQ(analysis.analysed[0].beatsPerBar, 3);
        }
    }
    EXPECT_EQ(server.requests().back().header("Content-Type").left(30), "multipart/form-data; boundary=");

    // Without a server nothing is uploaded and nothing "fails in the cloud".
    {
        // Replaces the server's address by an empty one for this block, although the fake server
        // is still running and would record a request.
        const ServerSetting none(QString{});
        const auto asked = server.requests().size();
        analysis.sections = one;
        analyze(*m);
        EXPECT_EQ(statuses, (QStringList{"Finding a stem to analyze...", "Analyzing sections...", "✅ Found 1 sections"}));
        EXPECT_EQ(server.requests().size(), asked);
    }

    // Both songs fail before any work starts, so the model is already idle when the call returns
    // and no wait is needed. The two texts tell a song without stems from one whose folder is
    // gone.
    for (const auto& [id, status] : {std::pair{"bare", "Error: No audio files found"},
                                     std::pair{"gone", "Error: Song directory not found"}}) {
        auto other = editorFor(id);
        other->analyzeSections();
        EXPECT_FALSE(other->isAnalyzing());
        EXPECT_EQ(other->analysisStatus(), status);
        EXPECT_TRUE(other->analysisFailed());
    }
}

TEST_F(SongEditor, OpensFromThePencilAndAFailedSaveKeepsItOpen) {
    FakeHttpServer server;
    const ServerSetting setting(server.baseUrl());
    server.respond("/analyze", {200, R"({"sections": [{"name": "intro", "startBar": 1, "endBar": 8},
                                                      {"name": "verse 1", "startBar": 9, "endBar": 24},
                                                      {"name": "Chorus A", "startBar": 25, "endBar": 40}]})"});
    writeSongEdited({"sheet", 120.5, 4, 4, {"bass", "drums", "vocals"}}, [](Song& s) {
        s.album = "Night Drive";
        s.key = "F# minor";
        s.duration = 245.9;
        s.structure = {{"intro", 1, 8, 1}};
    });
    start();
    select("sheet");
    ASSERT_TRUE(showPage({900, 1040}));
    click(find("editSong"));
    // The model exists only once the pencil has opened the sheet, so it is looked up after the
    // click.
    auto* m = view->rootObject()->findChild<SongEditorModel*>();
    ASSERT_NE(m, nullptr);
    // Set before the first analysis, so that a fallback would reach the fake and not a real
    // detector.
    m->setAnalysis(&analysis);
    EXPECT_EQ(text(findInWindow("titleField")), "Song sheet");
    EXPECT_EQ(text(findInWindow("albumField")), "Night Drive");
    EXPECT_EQ(text(findInWindow("bpmField")), "120.5");
    EXPECT_EQ(text(findInWindow("fineTuneText")), "-0.5");
    EXPECT_EQ(text(findInWindow("effectiveText")), "Effective: 120.5 BPM");
    EXPECT_EQ(findInWindow("keyPicker")->property("displayText").toString(), "F# minor");
    EXPECT_EQ(findInWindow("badgeDuration")->property("value").toString(), "4:05");
    EXPECT_EQ(findInWindow("badgeStems")->property("value").toString(), "3");

    click(findInWindow("analyzeSections"));
    ASSERT_TRUE(waitFor([&] { return !m->isAnalyzing(); }));
    // The model is done at this point, but the items on screen may still have to catch up before
    // they are read.
    settle();
    EXPECT_EQ(text(findInWindow("analysisStatus")), "✅ Found 3 sections");
    EXPECT_EQ(findInWindow("analysisStatus")->property("color").value<QColor>().name(),
              ui::toColor(ui::palette::systemGreen).name());
    // The second section runs from bar 9 to bar 24, both included, which makes 16 bars.
    EXPECT_EQ(text(findItem(findInWindow("sectionRow1"), "sectionBars")), "16");
    EXPECT_EQ(findItem(findInWindow("sectionRow2"), "sectionName")->property("displayText").toString(), "Chorus A");
    grab("editor_sections.png");

    // song.json turned into a folder: the write fails, the sheet stays with
    // every edit, the library and the selection stay.
    m->setTitle(QStringLiteral("Renamed"));
    QFile::remove(file("sheet", "song.json"));
    QDir().mkpath(file("sheet", "song.json"));
    click(findInWindow("editorSave"));
    EXPECT_TRUE(logs.contains("[SongEditor] Failed to save: "));
    EXPECT_TRUE(findInWindow("editorSaveError")->isVisible());
    EXPECT_TRUE(text(findInWindow("editorSaveError")).startsWith("Could not save the song: ")) << text(findInWindow("editorSaveError")).toStdString();
    QQuickItem* save = findInWindow("editorSave");
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(save->isVisible());
    // The title and the three analyzed sections remain in the model, so the user can try again,
    // while the selected song below keeps its old title.
    EXPECT_EQ(m->title(), "Renamed");
    EXPECT_EQ(m->sections()->count(), 3);
    EXPECT_EQ(app->selectedSong()->title, "Song sheet");

    // Trim opens the trim editor over the sheet, for the song as opened.
    click(findInWindow("editorTrim"));
    auto* trim = view->rootObject()->findChild<TrimEditorModel*>();
    ASSERT_NE(trim, nullptr);
    // The line shows the stored title and not "Renamed", because the failed save left that edit in
    // the sheet alone.
    EXPECT_EQ(trim->songLine(), "Song sheet — Band");
    click(findInWindow("trimCancel"));
    // The trim editor's model has to be gone before the sheet's own buttons are used again; its
    // removal is waited for, as it need not happen within the click.
    EXPECT_TRUE(waitFor([&] { return view->rootObject()->findChild<TrimEditorModel*>() == nullptr; }));

    // Cancel with edits closes at once and stores nothing.
    QDir(file("sheet", "song.json")).removeRecursively();
    // Puts a readable song.json back in place of the folder, so that there is a file whose bytes
    // can be compared after Cancel.
    writeFile(file("sheet", "song.json"), json::toBytes(json::pretty(app->selectedSong()->toJson())));
    const QByteArray before = readFile(file("sheet", "song.json"));
    click(findInWindow("editorCancel"));
    EXPECT_TRUE(waitFor([&] { return view->rootObject()->findChild<SongEditorModel*>() == nullptr; }));
    // No question about unsaved changes may appear, although the new title and the sections were
    // never stored.
    EXPECT_EQ(findItem(view->contentItem(), QStringLiteral("unsavedQuestion")), nullptr);
    EXPECT_EQ(app->selectedSong()->title, "Song sheet");
    EXPECT_EQ(readFile(file("sheet", "song.json")), before);
}

} // namespace
} // namespace vellor::editor::test
