/*
 * Runs SongManager and SongIngestor against real package folders in a temporary folder, and
 * compares their results with what is on disk, in the in-memory song list and in the captured log.
 * A typical test lays out packages first, builds a manager, calls loadLibrary() to fill songs(),
 * and then acts on one song. Saves, deletions and stem edits take the Song they are given, so
 * several tests skip the load and pass a record directly. Where persistence matters, a second
 * manager or a direct parse of song.json does the checking, because the first manager's list could
 * agree with itself. One test starts the built program instead of calling the classes.
 */
#include "engine/Songs/SongManager.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/Log.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <limits>

using namespace vellor;
using test::readFile;
using test::writeFile;

namespace {

// Puts the id in as given, with no check, so a test can build records whose id is a path. Optional
// fields such as album and key stay unset, which the save test relies on when it looks for their
// absence.
Song makeSong(const std::string& id, const std::string& title) {
    Song s;
    s.id = id;
    s.title = title;
    s.artist = "The Band";
    s.bpm = 120;
    s.duration = 200;
    s.structure = {{"intro", 1, 8, 1}};
    return s;
}

// Sets the name and stem path and leaves the MIDI file and sample folder unnamed, so a lookup of
// either on such an instrument has nothing to find.
InstrumentConfig stemConfig(const std::string& name, const std::string& stemFile) {
    InstrumentConfig c;
    c.name = name;
    c.stemFile = stemFile;
    return c;
}

// A library in a private temporary folder, with helpers to lay out packages.
class SongLibrary : public ::testing::Test {
protected:
    // Must stay declared before songsDir, whose initialiser calls root.path(); members are built
    // in declaration order. Its destructor removes the whole tree after each test.
    QTemporaryDir root;
    QString songsDir = root.path() + QStringLiteral("/Songs");
    // A fixture member, so capture is already running when a test body builds its first manager
    // and covers what the constructor logs as well.
    LogCapture logs{true};

    // Joins strings and touches no disk. The id goes in unchecked: "../x" would give a path beside
    // the Songs folder, not inside it.
    QString package(const std::string& id) const { return songsDir + "/" + QString::fromStdString(id) + ".vellor"; }
    // Takes the folder apart from the song so that the two can disagree, which is how tests make a
    // package whose folder name does not match its id.
    void writePackage(const QString& folder, const Song& song) {
        writeFile(folder + "/song.json", json::toBytes(json::pretty(song.toJson())));
    }
    // Returns the same record that went to disk, ready to hand to manager methods that expect the
    // song as it was opened.
    Song addPackage(const std::string& id, const std::string& title = "Song") {
        Song s = makeSong(id, title);
        writePackage(package(id), s);
        return s;
    }
};

} // namespace

// Songs itself does not exist yet at this point, so the constructor has to create two levels, and
// does so before any load. An empty folder is a successful load of nothing, not an error.
TEST_F(SongLibrary, CreatesFolderAndLoadsEmptyLibrary) {
    SongManager m(songsDir + "/deeper");
    EXPECT_TRUE(QFileInfo(songsDir + "/deeper").isDir());
    ASSERT_TRUE(m.loadLibrary().ok());
    EXPECT_TRUE(m.songs().empty());
    EXPECT_TRUE(logs.hasLine("[SongManager] Loaded 0 songs from library"));
}

// One bad entry must not stop the rest from loading. The entries fall into three groups with their
// own log wording: no song.json to read, a song.json that cannot be turned into a song, and a
// readable song whose folder or id is refused.
TEST_F(SongLibrary, LoadsValidPackagesAndSkipsBrokenOnes) {
    addPackage("alpha", "Alpha");
    addPackage("beta", "Beta");
    QDir().mkpath(songsDir + "/empty.vellor");
    writeFile(songsDir + "/file.vellor", "not a folder");
    writeFile(songsDir + "/readme.txt", "ignored");
    // Valid JSON but not a valid song, unlike the next entry, which is not even JSON. Both end in
    // the same "Failed to load" message.
    writeFile(songsDir + "/bad.vellor/song.json", R"({"id": "bad", "title": null})");
    writeFile(songsDir + "/garbled.vellor/song.json", "{");
    writePackage(songsDir + "/renamed.vellor", makeSong("gamma", "Gamma"));   // id differs from folder
    writePackage(songsDir + "/delta", makeSong("delta", "Delta"));            // no extension
    writePackage(songsDir + "/evil.vellor", makeSong("../Songs2/evil", "E")); // id is a path
    writePackage(songsDir + "/.hidden.vellor", makeSong(".hidden", "H"));     // id not a plain name

    SongManager m(songsDir);
    ASSERT_TRUE(m.loadLibrary().ok());
    std::vector<std::string> ids;
    for (const auto& s : m.songs()) ids.push_back(s.id);
    // Sorted so that this check does not depend on the order in which the folder was listed.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"alpha", "beta"}));

    EXPECT_TRUE(logs.hasLine("[SongManager] Loaded 2 songs from library"));
    EXPECT_TRUE(logs.hasLine("[SongManager] No song.json found in empty.vellor"));
    EXPECT_TRUE(logs.hasLine("[SongManager] No song.json found in file.vellor"));
    // A plain file without the package extension is passed over silently, whereas the folder
    // "delta", which also lacks it but holds a song, gets a warning below.
    EXPECT_FALSE(logs.contains("readme.txt"));
    EXPECT_TRUE(logs.contains("[SongManager] Failed to load song from bad.vellor: "));
    EXPECT_TRUE(logs.contains("[SongManager] Failed to load song from garbled.vellor: "));
    // Counting to exactly 1 catches a missing warning as well as one that is logged twice for the
    // same folder.
    for (const char* skipped : {"renamed.vellor", "delta", "evil.vellor", ".hidden.vellor"})
        EXPECT_EQ(logs.count(std::string("[SongManager] ⚠️ Skipped ") + skipped + ":"), 1) << skipped;
}

