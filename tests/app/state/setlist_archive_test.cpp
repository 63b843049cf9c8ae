/*
 * Checks how setlists travel as zip archives: what an export packs, what an import adds to the
 * library and the stored setlists, and what it refuses. Each test starts with its own TempHome,
 * then lets the manager export an archive or has buildZip write one with members an export would
 * not produce. exportNow and importNow turn the callback interface into a plain result. Folder
 * snapshots, member lists, log lines and workFolders() then show what was written and whether
 * temporary folders were left behind.
 */
#include "app/state/SetlistManager.h"
#include "engine/Songs/SongManager.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "tests/app/state/SetlistStoreWait.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <chrono>
#include <map>

using namespace vellor;
using namespace std::chrono_literals;
using vellor::test::readFile;
using vellor::test::saveNow;
using vellor::test::TempHome;
using vellor::test::waitFor;
using vellor::test::writeFile;

namespace {

// The song.json of a song with this id.
QByteArray songJson(const std::string& id) {
    // The id in the record matters to the import, which refuses a package whose folder name and
    // song.json disagree.
    Song song;
    song.id = id;
    song.title = "Song " + id;
    song.artist = "Band";
    song.bpm = 120;
    song.duration = 60;
    return json::toBytes(json::pretty(song.toJson()));
}

// Song package with a song record and a stem.
void makePackage(const QString& songsDir, const QString& id, const QByteArray& stem = "RIFF....WAVE") {
    // The folder is named after the id that also goes into song.json, so the package is one the
    // library accepts.
    const QString dir = songsDir + "/" + id + ".vellor";
    writeFile(dir + "/song.json", songJson(id.toStdString()));
    writeFile(dir + "/stems/vocals.wav", stem);
}

// Every file below a folder with its bytes, by relative path.
std::map<QString, QByteArray> snapshot(const QString& dir) {
    std::map<QString, QByteArray> out;
    // Hidden and system entries are listed too, so a dot file or a pipe left behind by an import
    // changes the snapshot.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // Folders get a marker in place of bytes, so an empty folder that appears or disappears
        // also counts as a difference.
        out[QDir(dir).relativeFilePath(it.filePath())] = it.fileInfo().isFile() ? readFile(it.filePath()) : "<dir>";
    }
    return out;
}

QStringList members(const QString& archive) {
    QProcess p;
    // -Z1 prints one member name per line and nothing else, which makes the output easy to split.
    p.start("/usr/bin/unzip", {"-Z1", archive});
    p.waitForFinished(60000);
    QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Sorted, so the expected lists do not depend on the order in which the archive was packed. A
    // folder such as "songs/" comes before its contents.
    out.sort();
    return out;
}

// The default mode is a regular file (100000) with permissions 644. The table of refused archives
// also uses 120777, a symlink whose data is its target, and 010644, a named pipe.
struct Member {
    QString name;
    QByteArray data;
    QString mode = "100644"; // octal Unix mode: file type and permissions
};

// Builds a zip archive member by member, names and modes exactly as given
// (the zip tool itself would clean them).
void buildZip(const QString& path, const std::vector<Member>& list, int filler = 0) {
    QJsonArray spec;
    // Base64 lets any bytes pass through the JSON text unchanged; the script decodes them before
    // it writes the member.
    for (const Member& m : list)
        spec.append(QJsonObject{{"name", m.name}, {"data", QString::fromLatin1(m.data.toBase64())}, {"mode", m.mode}});
    // System 3 marks the member as made on Unix, where the upper 16 bits of the external
    // attributes hold the mode. Octal 120777 is hex A1FF, so it is stored as A1FF0000. The filler
    // members are empty files that serve just to raise the number of entries.
    const char* script = R"(
import base64, json, sys, zipfile
out, filler = sys.argv[1], int(sys.argv[2])
with zipfile.ZipFile(out, 'w') as z:
    for m in json.load(sys.stdin):
        info = zipfile.ZipInfo(m['name'])
        info.create_system = 3
        info.external_attr = int(m['mode'], 8) << 16
        z.writestr(info, base64.b64decode(m['data']))
    for i in range(filler):
        z.writestr('songs/FILL.vellor/f%d' % i, b'')
)";
    QProcess p;
    p.start("/usr/bin/python3", {"-c", script, path, QString::number(filler)});
    p.write(QJsonDocument(spec).toJson());
    // The script reads its input to the end before it parses, so without this it would wait until
    // the time-out below.
    p.closeWriteChannel();
    // A failed ASSERT returns from this helper but not from the test that called it; the test goes
    // on with whatever archive there is.
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// Runs an export and waits up to 120 seconds for its callback.
Result<ExportedSetlist, SetlistError> exportNow(SetlistManager& store, const PerformanceSetlist& s) {
    std::optional<Result<ExportedSetlist, SetlistError>> out;
    store.exportSetlist(s, paths::songsDir(), [&](Result<ExportedSetlist, SetlistError> r) { out = std::move(r); });
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a time-out the next line returns an error of its own instead of reading an empty
    // optional.
    EXPECT_TRUE(waitFor([&] { return out.has_value(); }, 120s));
    return out ? std::move(*out) : fail(SetlistError{"test", -1, "time-out"});
}

