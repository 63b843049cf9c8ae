// The library part on its own, over a real song folder.
#include "app/state/LibraryState.h"
#include "engine/Songs/SongManager.h"
#include "tests/app/state/AppStateRig.h"

#include <QSignalSpy>

using namespace vellor;
using namespace vellor::test;

class Library : public AppStateRig {
protected:
    void load() {
        manager = std::make_unique<SongManager>(songsDir());
        ASSERT_TRUE(manager->loadLibrary().ok());
        library = std::make_unique<LibraryState>(*manager);
        library->showLoadedSongs();
    }
    std::unique_ptr<SongManager> manager;
    std::unique_ptr<LibraryState> library;
};

TEST_F(Library, DummyModeTurnsOnceEachWayAndTheSelectionOnlyOnAChange) {
    writeSong({"alpha"});
    load();
    ASSERT_EQ(library->songs().size(), 1u);
    QSignalSpy dummy(library.get(), &LibraryState::isDummyModeChanged);
    QSignalSpy selected(library.get(), &LibraryState::selectedSongChanged);

    library->setActiveDummyEntry(SetlistEntry::dummy("Click", "", 100, TimeSignature::common, true, {}, {}, ""));
    EXPECT_TRUE(library->isDummyMode());
    library->setSelectedSong(library->songs().front()); // a song beats an entry
    EXPECT_FALSE(library->isDummyMode());
    library->setActiveDummyEntry(std::nullopt);
    library->setSelectedSong(library->songs().front());
    EXPECT_EQ(dummy.count(), 2);
    EXPECT_EQ(selected.count(), 1);
}

TEST_F(Library, AnEditedSongReplacesItsEntryAndTheSelection) {
    writeSong({"alpha"});
    writeSong({"beta"});
    load();
    library->setSelectedSong(*library->find("beta"));
    QSignalSpy songs(library.get(), &LibraryState::songsChanged);
    Song edited = *library->find("beta");
    edited.bpm = 99;
    library->updateSong(edited);
    library->updateSong(edited); // the same again changes nothing
    EXPECT_EQ(songs.count(), 1);
    EXPECT_EQ(library->find("beta")->bpm, 99);
    EXPECT_EQ(library->selectedSong()->bpm, 99);
    EXPECT_EQ(library->find("alpha")->bpm, 120);
    EXPECT_EQ(library->find("gamma"), nullptr);
}

TEST_F(Library, StemOrderAndStemsAreWrittenIntoThePackage) {
    writeSong({.id = "alpha", .stems = {"bass", "drums", "vocals"}});
    load();
    const Song song = *library->find("alpha");
    EXPECT_FALSE(library->stemOrder(song));

    const QStringList order{"vocals", "bass", "drums"};
    library->setSelectedSong(song); // the song on screen takes the stored record
    ASSERT_TRUE(library->saveStemOrder(song, order).ok());
    EXPECT_EQ(library->stemOrder(song), order);
    EXPECT_EQ(readFile(file("alpha", "stem_order.json")), QByteArray(R"(["vocals","bass","drums"])"));
    ASSERT_TRUE(library->selectedSong());
    EXPECT_EQ(library->selectedSong()->instruments.size(), 3u);

    // A stem added and one removed: song.json says so after a reload.
    const QString source = scratch.filePath("pad.wav");
    ASSERT_TRUE(writePositionFile(source, 100, kRate));
    ASSERT_TRUE(library->addStem(song, "pad", "Pad", source).ok());
    ASSERT_TRUE(library->refresh().ok());
    EXPECT_EQ(library->find("alpha")->instruments.count("pad"), 1u);
    ASSERT_TRUE(library->deleteStem(*library->find("alpha"), "bass").ok());
    ASSERT_TRUE(library->refresh().ok());
    EXPECT_EQ(library->find("alpha")->instruments.count("bass"), 0u);
    EXPECT_FALSE(QFile::exists(QDir(folder("alpha")).filePath("stems/bass.wav")));

    // A song whose package is gone: nothing written, nothing selected anew.
    Song gone = song;
    gone.id = "gone";
    EXPECT_FALSE(library->saveStemOrder(gone, order).ok());
    EXPECT_EQ(library->selectedSong()->id, "alpha");
    EXPECT_FALSE(QFile::exists(file("gone", "stem_order.json")));

    ASSERT_TRUE(library->removeSong(*library->find("alpha"), SongRemoval::toTrash).ok());
    EXPECT_TRUE(library->songs().empty());
    EXPECT_FALSE(QDir(folder("alpha")).exists());
}