// A listing that fails differs from a listing that is empty: the error names the folder and the
// songs from the last good load stay, so a folder that vanishes for a while does not blank the
// library. loadLibrary() does not recreate the folder as the constructor does.
TEST_F(SongLibrary, ListingFailureKeepsSongs) {
    addPackage("alpha");
    SongManager m(songsDir);
    ASSERT_TRUE(m.loadLibrary().ok());
    ASSERT_TRUE(QDir(songsDir).removeRecursively());
    const auto r = m.loadLibrary();
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.error().contains(songsDir));
    EXPECT_EQ(m.songs().size(), 1u);
}

TEST_F(SongLibrary, SaveWritesSortedJsonIndentedNearTheTopAndReloads) {
    Song s = addPackage("alpha", "Alpha");
    SongManager m(songsDir);
    ASSERT_TRUE(m.loadLibrary().ok());

    // saveSong() takes the song as it was opened and the edited one, so the copy has to be made
    // before the edits below.
    const Song opened = s;
    s.title = "Alpha (live)";
    s.year = 2022;
    s.instruments["bass"] = stemConfig("Bass", "stems/bass.wav");
    ASSERT_TRUE(m.saveSong(opened, s).ok());
    EXPECT_TRUE(logs.hasLine("[SongManager] 💾 Saved: Alpha (live)"));
    // The saved song replaces its entry in the list, so no reload is needed to see the edit.
    EXPECT_EQ(m.songs().at(0), s);

    const QByteArray text = readFile(package("alpha") + "/song.json");
    EXPECT_EQ(text, json::toBytes(json::prettyNearTop(s.toJson(), SongManager::kSongJsonIndentLevels)));
    // Two spaces for a top-level member. An instrument's name sits three levels down (instruments,
    // bass, name), hence the six spaces in the next check.
    EXPECT_TRUE(text.contains("\n  \"artist\": \"The Band\",\n"));
    EXPECT_TRUE(text.contains("\n      \"name\": \"Bass\",\n"));
    // Deeper than an instrument's members: compact, whatever the depth.
    EXPECT_TRUE(text.contains("\"humanization\": {\"articulationVariance\":"));
    // keys sorted at every level
    EXPECT_LT(text.indexOf("\"artist\""), text.indexOf("\"bpm\""));
    EXPECT_LT(text.indexOf("\"bpm\""), text.indexOf("\"duration\""));
    // Sorting also holds inside the instrument record: "humanization" comes before "name".
    EXPECT_LT(text.indexOf("\"humanization\""), text.indexOf("\"name\": \"Bass\""));
    // Unset optional fields are left out altogether and not written as null.
    for (const char* absent : {"\"album\"", "\"key\""}) EXPECT_FALSE(text.contains(absent)) << absent;
    EXPECT_EQ(QDir(package("alpha")).entryList(QDir::Files), QStringList{"song.json"}); // no temporaries left

    // A new manager has nothing in memory, so equality here shows that each field compared
    // survives the trip through the file.
    SongManager again(songsDir);
    ASSERT_TRUE(again.loadLibrary().ok());
    ASSERT_EQ(again.songs().size(), 1u);
    EXPECT_EQ(again.songs()[0], s);
}

