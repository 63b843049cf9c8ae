#include "app/state/SetlistManager.h"
#include "platform/core/Log.h"
#include "tests/app/state/SetlistStoreWait.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include <cstdio>

using namespace vellor;
using vellor::test::deleteNow;
using vellor::test::readFile;
using vellor::test::saveNow;
using vellor::test::TempHome;
using vellor::test::writeFile;

namespace {

std::vector<std::string> names(const SetlistManager& m) {
    std::vector<std::string> out;
    for (const auto& s : m.setlists()) out.push_back(s.name);
    return out;
}

// A setlist file as another instance (or an older version) left it.
void writeSetlistFile(const QString& dir, const std::string& id, const std::string& name, const char* updatedAt) {
    PerformanceSetlist s(name);
    s.id = id;
    s.updatedAt = *setlistDateFromText(updatedAt);
    writeFile(QDir(dir).filePath(QString::fromStdString(id) + ".json"), json::toBytes(s.toFileText()));
}

} // namespace

TEST(SetlistStore, LoadsValidFilesNewestFirst) {
    TempHome home;
    SetlistManager store;
    const QString dir = store.setlistsDirectory();
    EXPECT_TRUE(QDir(dir).exists());
    writeSetlistFile(dir, "A", "ten", "2025-03-01T10:00:00Z");
    writeSetlistFile(dir, "B", "twelve", "2025-03-01T12:00:00Z");
    writeSetlistFile(dir, "C", "eleven", "2025-03-01T11:00:00Z");
    writeFile(dir + "/other.json", R"({"some": "other json"})");
    writeFile(dir + "/empty.json", "");
    writeFile(dir + "/notes.txt", readFile(dir + "/A.json"));

    LogCapture log(true);
    store.loadSetlists();
    EXPECT_EQ(names(store), (std::vector<std::string>{"twelve", "eleven", "ten"}));
    EXPECT_TRUE(log.hasLine("[SetlistManager] Loaded 3 setlists"));
}

// Damaged files are left out of the list, each named in the log with why,
// and stay on disk as they were.
TEST(SetlistStore, EachDamagedFileLeftOutIsNamedWithItsReason) {
    TempHome home;
    SetlistManager store;
    const QString dir = store.setlistsDirectory();
    writeSetlistFile(dir, "GOOD", "good", "2025-03-01T10:00:00Z");
    const QByteArray good = readFile(dir + "/GOOD.json");
    json::Json wrongType = json::parse(good);
    wrongType["gapSeconds"] = "five";
    json::Json wrongEntry = json::parse(good);
    wrongEntry["entries"] = json::Json::array({json::Json{{"songTitle", 42}}});

    struct Case {
        const char* file;
        QByteArray bytes;
        std::string reason; // how the log line's reason begins
    };
    const Case cases[] = {
        {"empty.json", "", "the file is empty"},
        {"blank.json", "\n  \n", "the file is empty"},
        {"cut.json", good.left(good.size() / 2), "the JSON is cut short or damaged (parse error at line "},
        {"binary.json", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "the file is not UTF-8 text"},
        {"latin1.json", "{\"name\": \"Caf\xe9\"}", "the file is not UTF-8 text"},
        {"types.json", json::toBytes(json::pretty(wrongType)), "not a setlist: expected a number (\"gapSeconds\")"},
        {"entry.json", json::toBytes(json::pretty(wrongEntry)), "not a setlist: "},
        {"array.json", "[1, 2, 3]", "not a setlist: expected an object"},
    };
    for (const Case& c : cases) writeFile(dir + "/" + c.file, c.bytes);

    LogCapture log(true);
    store.loadSetlists();
    EXPECT_EQ(names(store), std::vector<std::string>{"good"});
    EXPECT_TRUE(log.hasLine("[SetlistManager] Loaded 1 setlists"));
    for (const Case& c : cases) {
        EXPECT_TRUE(log.contains(std::string("[SetlistManager] ⚠️ Left out ") + c.file + ": " + c.reason)) << c.file;
        EXPECT_EQ(readFile(dir + "/" + c.file), c.bytes) << c.file;
    }
    EXPECT_EQ(log.count("⚠️ Left out "), int(std::size(cases)));
}