// The counterpart of exportNow for imports, with the same wait and the same time-out error.
Result<PerformanceSetlist, SetlistError> importNow(SetlistManager& store, const QString& archive) {
    std::optional<Result<PerformanceSetlist, SetlistError>> out;
    store.importSetlist(archive, paths::songsDir(), [&](auto r) { out = std::move(r); });
    EXPECT_TRUE(waitFor([&] { return out.has_value(); }, 120s));
    return out ? std::move(*out) : fail(SetlistError{"test", -1, "time-out"});
}

// Work folders of exports and imports still in the temporary folder. Tests expect none once a call
// has finished and one while an import is running.
QStringList workFolders() {
    return QDir(paths::tempDir()).entryList({"vellor-export-*", "vellor-import-*"}, QDir::AllEntries | QDir::Hidden);
}

// Joins the entry's id with its song's id, in setlist order. The entry id is needed because two
// entries may play the same song, as SONG-X does below.
std::vector<std::string> entryIds(const PerformanceSetlist& s) {
    std::vector<std::string> out;
    for (const auto& e : s.entries) out.push_back(e.id + "/" + e.songId);
    return out;
}

} // namespace

TEST(SetlistArchive, ExportPacksEachLibrarySongOnceAndImportRestoresIt) {
    TempHome home;
    const QString songs = paths::songsDir();
    makePackage(songs, "SONG-X", "stem of X");
    SetlistManager store;

    SetlistEntry x("SONG-X", "Song X", "Band", 120, 200, "");
    // Gives the first entry a mix, so the import further down can show that a snapshot survives
    // the trip through the archive.
    x.mixerSnapshot = MixerSnapshot{{{"vocals", 0.7f}}, {}, {}, 1.0f, true, 0.5f, 2, true};
    // Four entries that need one package between them: SONG-X twice, a click without a song, and a
    // song the library does not have. The name holds a colon and a slash, which cannot both stay
    // in a file name.
    PerformanceSetlist setlist("Live: 2024/05",
                               {x, SetlistEntry("SONG-X", "Song X again", "Band", 120, 200, ""),
                                SetlistEntry::dummy("Click", "", 90, TimeSignature::common, true, {}, {}, ""),
                                SetlistEntry("MISSING", "Gone", "", 100, 60, "")},
                               TransitionMode::autoAdvance, 7);
    setlist.updatedAt = *setlistDateFromText("2024-05-01T20:00:00Z");

    LogCapture log(true);
    auto exported = exportNow(store, setlist);
    ASSERT_TRUE(exported.ok()) << exported.error().description.toStdString();
    // The colon and the slash each become a hyphen, so "Live: 2024/05" turns into "Live- 2024-05".
    // The setlist's own name inside the archive stays as it was.
    EXPECT_EQ(exported->archive, paths::tempDir() + "/Live- 2024-05.setlist.zip");
    // Left-out songs are reported by title. The click has no package to miss, so it is not among
    // them.
    EXPECT_EQ(exported->leftOut, QStringList{"Gone"});
    // Two entries use SONG-X, yet its package is packed once.
    EXPECT_EQ(log.count("📦 Packed: "), 1);
    EXPECT_TRUE(log.hasLine("[SetlistManager] 📦 Packed: Song X (SONG-X.vellor)"));
    EXPECT_TRUE(log.hasLine("[SetlistManager] ⚠️ Song not found: Gone (MISSING.vellor)"));
    // The 4 counts setlist entries, with the click and the missing song included; the 1 counts
    // packages in the archive.
    EXPECT_TRUE(log.contains("📤 Exported: Live- 2024-05.setlist.zip (0.0 MB, 4 songs, 1 with stems)"));
    EXPECT_EQ(members(exported->archive), (QStringList{"setlist.json", "songs/", "songs/SONG-X.vellor/",
                                               "songs/SONG-X.vellor/song.json", "songs/SONG-X.vellor/stems/",
                                               "songs/SONG-X.vellor/stems/vocals.wav"}));
    EXPECT_TRUE(workFolders().isEmpty());
    // A second export of the same name replaces the archive.
    ASSERT_TRUE(exportNow(store, setlist).ok());
    EXPECT_EQ(QDir(paths::tempDir()).entryList({"*.setlist.zip"}).size(), 1);

    // Into a library without the song: the package comes back whole.
    const auto exportedX = snapshot(songs + "/SONG-X.vellor");
    // The snapshot has to be taken before this removal, since it is what the restored package is
    // compared with.
    QDir(songs + "/SONG-X.vellor").removeRecursively();
    // Cleared so that the lines checked next come from the import and not from the exports above.
    log.clear();
    auto first = importNow(store, exported->archive);
    ASSERT_TRUE(first.ok()) << first.error().description.toStdString();
    EXPECT_EQ(snapshot(songs + "/SONG-X.vellor"), exportedX);
    EXPECT_TRUE(log.hasLine("[SetlistManager] 📥 Imported song: SONG-X.vellor"));
    EXPECT_TRUE(log.hasLine("[SetlistManager] 📥 Imported setlist: Live: 2024/05 (4 songs)"));
    // The setlist gets a new id, while its entries keep theirs, as the next check shows.
    EXPECT_NE(first->id, setlist.id);
    EXPECT_EQ(entryIds(*first), entryIds(setlist));
    EXPECT_EQ(first->entries[0].mixerSnapshot, x.mixerSnapshot);
    EXPECT_EQ(first->transitionMode, TransitionMode::autoAdvance);
    EXPECT_EQ(first->gapSeconds, 7);
    EXPECT_GT(first->createdAt.date().year(), 2024);

    // Again, now that the library has the song (changed since): the library's
    // copy stays, and the import adds a second setlist beside the first.
    writeFile(songs + "/SONG-X.vellor/song.json", "edited");
    // The package now has a song.json that is not even a song record, and the import must still
    // leave it alone: a package already in the library is skipped, not repaired or merged.
    const auto libraryBefore = snapshot(songs);
    log.clear();
    auto second = importNow(store, exported->archive);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(snapshot(songs), libraryBefore);
    EXPECT_TRUE(log.hasLine("[SetlistManager] ⏭️ Song already exists, skipping: SONG-X.vellor"));
    EXPECT_NE(second->id, first->id);
    EXPECT_EQ(entryIds(*second), entryIds(setlist));
    // The original setlist was exported without being saved, so the two stored ones are the two
    // imports.
    EXPECT_EQ(store.setlists().size(), 2u);
    EXPECT_TRUE(workFolders().isEmpty());
}