// A failed write may not leave the file and the list out of step. Each case below checks both the
// reported error and that nothing was created or altered, apart from the newcomer, whose write is
// meant to succeed.
TEST_F(SongLibrary, SaveFailuresLeaveFileAndListAlone) {
    const Song s = addPackage("alpha", "Alpha");
    SongManager m(songsDir);
    ASSERT_TRUE(m.loadLibrary().ok());
    const QByteArray before = readFile(package("alpha") + "/song.json");

    Song broken = s;
    // JSON has no way to write NaN, so the record cannot be saved. The changed title is a marker:
    // if it turned up in the list, the list would have been updated before the write had
    // succeeded.
    broken.bpm = std::numeric_limits<double>::quiet_NaN();
    broken.title = "Changed";
    EXPECT_FALSE(m.saveSong(s, broken).ok());
    EXPECT_EQ(readFile(package("alpha") + "/song.json"), before);
    EXPECT_EQ(m.songs().at(0).title, "Alpha");

    // No package folder: fails and creates nothing.
    const SongChange tempo = SongChange::tempo(100);
    // changeSong() gets just an id and a change, so the record it edits has to come from somewhere
    // else; the cases below show that it is read from the package's own song.json. Each way that
    // reading can fail has its own message.
    EXPECT_EQ(m.changeSong("nofolder", tempo).error(), "The song's folder is missing");
    EXPECT_FALSE(QFileInfo::exists(package("nofolder")));
    // A package whose song.json is gone, or holds another song, or no song:
    // no record is written over it.
    QDir().mkpath(package("gone"));
    EXPECT_EQ(m.changeSong("gone", tempo).error(), "The song's folder no longer holds its song.json");
    EXPECT_FALSE(QFileInfo::exists(package("gone") + "/song.json"));
    writePackage(package("swapped"), makeSong("other", "Other"));
    // The folder is named for "swapped" but its record says "other". Applying the change would
    // edit a song the caller did not mean.
    EXPECT_EQ(m.changeSong("swapped", tempo).error(), "The song's folder now holds another song");
    writeFile(package("broken") + "/song.json", R"({"id": "broken"})");
    EXPECT_TRUE(m.changeSong("broken", tempo).error().startsWith("song.json cannot be read: "));
    // The unreadable file is kept byte for byte, so whatever can still be recovered from it is not
    // lost.
    EXPECT_EQ(readFile(package("broken") + "/song.json"), R"({"id": "broken"})");
    // A song not in the list is written but not added.
    addPackage("newcomer", "N");
    EXPECT_TRUE(m.changeSong("newcomer", tempo).ok());
    // The package was written with a bpm of 120 and the manager's list lacks this song, so 100
    // here means the change was applied to the record on disk.
    EXPECT_EQ(Song::fromJson(json::parse(readFile(package("newcomer") + "/song.json"))).bpm, 100);
    EXPECT_EQ(m.songs().size(), 1u);
    // An id that is a path never reaches the file system.
    QDir().mkpath(root.path() + "/outside.vellor");
    // From the Songs folder, "../outside" plus the extension leads to root/outside.vellor, the
    // folder just created, so a write that got through would land there and be seen by the next
    // check.
    EXPECT_FALSE(m.changeSong("../outside", tempo).ok());
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/outside.vellor/song.json"));
}

TEST_F(SongLibrary, DeleteRemovesPackageAndClearsCurrent) {
    const Song a = addPackage("alpha", "Alpha");
    addPackage("beta", "Beta");
    SongManager m(songsDir);
    ASSERT_TRUE(m.loadLibrary().ok());
    // Makes alpha the current song, so that the check after the deletion shows it being cleared
    // and not merely never set.
    ASSERT_TRUE(m.loadSong("alpha").has_value());

    const auto deleted = m.deleteSong(a);
    ASSERT_TRUE(deleted.ok());
    EXPECT_FALSE(QFileInfo::exists(package("alpha")));
    // Into the desktop's trash (this test program's data folder), restorable.
    EXPECT_TRUE(deleted->contains("/Trash/files/alpha.vellor")) << deleted->toStdString();
    // On success the result carries the path inside the trash. The whole package has moved there,
    // so a user can put the song back.
    EXPECT_TRUE(QFileInfo(*deleted + "/song.json").isFile());
    ASSERT_EQ(m.songs().size(), 1u);
    EXPECT_EQ(m.songs()[0].id, "beta");
    EXPECT_FALSE(m.currentSong().has_value());
    EXPECT_TRUE(logs.hasLine(("[SongManager] 🗑️ Deleted: Alpha (moved to the trash: " + *deleted + ")").toStdString()));

    // Folder already gone: an error, nothing changes.
    ASSERT_TRUE(m.loadSong("beta").has_value());
    // Built by hand, with the same id as a listed song whose folder is about to be removed behind
    // the manager's back.
    const Song ghost = makeSong("beta", "Beta");
    ASSERT_TRUE(QDir(package("beta")).removeRecursively());
    EXPECT_FALSE(m.deleteSong(ghost).ok());
    // The noTrash flag marks one kind of failure, the lack of a usable trash. It stays false here,
    // so a caller can tell this case from one where permanent removal is the alternative.
    EXPECT_FALSE(m.deleteSong(ghost).error().noTrash);
    EXPECT_EQ(m.songs().size(), 1u);
    EXPECT_TRUE(m.currentSong().has_value());

    // A crafted id cannot reach a folder outside the library.
    QDir().mkpath(root.path() + "/victim.vellor");
    // The id leads to root/victim.vellor, a folder that really exists, so a deletion that followed
    // the path would have something to remove.
    EXPECT_FALSE(m.deleteSong(makeSong("../victim", "V")).ok());
    EXPECT_TRUE(QFileInfo(root.path() + "/victim.vellor").isDir());
}