// The store goes (the application quits) while it reads large setlists:
// its read gives up within the file it is reading, before any of them is
// read to its end (each would then tell its gap held to range), and every
// file stays as it was.
TEST(SetlistStore, GoingStopsAReadWithinTheFileAndLeavesEveryFileAsItWas) {
    TempHome home;
    auto store = std::make_unique<SetlistManager>();
    const QString dir = store->setlistsDirectory();
    // Read first (the folder is read by name): its line tells the read has begun.
    writeFile(dir + "/a.json", "");
    std::map<QString, QByteArray> large;
    for (const char* id : {"large1", "large2", "large3"}) {
        PerformanceSetlist setlist(id);
        setlist.id = id;
        for (int i = 0; i < 48; ++i)
            setlist.entries.emplace_back("song", "Song", "Band", 120.0, 200.0, std::string(1 << 20, 'n'));
        setlist.gapSeconds = 1e6; // after "entries" in the file
        const QString file = dir + "/" + id + ".json";
        writeFile(file, json::toBytes(setlist.toFileText()));
        large[file] = readFile(file);
    }

    LogCapture log(true);
    store->refresh();
    ASSERT_TRUE(vellor::test::waitFor([&] { return log.contains("Left out a.json"); }));
    store.reset();
    for (const auto& [file, bytes] : large) {
        EXPECT_FALSE(log.contains(QFileInfo(file).fileName().toStdString())) << file.toStdString();
        EXPECT_EQ(readFile(file), bytes) << file.toStdString();
    }
    EXPECT_FALSE(log.contains("Loaded"));
}