// An import never replaces what is stored: the setlist it came from, edited
// since, stays as edited; every import is a setlist of its own with a fresh
// id, named apart where its name is taken.
TEST(SetlistArchive, ImportAddsBesideTheStoredSetlistAndItsLocalEdits) {
    TempHome home;
    makePackage(paths::songsDir(), "SONG-A");
    SetlistManager store;
    PerformanceSetlist gig("Friday Gig", {SetlistEntry("SONG-A", "Song A", "Band", 120, 200, "")});
    // Saved and exported with one entry. The edits below reach the stored copy but not the
    // archive, so an import that overwrote the stored setlist would lose two entries and the note.
    ASSERT_TRUE(saveNow(store, gig).ok());
    auto exported = exportNow(store, gig);
    ASSERT_TRUE(exported.ok());

    gig.entries.push_back(SetlistEntry::dummy("Break", "", 90, TimeSignature::common, true, {}, {}, ""));
    gig.entries.push_back(SetlistEntry("SONG-A", "Song A reprise", "Band", 120, 200, ""));
    gig.entries[0].notes = "capo 2";
    ASSERT_TRUE(saveNow(store, gig).ok());

    auto first = importNow(store, exported->archive);
    auto second = importNow(store, exported->archive);
    ASSERT_TRUE(first.ok() && second.ok());
    // Both imports carry the name "Friday Gig", which is taken. The first gets the suffix
    // "(imported)"; that name is then taken as well, so the second gets a number, starting at 2.
    EXPECT_EQ(first->name, "Friday Gig (imported)");
    EXPECT_EQ(second->name, "Friday Gig (imported 2)");

    // A new manager reads the files again, so the checks below hold for what is on disk.
    SetlistManager fresh;
    fresh.loadSetlists();
    std::map<std::string, PerformanceSetlist> byId;
    // Keyed by id: two setlists that shared one would fall together here and the count of 3 would
    // fail.
    for (const auto& s : fresh.setlists()) byId[s.id] = s;
    ASSERT_EQ(byId.size(), 3u);
    ASSERT_TRUE(byId.count(gig.id) && byId.count(first->id) && byId.count(second->id));
    EXPECT_EQ(byId[gig.id].name, "Friday Gig");
    EXPECT_EQ(entryIds(byId[gig.id]), entryIds(gig));
    EXPECT_EQ(byId[gig.id].entries[0].notes, "capo 2");
    EXPECT_EQ(byId[first->id].entries.size(), 1u);
    EXPECT_EQ(byId[second->id].entries.size(), 1u);
}