// Permanent deletion needs its own explicit request. When the move to the trash is impossible,
// deleteSong() reports noTrash and leaves the package and the list as they were, and the caller
// has to call again with SongRemoval::forGood.
TEST_F(SongLibrary, WithoutATrashNothingIsRemovedUntilAskedForGood) {
    const Song a = addPackage("alpha", "Alpha");
    SongManager m(songsDir);
    ASSERT_TRUE(m.loadLibrary().ok());
    // A data folder where no trash can be made: a file stands in its place.
    QTemporaryDir data;
    writeFile(data.filePath("Trash"), "not a folder");
    // The desktop's home trash is the Trash folder below XDG_DATA_HOME, so this points
    // deleteSong() at the blocking file made above.
    test::ScopedEnv xdg("XDG_DATA_HOME", data.path().toLocal8Bit().constData());

    const auto refused = m.deleteSong(a);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().noTrash);
    EXPECT_TRUE(QFileInfo(package("alpha") + "/song.json").isFile());
    EXPECT_EQ(m.songs().size(), 1u);

    const auto removed = m.deleteSong(a, SongRemoval::forGood);
    ASSERT_TRUE(removed.ok());
    // The path is empty because there is no copy in the trash to point to.
    EXPECT_TRUE(removed->isEmpty());
    EXPECT_FALSE(QFileInfo::exists(package("alpha")));
    EXPECT_TRUE(m.songs().empty());
    EXPECT_TRUE(logs.hasLine("[SongManager] 🗑️ Deleted: Alpha (removed for good)"));
}

// A song.json can name whatever path it likes, so the lookups have to return a path only if it
// exists, is of the right kind and really lies inside the package. The song is passed in directly
// and neither saved nor loaded, since the lookups work from the record they are given.
TEST_F(SongLibrary, PathLookupsStayInsidePackage) {
    Song s = addPackage("alpha");
    writeFile(package("alpha") + "/stems/bass.wav", "RIFF");
    writeFile(package("alpha") + "/midi/keys.mid", "MThd");
    QDir().mkpath(package("alpha") + "/samples/keys");
    writeFile(songsDir + "/other.vellor/stems/x.wav", "RIFF");
    QTemporaryDir outside;
    writeFile(outside.path() + "/secret.wav", "RIFF");
    // A link inside the package that leads out of it: "stems/linked/secret.wav" looks harmless as
    // text but names a file in the other temporary folder.
    ASSERT_TRUE(QFile::link(outside.path(), package("alpha") + "/stems/linked"));

    s.instruments["bass"] = stemConfig("Bass", "stems/bass.wav");
    // The strings are, in order, the name, the MIDI file, the sample folder and the stem file. The
    // first two paths exist on disk and the stem does not.
    s.instruments["keys"] = InstrumentConfig{"Keys", "midi/keys.mid", "samples/keys", "stems/missing.wav", 0, {},
                                             PlaybackMode::midi};
    // Three ways out of the rules at once: a relative path into a neighbouring package, "." for
    // the package folder itself, and an absolute path. The neighbour's file exists, so its refusal
    // cannot be put down to a missing file.
    s.instruments["escape"] = InstrumentConfig{"E", "../other.vellor/stems/x.wav", ".", "/etc/hostname", 0, {},
                                               PlaybackMode::stem};
    s.instruments["link"] = stemConfig("L", "stems/linked/secret.wav");
    SongManager m(songsDir);

    EXPECT_EQ(m.songDirectory(s), package("alpha"));
    EXPECT_EQ(m.stemFileURL("bass", s), package("alpha") + "/stems/bass.wav");
    EXPECT_EQ(m.midiFileURL("keys", s), package("alpha") + "/midi/keys.mid");
    EXPECT_EQ(m.sampleDirectory("keys", s), package("alpha") + "/samples/keys");
    EXPECT_FALSE(m.stemFileURL("keys", s).has_value());  // nothing on disk
    EXPECT_FALSE(m.midiFileURL("bass", s).has_value());  // not named
    EXPECT_FALSE(m.stemFileURL("guitar", s).has_value()); // no such instrument
    EXPECT_FALSE(m.midiFileURL("escape", s).has_value());
    // "." is an existing folder, yet it is refused: taken as a sample folder it would stand for
    // the entire package.
    EXPECT_FALSE(m.sampleDirectory("escape", s).has_value());
    EXPECT_FALSE(m.stemFileURL("escape", s).has_value());
    // Comparing path text is not enough here; the link has to be resolved before the path is
    // tested against the package.
    EXPECT_FALSE(m.stemFileURL("link", s).has_value());
    EXPECT_TRUE(logs.contains("[SongManager] ⚠️ Refused path '../other.vellor/stems/x.wav'"));
    // An id with a slash is not a plain name, so no folder is derived from it at all.
    EXPECT_FALSE(m.songDirectory(makeSong("a/b", "x")).has_value());
}