// song.json as another tool (or a newer version of this one) writes it, with
// members this program does not know: at the top, inside an instrument and
// inside the metre. Once the library has read it, another program retitles
// the song and changes its tempo. Each write of the record changes its own
// fields in what the file holds then and keeps every other member, and the
// song loaded shows the other program's title; a load writes nothing but a
// length its stems outgrew.
TEST_F(Library, EachWriteOfASongsRecordChangesOnlyItsOwnFieldsInTheFileAsItIsNow) {
    const QString pad = scratch.filePath("pad.wav");
    ASSERT_TRUE(writePositionFile(pad, 100, kRate));
    InstrumentConfig padStem;
    padStem.name = "Pad";
    padStem.stemFile = "stems/pad.wav";
    struct Case {
        SongSpec spec;
        std::function<void(const Song& listed)> write;
        json::Json wrote; // what the write changes
        bool loads;       // the song is loaded: it shows what the file holds
    };
    const Case cases[] = {
        {{"tempo"},
         [&](const Song& s) {
             app->selectSong(s);
             app->setSongTempo(140);
         },
         {{"bpm", 140}}, true},
        {{"editor"},
         [&](const Song& s) {
             Song edited = s;
             edited.artist = "New Band";
             ASSERT_TRUE(app->saveEditedSong(s, edited));
         },
         {{"artist", "New Band"}}, false},
        {{.id = "length", .stemSeconds = {{"drums", 6}}},
         [&](const Song& s) { ASSERT_TRUE(app->engine().loadRemoteSong(s)); }, {{"duration", 6}}, true},
        {{"stem"}, [&](const Song& s) { ASSERT_TRUE(app->addStem(s, "pad", "Pad", pad)); },
         {{"instruments", {{"pad", padStem.toJson()}}}}, false},
        {{"order"}, [&](const Song& s) { ASSERT_TRUE(app->saveStemOrder(s, {"drums", "bass"})); }, json::Json::object(),
         false},
        {{"loads"},
         [&](const Song& s) {
             app->selectSong(s);
             ASSERT_TRUE(app->engine().loadRemoteSong(s));
         },
         json::Json::object(), true},
    };
    for (const Case& c : cases) {
        writeSong(c.spec);
        json::Json record = json::parse(readFile(file(c.spec.id, "song.json")));
        record["rating"] = 5;
        record["otherTool"] = {{"cues", {1.5, 3}}};
        record["instruments"]["bass"]["gain"] = -3;
        record["timeSignature"]["feel"] = "swing";
        writeFile(file(c.spec.id, "song.json"), json::toBytes(json::pretty(record)));
    }
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec.id);
        const QString path = file(c.spec.id, "song.json");
        json::Json outside = json::parse(readFile(path));
        outside["title"] = "Retitled";
        outside["bpm"] = 99;
        writeFile(path, json::toBytes(json::pretty(outside)));
        const auto stamp = fileStamp(path);

        c.write(song(c.spec.id));
        json::Json expected = outside;
        expected.merge_patch(c.wrote);
        EXPECT_EQ(json::parse(readFile(path)), expected);
        if (c.wrote.empty()) EXPECT_EQ(fileStamp(path), stamp);
        if (c.loads) {
            EXPECT_EQ(app->engine().songManager().currentSong()->title, "Retitled");
            EXPECT_EQ(app->selectedSong()->title, "Retitled");
        }
    }
}