TEST(SetlistArchive, ExportPacksOnlyWhatLiesInsideTheLibrary) {
    TempHome home;
    const QString songs = paths::songsDir();
    makePackage(paths::dataRoot(), "Outside"); // beside the library, not in it
    makePackage(songs, "REAL");
    // A link inside the library that leads to the package outside it. The name looks like an
    // ordinary song, so it is the link itself that has to keep it out.
    ASSERT_TRUE(QFile::link(paths::dataRoot() + "/Outside.vellor", songs + "/LINKED.vellor"));
    // Here the package is a real one and a single file in it is a link. The package is still
    // packed, without that file.
    ASSERT_TRUE(QFile::link("/etc/hostname", songs + "/REAL.vellor/stems/hostname"));
    SetlistManager store;
    LogCapture log(true);
    // One entry for each case: an id that climbs out of the library, a linked package and a real
    // package.
    auto exported = exportNow(store, PerformanceSetlist("Edge", {SetlistEntry("../Outside", "Escape", "", 100, 60, ""),
                                                                 SetlistEntry("LINKED", "Linked", "", 100, 60, ""),
                                                                 SetlistEntry("REAL", "Real", "", 100, 60, "")}));
    // Songs that cannot be packed are logged and left out; the export itself still succeeds.
    ASSERT_TRUE(exported.ok());
    EXPECT_TRUE(log.hasLine("[SetlistManager] ⚠️ Song not found: Escape (../Outside.vellor)"));
    EXPECT_TRUE(log.hasLine("[SetlistManager] ⚠️ Song not found: Linked (LINKED.vellor)"));
    EXPECT_EQ(members(exported->archive), (QStringList{"setlist.json", "songs/", "songs/REAL.vellor/",
                                               "songs/REAL.vellor/song.json", "songs/REAL.vellor/stems/",
                                               "songs/REAL.vellor/stems/vocals.wav"}));
}

TEST(SetlistArchive, ClickOnlySetlistGivesEmptySongsFolder) {
    TempHome home;
    SetlistManager store;
    const PerformanceSetlist clicks(
        "Clicks", {SetlistEntry::dummy("Intro", "", 92, TimeSignature::waltz, true, {}, {}, "")});
    auto exported = exportNow(store, clicks);
    ASSERT_TRUE(exported.ok());
    // The songs folder is in the archive even with nothing to pack, and the import below accepts
    // it empty.
    EXPECT_EQ(members(exported->archive), (QStringList{"setlist.json", "songs/"}));
    auto imported = importNow(store, exported->archive);
    ASSERT_TRUE(imported.ok());
    EXPECT_EQ(entryIds(*imported), entryIds(clicks));
}