TEST_F(SongLibrary, CoverArt) {
    const Song s = addPackage("alpha", "Alpha");
    SongManager m(songsDir);
    EXPECT_FALSE(m.coverArtURL(s).has_value());
    // The length is given because the array is a byte buffer, not text: 4 escaped bytes plus the
    // 11 characters of " not really" make 15.
    const QByteArray jpeg("\xFF\xD8\xFF\xE0 not really", 15);
    ASSERT_TRUE(m.saveCoverArt(s, jpeg).ok());
    // The same lookup was empty before the save, so coverArtURL() answers from what is on disk and
    // not from the record.
    EXPECT_EQ(m.coverArtURL(s), package("alpha") + "/cover.jpg");
    EXPECT_EQ(readFile(package("alpha") + "/cover.jpg"), jpeg);
    EXPECT_TRUE(logs.hasLine("[SongManager] 🖼️ Saved cover art for: Alpha"));
    // Without a package folder the save fails; it does not create one, which would leave a folder
    // with a cover and no song.json.
    EXPECT_FALSE(m.saveCoverArt(makeSong("nofolder", "N"), jpeg).ok());
    EXPECT_FALSE(QFileInfo::exists(package("nofolder")));
}

TEST_F(SongLibrary, AddStemCopiesAndStoresRecord) {
    const Song s = addPackage("alpha", "Alpha");
    SongManager m(songsDir);
    ASSERT_TRUE(m.loadLibrary().ok());
    // The spaces and the upper-case extension are deliberate: the copy is named after the key,
    // with a lower-case extension, so this becomes stems/bass.wav.
    const QString source = root.path() + "/in/Bass Line.WAV";
    writeFile(source, "first");

    ASSERT_TRUE(m.addStem(s, "bass", "Bass Line", source).ok());
    EXPECT_TRUE(logs.hasLine("[SongManager] ➕ Added stem 'Bass Line' to Alpha from Bass Line.WAV"));
    EXPECT_EQ(readFile(package("alpha") + "/stems/bass.wav"), "first");
    // The source is copied and not moved, so the user's own file stays where it was.
    EXPECT_TRUE(QFileInfo::exists(source));
    const InstrumentConfig& rec = m.songs().at(0).instruments.at("bass");
    // A stem added this way gets a record that names the stem alone, with no MIDI file or samples,
    // the standard humanization and stem playback.
    EXPECT_EQ(rec, (InstrumentConfig{"Bass Line", std::nullopt, std::nullopt, "stems/bass.wav", 0,
                                     HumanizationProfile::standard, PlaybackMode::stem}));

    // The same key again replaces file and record.
    writeFile(source, "second");
    ASSERT_TRUE(m.addStem(m.songs().at(0), "bass", "Bass 2", source).ok());
    EXPECT_EQ(readFile(package("alpha") + "/stems/bass.wav"), "second");
    SongManager reread(songsDir);
    ASSERT_TRUE(reread.loadLibrary().ok());
    // Still one instrument after two calls with the same key: the second replaced the record and
    // did not add another.
    EXPECT_EQ(reread.songs().at(0).instruments.size(), 1u);
    EXPECT_EQ(reread.songs().at(0).instruments.at("bass").name, "Bass 2");

    // Keys that are not plain names are refused before any file work.
    for (const char* bad : {"../../escape", "a/b", ".hidden", "", "..", "a\\b"}) {
        // The key becomes part of a file name, so separators of either kind, a leading dot, dot
        // names and an empty key are refused. The folder listing after the loop shows that none of
        // them left a stem behind.
        EXPECT_FALSE(m.addStem(s, bad, "X", source).ok()) << bad;
    }
    EXPECT_EQ(QDir(package("alpha") + "/stems").entryList(QDir::Files), QStringList{"bass.wav"});
    EXPECT_FALSE(QFileInfo::exists(songsDir + "/escape."));

    // A missing source fails and leaves song.json alone.
    const QByteArray before = readFile(package("alpha") + "/song.json");
    // The copy has to succeed before the record is touched; otherwise song.json would name a stem
    // that is not there.
    EXPECT_FALSE(m.addStem(s, "drums", "Drums", root.path() + "/none.wav").ok());
    EXPECT_EQ(readFile(package("alpha") + "/song.json"), before);
}