TEST(SetlistStore, SaveWritesSortedPrettyJsonAndKeepsListPlaces) {
    TempHome home;
    SetlistManager store;
    LogCapture log(true);
    SetlistEntry entry("song-a", "A", "Band", 120, 200, "");
    entry.mixerSnapshot = MixerSnapshot{{{"vocals", 0.7f}}, {}, {}, 1.0f, true, 0.5f, 2, true};
    for (const char* name : {"first", "second", "third"})
        ASSERT_TRUE(saveNow(store, PerformanceSetlist(name, {entry})).ok());
    EXPECT_EQ(names(store), (std::vector<std::string>{"third", "second", "first"}));
    EXPECT_TRUE(log.hasLine("[SetlistManager] 💾 Saved setlist: third"));

    // A save of a listed setlist replaces it in place; the list is not re-sorted.
    PerformanceSetlist renamed = store.setlists()[2];
    renamed.name = "first, renamed";
    ASSERT_TRUE(saveNow(store, renamed).ok());
    EXPECT_EQ(names(store), (std::vector<std::string>{"third", "second", "first, renamed"}));

    const PerformanceSetlist& saved = store.setlists()[2];
    const QByteArray text = readFile(store.setlistsDirectory() + "/" + QString::fromStdString(saved.id) + ".json");
    const auto j = json::parse(text);
    EXPECT_EQ(text.toStdString(), json::pretty(j)); // indented, one member a line, keys sorted
    EXPECT_TRUE(text.contains("\n  \"createdAt\""));
    static const QRegularExpression wholeSeconds(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"));
    for (const char* key : {"createdAt", "updatedAt"})
        EXPECT_TRUE(wholeSeconds.match(QString::fromStdString(j[key].get<std::string>())).hasMatch()) << key;
    EXPECT_EQ(j, saved.toJson());

    // Another instance reads back what this one holds.
    SetlistManager other;
    other.loadSetlists();
    ASSERT_EQ(other.setlists().size(), 3u);
    for (const auto& s : store.setlists()) {
        const auto it = std::find_if(other.setlists().begin(), other.setlists().end(),
                                     [&](const auto& o) { return o.id == s.id; });
        ASSERT_NE(it, other.setlists().end());
        EXPECT_EQ(it->toJson(), s.toJson());
    }
}

TEST(SetlistStore, SaveStampsUpdatedAtAndCreateSaves) {
    TempHome home;
    SetlistManager store;
    PerformanceSetlist old("old");
    old.updatedAt = *setlistDateFromText("2020-01-01T00:00:00Z");
    ASSERT_TRUE(saveNow(store, old).ok());
    EXPECT_GT(store.setlists()[0].updatedAt.date().year(), 2020);
    EXPECT_EQ(old.updatedAt.date().year(), 2020); // the caller's value is not changed

    const PerformanceSetlist created = store.createSetlist("Sunday");
    store.waitUntilIdle();
    EXPECT_TRUE(created.entries.empty());
    EXPECT_EQ(created.transitionMode, TransitionMode::manual);
    EXPECT_EQ(created.gapSeconds, 5.0);
    EXPECT_EQ(names(store), (std::vector<std::string>{"Sunday", "old"}));
    EXPECT_TRUE(QFile::exists(store.setlistsDirectory() + "/" + QString::fromStdString(created.id) + ".json"));
}

TEST(SetlistStore, DeleteRemovesFileAndEveryListedCopy) {
    TempHome home;
    SetlistManager store;
    ASSERT_TRUE(saveNow(store, PerformanceSetlist("keep")).ok());
    const PerformanceSetlist gone("gone");
    ASSERT_TRUE(saveNow(store, gone).ok());
    const QString file = store.setlistsDirectory() + "/" + QString::fromStdString(gone.id) + ".json";

    LogCapture log(true);
    ASSERT_TRUE(deleteNow(store, gone).ok());
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(names(store), (std::vector<std::string>{"keep"}));

    // Already gone from disk (another instance deleted it): still leaves the list.
    store.setSetlists({gone, store.setlists()[0], gone});
    ASSERT_TRUE(deleteNow(store, gone).ok());
    EXPECT_EQ(names(store), (std::vector<std::string>{"keep"}));
    EXPECT_EQ(log.count("[SetlistManager] 🗑️ Deleted setlist: gone"), 2);
}

TEST(SetlistStore, IdThatIsNotAFileNameIsNotWritten) {
    TempHome home;
    SetlistManager store;
    PerformanceSetlist hostile("x");
    hostile.id = "../escape";
    EXPECT_FALSE(saveNow(store, hostile).ok());
    EXPECT_FALSE(QFile::exists(store.setlistsDirectory() + "/../escape.json"));
    EXPECT_TRUE(store.setlists().empty());
}

// Copies of a setlist file (by hand, by a sync tool) hold the same id: the
// copies get ids of their own at the load, so a save of one never replaces
// another; a setlist in a file of another name moves to "<id>.json".
TEST(SetlistStore, CopiesWithTheSameIdBecomeSetlistsOfTheirOwn) {
    TempHome home;
    SetlistManager store;
    const QString dir = store.setlistsDirectory();
    writeSetlistFile(dir, "A", "Friday", "2025-03-01T10:00:00Z");
    QFile::copy(dir + "/A.json", dir + "/A (copy).json");
    QFile::copy(dir + "/A.json", dir + "/0-synced.json"); // listed before A.json
    writeSetlistFile(dir, "B", "Sunday", "2025-03-01T11:00:00Z");
    QFile::rename(dir + "/B.json", dir + "/sunday.json");

    store.loadSetlists();
    std::set<std::string> ids;
    for (const auto& s : store.setlists()) ids.insert(s.id);
    ASSERT_EQ(store.setlists().size(), 4u);
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_TRUE(ids.count("A") && ids.count("B"));
    QStringList files;
    for (const std::string& id : ids) files << QString::fromStdString(id) + ".json";
    files.sort();
    EXPECT_EQ(QDir(dir).entryList({"*.json"}, QDir::Files, QDir::Name), files);

    // Each saves into its own file; a fresh load sees the same four.
    std::vector<PerformanceSetlist> edited = store.setlists();
    for (std::size_t i = 0; i < edited.size(); ++i) {
        edited[i].name += " " + std::to_string(i);
        ASSERT_TRUE(saveNow(store, edited[i]).ok());
    }
    SetlistManager fresh;
    fresh.loadSetlists();
    std::set<std::string> reloaded;
    for (const auto& s : fresh.setlists()) reloaded.insert(s.id + "/" + s.name);
    std::set<std::string> expected;
    for (const auto& s : edited) expected.insert(s.id + "/" + s.name);
    EXPECT_EQ(reloaded, expected);
}

// A sync tool that renames its copy into place at every write of the store,
// between the write of the new file and its rename: the store makes its
// write again on each copy a few times, then gives up saying why, and the
// file keeps the tool's last copy; nothing is left beside it.
TEST(SetlistStore, AFileThatKeepsChangingUnderAWriteIsLeftAsTheOtherProgramWroteIt) {
    TempHome home;
    SetlistManager store;
    const PerformanceSetlist friday("Friday");
    ASSERT_TRUE(saveNow(store, friday).ok());
    const QString file = store.setlistsDirectory() + "/" + QString::fromStdString(friday.id) + ".json";
    int synced = 0; // on the store's worker
    store.setBeforeReplace([&synced](const QString& at) {
        PerformanceSetlist copy = PerformanceSetlist::fromJson(json::parse(readFile(at)));
        copy.name = "Synced " + std::to_string(++synced);
        writeFile(at + ".sync", json::toBytes(copy.toFileText()));
        ASSERT_EQ(::rename(QFile::encodeName(at + ".sync").constData(), QFile::encodeName(at).constData()), 0);
    });

    std::vector<SetlistWrite> written;
    store.restampSetlists({friday.id}, [&](const std::vector<SetlistWrite>& w) { written = w; });
    store.waitUntilIdle();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].failure, "the setlist file kept changing while it was being saved (another program is "
                                  "writing it); it was left as that program wrote it");
    EXPECT_GT(synced, 1);
    EXPECT_EQ(PerformanceSetlist::fromJson(json::parse(readFile(file))).name, "Synced " + std::to_string(synced));
    EXPECT_EQ(QDir(store.setlistsDirectory()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(file).fileName()});
}