TEST(SetlistArchive, HostileOrBrokenArchivesAreRefusedWithNothingWritten) {
    TempHome home;
    const QString songs = paths::songsDir();
    makePackage(songs, "KEPT");
    SetlistManager store;
    ASSERT_TRUE(saveNow(store, PerformanceSetlist("existing")).ok());

    const QByteArray setlistJson = json::toBytes(
        PerformanceSetlist("Hostile", {SetlistEntry("NEW", "New", "", 120, 60, "")}).toFileText());
    // KEPT exists in the library, but the id reaches for it through a path, and an entry's song id
    // has to be a plain name.
    const QByteArray badIdJson = json::toBytes(
        PerformanceSetlist("Hostile", {SetlistEntry("../../KEPT", "New", "", 120, 60, "")}).toFileText());
    const QString outside = home.path() + "/outside-abs";
    // Each archive would bring the new song "NEW" if it were taken.
    const std::vector<Member> good = {{"setlist.json", setlistJson}, {"songs/NEW.vellor/song.json", songJson("NEW")}};
    // Puts the extra members after the good ones, so the archive begins like one that would be
    // accepted and the import has a valid package in hand when it meets the bad member.
    auto with = [&](std::vector<Member> extra) {
        std::vector<Member> all = good;
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    };

    // The members and filler describe the archive; the code is the error the import must give for
    // it.
    struct Case {
        const char* what;
        std::vector<Member> members;
        int filler;
        int code;
    };
    // In the parent folder case, three ".." after songs/NEW.vellor lead to songs, to the archive's
    // root and then one level above it. In the case of too many entries, 10000 filler files join
    // the two good members, 10002 in total. The top folder case fails because setlist.json is
    // looked for at the root of the archive.
    const Case cases[] = {
        {"absolute path", with({{outside + "/abs", "x"}}), 0, SetlistManager::Refused},
        {"parent folder", with({{"songs/NEW.vellor/../../../outside", "x"}}), 0, SetlistManager::Refused},
        {"symlink", with({{"songs/NEW.vellor/link", "/etc/passwd", "120777"}}), 0, SetlistManager::Refused},
        {"fifo", with({{"songs/NEW.vellor/pipe", "", "010644"}}), 0, SetlistManager::Refused},
        {"too many entries", good, 10000, SetlistManager::Refused},
        {"files in a top folder", {{"Top/setlist.json", setlistJson}, {"Top/songs/NEW.vellor/song.json", "{}"}}, 0,
         SetlistManager::NoSetlistJson},
        {"entry song id with a path",
         {{"setlist.json", badIdJson}, {"songs/NEW.vellor/song.json", "{}"}}, 0, SetlistManager::Refused},
        {"package without a plain name", with({{"songs/.hidden.vellor/song.json", "{}"}}), 0,
         SetlistManager::Refused},
        {"setlist.json not a setlist", {{"setlist.json", "{\"name\": 1}"}, {"songs/NEW.vellor/song.json", "{}"}}, 0,
         SetlistManager::InvalidSetlist},
        // The library would hold these packages and skip them at every load;
        // the good package before them in the archive is not taken either.
        {"package whose song.json names another song", with({{"songs/OTHER.vellor/song.json", songJson("NEW")}}), 0,
         SetlistManager::InvalidSong},
        {"package without a song.json", with({{"songs/OTHER.vellor/stems/vocals.wav", "RIFF"}}), 0,
         SetlistManager::InvalidSong},
        {"package whose song.json is not a song", with({{"songs/OTHER.vellor/song.json", "{}"}}), 0,
         SetlistManager::InvalidSong},
    };

    // One pair of snapshots serves the whole table, since no case may change anything. The
    // archives are written to the home folder itself, outside both folders compared.
    const auto libraryBefore = snapshot(songs);
    const auto setlistsBefore = snapshot(store.setlistsDirectory());
    int n = 0;
    for (const Case& c : cases) {
        const QString archive = home.path() + QString("/case%1.zip").arg(n++);
        buildZip(archive, c.members, c.filler);
        auto r = importNow(store, archive);
        // Has to stop the test on success, because the lines below read the error, which an
        // accepted import does not have.
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().domain, "SetlistImport") << c.what;
        EXPECT_EQ(r.error().code, c.code) << c.what << ": " << r.error().description.toStdString();
        // The message must name OTHER, the package at fault, and not NEW, which comes first in the
        // archive and is valid.
        if (c.code == SetlistManager::InvalidSong)
            EXPECT_TRUE(r.error().description.startsWith("Song package \"OTHER.vellor\" in the archive cannot join the "
                                                          "library: "))
                << r.error().description.toStdString();
        EXPECT_EQ(snapshot(songs), libraryBefore) << c.what;
        EXPECT_EQ(snapshot(store.setlistsDirectory()), setlistsBefore) << c.what;
        // Checks the list in memory as well, since the snapshot above covers just the files.
        EXPECT_EQ(store.setlists().size(), 1u) << c.what;
        EXPECT_TRUE(workFolders().isEmpty()) << c.what;
    }
    // The places the absolute path and the ".." path point to, looked at once after all cases have
    // run.
    EXPECT_FALSE(QFileInfo::exists(outside));
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/outside"));

    // Not a zip archive at all.
    writeFile(home.path() + "/notes.setlist.zip", "just text");
    // Unpacking fails before any member can be judged, so the code is that of the tool and not
    // Refused.
    auto r = importNow(store, home.path() + "/notes.setlist.zip");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, SetlistManager::ToolFailed);
    EXPECT_TRUE(r.error().description.startsWith("Unzip failed: ")) << r.error().description.toStdString();
    EXPECT_EQ(snapshot(songs), libraryBefore);
}