TEST_F(SongLibrary, DeleteStemRemovesOnlyItsFiles) {
    Song s = addPackage("alpha", "Alpha");
    const QString p = package("alpha");
    writeFile(p + "/stems/keys.wav", "a");
    writeFile(p + "/midi/keys.mid", "b");
    writeFile(p + "/samples/keys/C4.wav", "c");
    writeFile(p + "/stems/drums.wav", "d");
    writeFile(root.path() + "/victim.wav", "keep me");
    s.instruments["keys"] = InstrumentConfig{"Keys", "midi/keys.mid", "samples/keys", "stems/keys.wav", 0, {},
                                             PlaybackMode::stem};
    s.instruments["drums"] = stemConfig("Drums", "stems/drums.wav");
    // The stem path climbs two levels, from the package through Songs to the temporary root, and
    // so reaches victim.wav. The sample folder "." is the package itself, and removing it would
    // take the whole song along.
    s.instruments["evil"] = InstrumentConfig{"Evil", std::nullopt, ".", "../../victim.wav", 0, {}, PlaybackMode::stem};
    // Rewrites song.json with the instruments added above, as addPackage() had stored the record
    // without them.
    writePackage(p, s);
    SongManager m(songsDir);

    ASSERT_TRUE(m.deleteStem(s, "keys").ok());
    EXPECT_TRUE(logs.hasLine("[SongManager] 🗑️ Removed stem 'keys' from Alpha"));
    for (const char* gone : {"/stems/keys.wav", "/midi/keys.mid", "/samples/keys"})
        EXPECT_FALSE(QFileInfo::exists(p + gone)) << gone;
    EXPECT_TRUE(QFileInfo::exists(p + "/stems/drums.wav"));
    // Parsed from the file, so it shows what was saved. It also serves as the up-to-date song for
    // the next calls, since s still lists the removed keys.
    Song onDisk = Song::fromJson(json::parse(readFile(p + "/song.json")));
    EXPECT_EQ(onDisk.instruments.count("keys"), 0u);
    EXPECT_EQ(onDisk.instruments.count("drums"), 1u);

    // Paths that leave the package (or name it) are never removed.
    ASSERT_TRUE(m.deleteStem(onDisk, "evil").ok());
    // A refused path does not make the call fail: it returns ok and logs a warning, so an
    // instrument with a bad path can still be taken off.
    EXPECT_EQ(readFile(root.path() + "/victim.wav"), "keep me");
    EXPECT_TRUE(QFileInfo(p + "/song.json").isFile());
    EXPECT_TRUE(logs.contains("[SongManager] ⚠️ Refused to remove '../../victim.wav'"));

    const QByteArray before = readFile(p + "/song.json");
    // Removing a stem that is not there counts as success, with a log line, and song.json keeps
    // its exact bytes.
    ASSERT_TRUE(m.deleteStem(onDisk, "vocals").ok());
    EXPECT_TRUE(logs.hasLine("[SongManager] Stem 'vocals' not found in Alpha"));
    EXPECT_EQ(readFile(p + "/song.json"), before);
}

// Pins the order inside deleteStem(): the record is saved first and files go afterwards. The other
// way round, a failed save would leave a song that names a stem already deleted.
TEST_F(SongLibrary, DeleteStemThatCannotBeSavedKeepsItsFiles) {
    Song s = addPackage("alpha", "Alpha");
    const QString p = package("alpha");
    writeFile(p + "/stems/drums.wav", "d");
    s.instruments["drums"] = stemConfig("Drums", "stems/drums.wav");
    writePackage(p, s);
    SongManager m(songsDir);

    // A folder where song.json goes: the save fails, so the stem's file stays.
    ASSERT_TRUE(QFile::remove(p + "/song.json"));
    ASSERT_TRUE(QDir().mkpath(p + "/song.json"));
    EXPECT_FALSE(m.deleteStem(s, "drums").ok());
    EXPECT_EQ(readFile(p + "/stems/drums.wav"), "d");
    // The success line belongs after the save, so a failed attempt must not log it.
    EXPECT_FALSE(logs.contains("Removed stem 'drums'"));
}

TEST_F(SongLibrary, CurrentSongAndSetlistStepping) {
    for (const char* id : {"a", "b", "c"}) addPackage(id, std::string("Song ") + id);
    SongManager m(songsDir);
    ASSERT_TRUE(m.loadLibrary().ok());

    EXPECT_EQ(m.loadSong("b")->id, "b");
    EXPECT_FALSE(m.loadSong("zzz").has_value());
    EXPECT_EQ(m.currentSong()->id, "b") << "an unknown id keeps the current song";

    // With no setlist there is nothing to step through, and the index stays at its start of 0.
    EXPECT_FALSE(m.nextSong().has_value()); // no setlist: nothing moves
    EXPECT_EQ(m.setlistIndex(), 0);

    // "missing" is accepted although the library has no such song; the gap shows up later, when
    // stepping reaches it.
    const Setlist list = m.createSetlist("Friday", {"a", "missing", "c"});
    EXPECT_EQ(list.name, "Friday");
    EXPECT_EQ(list.id.size(), 36u);
    EXPECT_FALSE(m.currentSetlist().has_value()); // not made current by creating it
    // The index is 0 from here without any song being loaded. nextSong() steps first and loads
    // afterwards, so its first call goes to entry 1 and "a" is not returned.
    m.setCurrentSetlist(list);

    // The index moves on even though the entry cannot be loaded. If it stayed at 0, each further
    // call would meet the same missing song and "c" could not be reached.
    EXPECT_FALSE(m.nextSong().has_value()); // index 1: not in the library
    EXPECT_EQ(m.setlistIndex(), 1);
    EXPECT_EQ(m.nextSong()->id, "c");
    EXPECT_EQ(m.setlistIndex(), 2);
    EXPECT_FALSE(m.nextSong().has_value()); // past the end
    EXPECT_EQ(m.setlistIndex(), 2);
    EXPECT_EQ(m.currentSong()->id, "c"); // stays
    // Steps from 2 to 1, the missing entry, so there is no song to look at. The next call goes
    // from 1 to 0 and loads "a".
    m.previousSong();
    EXPECT_EQ(m.previousSong()->id, "a");
    // The two ends differ: at the first entry previousSong() loads that entry again, while
    // nextSong() at the last one returns nothing.
    EXPECT_EQ(m.previousSong()->id, "a"); // at the first entry again
    EXPECT_EQ(m.setlistIndex(), 0);

    // An empty setlist never indexes out of range.
    m.setCurrentSetlist(m.createSetlist("Empty", {}));
    EXPECT_FALSE(m.nextSong().has_value());
    // The last valid index is the count less one, which for no entries is 0 - 1 = -1.
    // previousSong() then starts from -1 and must not use it to look up an entry.
    EXPECT_EQ(m.setlistIndex(), -1);
    EXPECT_FALSE(m.previousSong().has_value());
}

// The package has to be complete enough for SongManager to load it straight away, so the second
// half reads it back through the manager instead of trusting the copies alone.
TEST_F(SongLibrary, IngestorWritesCompletePackage) {
    Song s = makeSong("fresh", "Fresh");
    s.instruments["keys"] = InstrumentConfig{"Keys", "midi/keys.mid", "samples/keys", std::nullopt, 2, {},
                                             PlaybackMode::midi};
    writeFile(root.path() + "/src/keys.mid", "MThd");
    writeFile(root.path() + "/src/keys/C4.wav", "c4");
    // A sample folder within a sample folder, with the same file name as one above it, so that a
    // copy which is shallow or flattens the tree would lose this file.
    writeFile(root.path() + "/src/keys/soft/C4.wav", "c4s");
    writeFile(root.path() + "/src/vox.wav", "vox");
    writeFile(root.path() + "/src/click.wav", "tick");
    // Kept as a lambda so the identical call can be made twice: the first builds the package, the
    // second meets its own files.
    const auto create = [&] {
        return SongIngestor::createSongPackage(s, {{"keys", root.path() + "/src/keys.mid"}},
                                               {{"keys", root.path() + "/src/keys"}},
                                               std::map<std::string, QString>{{"vocals", root.path() + "/src/vox.wav"}},
                                               root.path() + "/src/click.wav", songsDir);
    };
    ASSERT_TRUE(create().ok());
    EXPECT_TRUE(logs.hasLine("[SongIngestor] Created song package: fresh.vellor"));
    const QString p = package("fresh");
    EXPECT_EQ(readFile(p + "/midi/keys.mid"), "MThd");
    EXPECT_EQ(readFile(p + "/samples/keys/soft/C4.wav"), "c4s");
    // Copies take their name from the map key and not from the source: vox.wav under the key
    // "vocals" becomes vocals.wav.
    EXPECT_EQ(readFile(p + "/stems/vocals.wav"), "vox");
    EXPECT_EQ(readFile(p + "/click.wav"), "tick");

    SongManager m(songsDir);
    ASSERT_TRUE(m.loadLibrary().ok());
    ASSERT_EQ(m.songs().size(), 1u);
    // Equal to s, which has no vocals instrument: the stem was copied, but the ingestor added no
    // record for it.
    EXPECT_EQ(m.songs()[0], s);
    EXPECT_TRUE(m.sampleDirectory("keys", s).has_value());

    EXPECT_FALSE(create().ok()); // the copies exist already
    // The key is refused before any folder is made, which is why the target library must not exist
    // afterwards.
    EXPECT_FALSE(SongIngestor::createSongPackage(s, {{"../x", root.path() + "/src/keys.mid"}}, {}, std::nullopt,
                                                 std::nullopt, root.path() + "/other")
                     .ok());
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/other"));
}

TEST(VellorProgram, LoadsLibraryFromDataHome) {
    test::TempHome home;
    const QString songs = home.dataHome() + "/RazAzazoz/Songs";
    // Has to be on disk before the program starts, because the test waits for the line that
    // reports this one song.
    writeFile(songs + "/one.vellor/song.json", json::toBytes(json::pretty(makeSong("one", "One").toJson())));
    // Relative to the folder of the test binary, so it depends on the layout of the build tree;
    // the next line stops the test and prints the path if that layout changes.
    const QString exe = QCoreApplication::applicationDirPath() + "/../../../app/vellor";
    ASSERT_TRUE(QFileInfo(exe).isExecutable()) << exe.toStdString();
    // The program keeps running (it serves controllers and phones): read its
    // output until the library line, then end it.
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("VELLOR_CONTROL_PORT", "0");
    env.insert("VELLOR_AUDIO_OUTPUT", "silent");
    p.setProcessEnvironment(env);
    QByteArray out;
    // Connected before start(), so no output is missed. Output can arrive in pieces, so it is
    // gathered up and the search runs over all of it.
    QObject::connect(&p, &QProcess::readyReadStandardOutput, [&] { out += p.readAllStandardOutput(); });
    p.start(exe, {});
    // An EXPECT and not an ASSERT: on a timeout the test must go on to the kill below. The newline
    // in the search text makes sure that the line has arrived whole.
    EXPECT_TRUE(test::waitFor([&] { return out.contains("[SongManager] Loaded 1 songs from library\n"); },
                              std::chrono::seconds(60)))
        << out.toStdString();
    // The process has to end while out still exists. The handler writes into out, which is
    // declared after p and so is destroyed before it.
    p.kill();
    p.waitForFinished(30000);
}