TEST(SetlistArchive, TheGoodArchiveOfTheHostileTableIsTaken) {
    // The control case: the same members without the hostile one import fine.
    TempHome home;
    SetlistManager store;
    // Adds two files that belong to no package, one at the root and one directly in songs. They
    // must not make the import fail and must not reach the library.
    buildZip(home.path() + "/good.zip",
             {{"setlist.json", json::toBytes(PerformanceSetlist("Fine", {SetlistEntry("NEW", "New", "", 120, 60, "")})
                                                 .toFileText())},
              {"songs/NEW.vellor/song.json", songJson("NEW")},
              {"readme.txt", "ignored"},
              {"songs/notes.txt", "ignored"}});
    auto r = importNow(store, home.path() + "/good.zip");
    ASSERT_TRUE(r.ok()) << r.error().description.toStdString();
    // The song record arrives byte for byte as it was packed.
    EXPECT_EQ(readFile(paths::songsDir() + "/NEW.vellor/song.json"), songJson("NEW"));
    // Hidden entries are listed too, so neither notes.txt nor a leftover of the import may stand
    // beside the package.
    EXPECT_EQ(QDir(paths::songsDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"NEW.vellor"});
    // The library lists what came in.
    SongManager library(paths::songsDir());
    // Loading through the song manager shows that the package is one the library can really use,
    // which the file comparison alone would not.
    ASSERT_TRUE(library.loadLibrary().ok());
    ASSERT_EQ(library.songs().size(), 1u);
    EXPECT_EQ(library.songs()[0].id, "NEW");
}

TEST(SetlistArchive, ManagerGoneMidImportCallsNothingAndLeavesNoWorkFolder) {
    TempHome home;
    buildZip(home.path() + "/good.zip",
             {{"setlist.json", json::toBytes(PerformanceSetlist("Fine", {SetlistEntry("NEW", "New", "", 120, 60, "")})
                                                 .toFileText())},
              {"songs/NEW.vellor/song.json", songJson("NEW")}});
    bool called = false;
    // A plain pointer, so that the test decides at which moment the manager goes away.
    auto* store = new SetlistManager;
    store->importSetlist(home.path() + "/good.zip", paths::songsDir(), [&](auto) { called = true; });
    // The work folder exists as soon as importSetlist returns and the callback has not run yet, so
    // the deletion below falls in the middle of the import.
    ASSERT_EQ(workFolders().size(), 1);
    delete store;
    // The folder may still be there for a while after the manager is gone, so the test waits for
    // it to disappear.
    EXPECT_TRUE(waitFor([] { return workFolders().isEmpty(); }, 60s));
    // Gives a callback that is still queued the time to arrive; without this the next check could
    // pass too early.
    vellor::test::pumpEvents(50ms);
    EXPECT_FALSE(called);
    // An import cut short must not leave its song in the library either.
    EXPECT_FALSE(QFileInfo::exists(paths::songsDir() + "/NEW.vellor"));
}