// Each package here is damaged or odd in its own way, and loading has to deal with each one alone.
// An oversized file and a link out of the library cost the package; an absurd number is replaced;
// a stem that is no regular file costs only that stem.
TEST_F(SongLibrary, HostilePackagesAreSkippedOrTamedAndTheRestLoads) {
    addPackage("good", "Good");
    // song.json past the size cap.
    writeFile(package("huge") + "/song.json", QByteArray(SongManager::kMaxSongJsonBytes + 1, ' '));
    // A package that is a link to a folder outside the library.
    QTemporaryDir outside;
    writePackage(outside.path() + "/away.vellor", makeSong("away", "Away"));
    // The target is a well-formed package whose id matches the link's name, which leaves its
    // location as the reason to skip it.
    ASSERT_TRUE(QFile::link(outside.path() + "/away.vellor", package("away")));
    // A metre of 2^62 beats.
    Song metre = makeSong("metre", "Metre");
    // 2^62 is 4611686018427387904, which fits the 64-bit field and so is written without trouble.
    // It is the reading side that has to replace it.
    metre.timeSignature.beats = std::int64_t{1} << 62;
    writePackage(package("metre"), metre);
    // Leftovers of saves cut short in an earlier run, beside the files they were to replace.
    const QString halfSaved = test::killedSave(package("good") + "/effects.json", "{half");
    // The file was created a moment ago and would count as a save still under way in this run,
    // which loading leaves alone. An older date makes it a leftover.
    ASSERT_TRUE(test::dateBeforeThisRun(halfSaved));
    writeFile(package("good") + "/mix.json", "{}");
    // A stem that is a FIFO.
    Song piped = makeSong("piped", "Piped");
    piped.instruments["vocals"] = stemConfig("vocals", "stems/vocals.wav");
    writePackage(package("piped"), piped);
    QDir().mkpath(package("piped") + "/stems");
    // Opening a FIFO to read blocks until something opens it to write, and nothing here does, so a
    // lookup that opened this file would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(package("piped") + "/stems/vocals.wav").constData(), 0600), 0);

    SongManager m(songsDir);
    m.setSoleUser(true); // no other copy: a save cut short is a leftover
    ASSERT_TRUE(m.loadLibrary().ok());
    std::vector<std::string> ids;
    for (const Song& s : m.songs()) ids.push_back(s.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"good", "metre", "piped"}));
    // The file is one byte over kMaxSongJsonBytes and holds nothing but spaces. It would fail to
    // parse as well, so this message shows that the size is tested first.
    EXPECT_TRUE(logs.contains("⚠️ Skipped huge.vellor: song.json is larger than 4 MB"));
    EXPECT_TRUE(logs.contains("⚠️ Skipped away.vellor: the package folder lies outside the library"));
    EXPECT_TRUE(logs.contains("metre.vellor/song.json: timeSignature.beats 4611686018427387904 read as 4"));
    // Returns a copy of the listed song. The id must be in the list, as the result of the search
    // is dereferenced without a check.
    const auto withId = [&](const std::string& id) {
        return *std::find_if(m.songs().begin(), m.songs().end(), [&](const Song& s) { return s.id == id; });
    };
    EXPECT_EQ(withId("metre").timeSignature.beats, 4);
    EXPECT_FALSE(QFileInfo::exists(halfSaved));
    // A finished file beside the leftover stays: the clean-up goes by what is a cut-short save,
    // not by whatever else lies in the folder.
    EXPECT_TRUE(QFileInfo::exists(package("good") + "/mix.json"));
    // The package itself loaded, as the id list above shows; only the stem lookup turns the FIFO
    // down.
    EXPECT_FALSE(m.stemFileURL("vocals", withId("piped")).has_value()) << "a FIFO is never opened";
    EXPECT_TRUE(logs.contains("not a regular file"));
}

// A reload while a chart is copied into a package (on a worker, as the
// notes panel does): the copy's temporary file is this run's and stays, and
// the copy lands whole.
TEST_F(SongLibrary, AReloadDuringAChartCopyKeepsTheCopysTemporary) {
    addPackage("live", "Live");
    SongManager m(songsDir);
    // With this set, a load clears leftovers of saves cut short, so the open copy's temporary file
    // would be at risk if the two could not be told apart.
    m.setSoleUser(true);
    AtomicWriter copy;
    ASSERT_TRUE(copy.open(package("live") + "/notes.pdf").ok());
    const QByteArray first = "%PDF-1.4 first page", rest = " and the rest";
    ASSERT_TRUE(copy.write(first.constData(), first.size()).ok());
    // Placed between the two writes so that the reload sees a half-written temporary file.
    ASSERT_TRUE(m.loadLibrary().ok());
    ASSERT_TRUE(copy.write(rest.constData(), rest.size()).ok());
    // On POSIX a write to an open file succeeds even after the file has been unlinked, so the
    // write above could not reveal a removed temporary. The commit and the read-back can.
    ASSERT_TRUE(copy.commit().ok());
    EXPECT_EQ(readFile(package("live") + "/notes.pdf"), first + rest);
    EXPECT_FALSE(logs.contains("interrupted save"));
}
