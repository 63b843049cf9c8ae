/*
 * Runs the core helpers on literal inputs and compares their results with written-out values,
 * mostly through tables of cases walked by one loop. The number, cast, JSON, name and log tests
 * are pure calls. The file tests work in temporary folders on real links, FIFOs and renames, and
 * use hooks or callbacks to change the disk in the middle of a write. The clock and scheduler
 * tests feed in their own times, so their steps build on each other and must stay in order; only
 * the QtScheduler test waits for real time to pass.
 */
#include "platform/core/AtomicFile.h"
#include "platform/core/EventClock.h"
#include "platform/core/FileFailure.h"
#include "platform/core/Format.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/Numeric.h"
#include "platform/core/Paths.h"
#include "platform/core/SafeFile.h"
#include "platform/core/SafePath.h"
#include "platform/core/Scheduler.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>

using namespace vellor;

TEST(Format, NumberForms) {
    struct Case { double v; std::string decimal, fixed1, whole; };
    // The three forms differ in how much they round. 119.96 keeps both decimals in `decimal`,
    // becomes 120.0 with one decimal and 120 as a whole number. 92.5 expects 93, so a tie does not
    // go to the even neighbour, which would be 92. `decimal` writes a whole value such as 120 with
    // one zero decimal.
    const Case cases[] = {
        {120, "120.0", "120.0", "120"},
        {92.5, "92.5", "92.5", "93"},
        {0.1, "0.1", "0.1", "0"},
        {-3, "-3.0", "-3.0", "-3"},
        {119.96, "119.96", "120.0", "120"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fmt::decimal(c.v), c.decimal) << c.v;
        EXPECT_EQ(fmt::fixed(c.v, 1), c.fixed1) << c.v;
        EXPECT_EQ(fmt::whole(c.v), c.whole) << c.v;
    }
    EXPECT_EQ(fmt::fixed(0.12345, 3), "0.123");
    EXPECT_EQ(fmt::signedFixed(12.5, 1), "+12.5");
    EXPECT_EQ(fmt::signedFixed(-12.5, 1), "-12.5");
    // Zero counts as positive here and gets a plus sign.
    EXPECT_EQ(fmt::signedFixed(0, 1), "+0.0");
    EXPECT_EQ(fmt::decimal(std::numeric_limits<double>::quiet_NaN()), "nan");
    // Infinity has no integer form, so the whole number stops at the largest long long, while NaN
    // in `decimal` stays readable as text.
    EXPECT_EQ(fmt::whole(std::numeric_limits<double>::infinity()), std::to_string(std::numeric_limits<long long>::max()));
}

TEST(Format, MinutesSeconds) {
    EXPECT_EQ(fmt::minutesSeconds(0), "0:00");
    // Part seconds are cut, not rounded: 65.9 is one minute and 5.9 seconds and shows as 1:05.
    // Minutes keep counting past 59 with no hours field, and a negative or NaN time shows as 0:00.
    EXPECT_EQ(fmt::minutesSeconds(65.9), "1:05");
    EXPECT_EQ(fmt::minutesSeconds(3600), "60:00");
    EXPECT_EQ(fmt::minutesSeconds(-4), "0:00");
    EXPECT_EQ(fmt::minutesSeconds(std::numeric_limits<double>::quiet_NaN()), "0:00");
}

TEST(Numeric, SaturatingCast) {
    // A plain C++ cast from a double that the integer type cannot hold is undefined behaviour, so
    // these inputs need a defined answer: NaN gives 0, and values beyond either end give that end.
    EXPECT_EQ(saturatingCast<int>(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(saturatingCast<int>(1e300), std::numeric_limits<int>::max());
    EXPECT_EQ(saturatingCast<int>(-1e300), std::numeric_limits<int>::min());
    EXPECT_EQ(saturatingCast<int>(-std::numeric_limits<double>::infinity()), std::numeric_limits<int>::min());
    // The cast drops the fraction, while saturatingRound goes to the nearest integer, so 3.9 gives
    // 3 but 3.5 gives 4.
    EXPECT_EQ(saturatingCast<int>(3.9), 3);
    EXPECT_EQ(saturatingRound<int>(3.5), 4);
    // Clamped to 0; wrapping modulo 256 would have given 251.
    EXPECT_EQ(saturatingCast<uint8_t>(-5), 0);
    // The largest int64_t is about 9.22e18, so 9.3e18 lies just past it.
    EXPECT_EQ(saturatingCast<int64_t>(9.3e18), std::numeric_limits<int64_t>::max());
}

TEST(Json, StrictDecoding) {
    const auto j = json::parse(std::string_view(R"({"i": 4, "f": 4.5, "w": 4.0, "s": "x", "n": null, "b": true, "big": 1e30})"));
    EXPECT_EQ(json::required<int64_t>(j, "i"), 4);
    // A number written with a decimal point still reads as an integer when it has no fraction: 4.0
    // is accepted and 4.5 is refused. Reading an integer as a double works as well.
    EXPECT_EQ(json::required<int64_t>(j, "w"), 4);
    EXPECT_DOUBLE_EQ(json::required<double>(j, "i"), 4.0);
    EXPECT_THROW(json::required<int64_t>(j, "f"), json::DecodeError);
    // 1e30 has no fraction but does not fit an int, and must be refused instead of clamped.
    EXPECT_THROW(json::required<int>(j, "big"), json::DecodeError);
    EXPECT_THROW(json::required<std::string>(j, "i"), json::DecodeError);
    EXPECT_THROW(json::required<std::string>(j, "n"), json::DecodeError);
    EXPECT_THROW(json::required<std::string>(j, "missing"), json::DecodeError);
    EXPECT_THROW(json::required<bool>(j, "i"), json::DecodeError);
    // Null and a missing key both read as no value, but a value of the wrong type still throws, so
    // a malformed field is not mistaken for an absent one.
    EXPECT_FALSE(json::optional<std::string>(j, "n").has_value());
    EXPECT_FALSE(json::optional<std::string>(j, "missing").has_value());
    EXPECT_THROW(json::optional<std::string>(j, "i"), json::DecodeError);
    // Looking up a key in something that is not an object reports the same DecodeError, so callers
    // have one type to catch.
    EXPECT_THROW(json::required<int>(json::parse(std::string_view("[1]")), "x"), json::DecodeError);
    EXPECT_THROW(json::parse(std::string_view("{")), json::DecodeError);
}

TEST(Json, TolerantParseKeepsNumbersItCannotHoldAsUnreadableValues) {
    struct Case {
        std::string text;
        std::optional<std::string> x; // how "x" shows; none: the text is not read at all
        // Tells whether "x" itself is such a number. An array that merely contains one, as in the
        // third case, is not.
        bool unreadable = false;
    };
    // Numbers too large for a double keep their own text, cut after 39 characters with an ellipsis
    // when long. 1e-999 is merely too small and becomes 0.0, and the 23-digit integer fits a
    // double with rounding, so both stay ordinary numbers. The same words inside a string are left
    // alone. Other spellings such as nan or +Infinity, and text that is not closed, make the whole
    // parse fail.
    const Case cases[] = {
        {R"({"x": NaN})", "NaN", true},
        {R"({"x":Infinity,"y":[1]})", "Infinity", true},
        {R"({"x":[-Infinity, "NaN"]})", R"([-Infinity,"NaN"])"},
        {R"({"x": 1e999})", "1e999", true},
        {R"({"x": -1.5E+400})", "-1.5E+400", true},
        {"{\"x\": " + std::string(400, '9') + "}", std::string(39, '9') + "…", true},
        {R"({"x": 1e-999})", "0.0"},
        {R"({"x": 12345678901234567890123})", "1.2345678901234568e+22"},
        {R"({"x": "NaN \" Infinity 1e999"})", R"("NaN \" Infinity 1e999")"},
        {R"({"x": NaNa})", std::nullopt},
        {R"({"x": nan})", std::nullopt},
        {R"({"x": +Infinity})", std::nullopt},
        {R"({"x": 1e999)", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto j = json::tryParseTolerant(c.text);
        ASSERT_EQ(j.has_value(), c.x.has_value()) << c.text;
        // A text that was rightly refused has no "x" to look at.
        if (!j) continue;
        EXPECT_EQ(json::shown(j->at("x")), *c.x) << c.text;
        EXPECT_EQ(json::isUnreadableNumber(j->at("x")), c.unreadable) << c.text;
    }
    // The wording depends on which value is asked about: the array is simply not a number, while
    // the NaN inside it is a number that is not finite.
    EXPECT_EQ(json::notOfKind(*json::tryParseTolerant(R"([NaN])"), "a number"), "[NaN] is not a number");
    EXPECT_EQ(json::notOfKind(json::tryParseTolerant(R"([NaN])")->at(0), "a number"), "NaN is not a finite number");
}

TEST(Json, NonFiniteCannotBeWritten) {
    json::Json j;
    j["x"] = std::numeric_limits<double>::infinity();
    // Storing infinity in the value succeeds; the error comes when it is turned into text, since
    // JSON has no way to write it. json::finite refuses such a number before it is stored.
    EXPECT_THROW(json::pretty(j), json::EncodeError);
    EXPECT_THROW(json::finite(std::nan("")), json::EncodeError);
    json::Json ok;
    ok["b"] = 1;
    ok["a"] = 2.5;
    // Keys come out sorted by name, not in the order they were set: "b" was added first and is
    // written second.
    EXPECT_EQ(json::compact(ok), R"({"a":2.5,"b":1})");
}

TEST(SafePath, PlainNamesAndJoins) {
    for (const char* good : {"vocals", "bass_2", "Song One", "a.b"}) EXPECT_TRUE(isPlainName(QString::fromUtf8(good))) << good;
    for (const char* bad : {"", ".", "..", ".hidden", "a/b", "a\\b"}) EXPECT_FALSE(isPlainName(QString::fromUtf8(bad))) << bad;
    // This string holds one NUL character, so it is not empty, but a C path made from it would end
    // right there.
    EXPECT_FALSE(isPlainName(QString(QChar(0))));

    QTemporaryDir dir;
    const QString base = dir.path();
    // Neither the stems folder nor the file exists, so a join must not depend on its target being
    // there.
    EXPECT_EQ(safeJoin(base, QStringLiteral("stems/vocals.wav")).value(), base + QStringLiteral("/stems/vocals.wav"));
    // The third path goes down one folder and up two, so it ends above the base although it starts
    // inside it. A check of the first component alone would let it through.
    for (const char* bad : {"/etc/passwd", "../x", "stems/../../x", "", "a\\b"})
        EXPECT_FALSE(safeJoin(base, QString::fromUtf8(bad)).has_value()) << bad;
    // a symlink inside that points outside is refused
    QTemporaryDir outside;
    ASSERT_TRUE(QFile::link(outside.path(), base + QStringLiteral("/link")));
    EXPECT_FALSE(safeJoin(base, QStringLiteral("link/file")).has_value());
}

TEST(AtomicFile, WritesWholeAndKeepsOldOnFailure) {
    QTemporaryDir dir;
    // The sub folder does not exist yet, so the first write has to create it; the second one
    // replaces an existing file.
    const QString p = dir.path() + QStringLiteral("/sub/file.json");
    ASSERT_TRUE(writeFileAtomic(p, "one").ok());
    ASSERT_TRUE(writeFileAtomic(p, "two").ok());
    EXPECT_EQ(test::readFile(p), "two");
    // a folder where the file should be: fails, and reports it
    QDir().mkpath(dir.path() + QStringLiteral("/blocked"));
    // A rename cannot put a regular file over a folder, so this write has to fail at the latest
    // when the new file is placed.
    const auto r = writeFileAtomic(dir.path() + QStringLiteral("/blocked"), "x");
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.error().isEmpty());
    EXPECT_FALSE(readWholeFile(dir.path() + QStringLiteral("/none")).ok());

    // More than its reader takes: nothing written, whole or streamed, and the
    // failure says why; up to the limit is written.
    const QString tooLarge = QStringLiteral("Could not write %1: it would be 2 KB, more than the 1 KB that can be read "
                                            "back; the file on disk was left as it was")
                                 .arg(p);
    const auto refused = writeFileAtomic(p, QByteArray(2048, 'x'), 1024);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), tooLarge);
    AtomicWriter streamed;
    ASSERT_TRUE(streamed.open(p, 1024).ok());
    // The first 1024 bytes fill the limit exactly and are accepted. The next 1024 would make 2048,
    // hence the same 2 KB in the message as for the write in one go.
    ASSERT_TRUE(streamed.write(QByteArray(1024, 'y').constData(), 1024).ok());
    const auto past = streamed.write(QByteArray(1024, 'y').constData(), 1024);
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.error(), tooLarge);
    // Once a write was refused, commit must fail too; otherwise the first half would replace the
    // complete old file.
    EXPECT_FALSE(streamed.commit().ok());
    EXPECT_EQ(test::readFile(p), "two");
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/sub")).entryList(QDir::Files), QStringList{"file.json"});
    ASSERT_TRUE(writeFileAtomic(p, QByteArray(1024, 'z'), 1024).ok());
    EXPECT_EQ(readWholeFile(p, 1024).valueOr({}), QByteArray(1024, 'z'));

    // What goes right before the rename is told as it is: the temporary
    // removed by someone else (its folder still there), or the folder.
    const QString gone = dir.filePath(QStringLiteral("gone/file.json"));
    for (const auto& [onlyTemporary, reason] : {std::pair{true, temporaryGoneReason()},
                                                std::pair{false, fileFailureReason(ENOENT)}}) {
        SCOPED_TRACE(onlyTemporary ? "temporary removed" : "folder removed");
        ASSERT_TRUE(writeFileAtomic(gone, "old").ok());
        // The hook runs inside the write and is told the name of each step; only "placing", just
        // before the rename, matters here. The flag is copied under its own name because a lambda
        // cannot capture a structured binding before C++20.
        setWriteStepHook([&, onlyTemporary = onlyTemporary](const char* step) {
            if (std::strcmp(step, "placing") != 0) return;
            QDir folder(QFileInfo(gone).path());
            if (!onlyTemporary) return void(folder.removeRecursively());
            for (const QString& temporary : folder.entryList({QStringLiteral("*.vellor-save-*")}, QDir::Files | QDir::Hidden))
                ASSERT_TRUE(folder.remove(temporary));
        });
        const auto placed = writeFileAtomic(gone, "new");
        // The hook outlives this loop body and refers to locals of the test, so it is cleared
        // before the first ASSERT, which may return early.
        setWriteStepHook({});
        ASSERT_FALSE(placed.ok());
        EXPECT_EQ(placed.error(), QStringLiteral("Could not write %1: %2").arg(gone, reason));
        // With the folder removed the old file went with it, so its content can be checked only in
        // the other round.
        if (onlyTemporary) EXPECT_EQ(test::readFile(gone), "old");
    }

    // Sizes that would read alike rounded are given to the byte.
    for (const auto& [bytes, limit, sizes] : {
             std::tuple<qint64, qint64, const char*>{4'194'366, 4'194'304, "4,194,366 bytes, more than the 4,194,304 bytes"},
             {1'100, 1'050, "1,100 bytes, more than the 1,050 bytes"},
             {70'000'000, 64 * 1024 * 1024, "66.8 MB, more than the 64 MB"},
         })
        EXPECT_EQ(tooLargeToWrite(QStringLiteral("f"), bytes, limit),
                  QStringLiteral("Could not write f: it would be %1 that can be read back; the file on disk was left as it was")
                      .arg(QLatin1String(sizes)));
}

// A file holds another version when its bytes differ, whatever its stamp
// says; a write that checks right before its rename leaves another
// program's version in place.
TEST(AtomicFile, ReplacesOnlyWhatTheWriterRead) {
    QTemporaryDir dir;
    const QString p = dir.filePath("file.json");
    // The replacements Fr1day and Fr2day have the same length as Friday, so the size gives no hint
    // that the content changed.
    const QByteArray text = "{\"name\": \"Friday\"}";
    const QByteArray path = QFile::encodeName(p);
    // What another program does to the file; `same`: its bytes stay the same.
    const auto renameIntoPlace = [&](const QByteArray& bytes) {
        // Writing beside the file and renaming over it puts a different file under the same name,
        // unlike a write in place.
        test::writeFile(dir.filePath("synced"), bytes);
        ASSERT_EQ(::rename(QFile::encodeName(dir.filePath("synced")).constData(), path.constData()), 0);
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        bool same;
    };
    const Case cases[] = {
        {"the same bytes written over it", [&] { test::writeFile(p, text); }, true},
        {"its permissions changed", [&] { ASSERT_EQ(::chmod(path.constData(), 0600), 0); }, true},
        {"the same bytes renamed into place", [&] { renameIntoPlace(text); }, true},
        {"other bytes of its size renamed into place", [&] { renameIntoPlace("{\"name\": \"Fr1day\"}"); }, false},
        {"other bytes of its size written in place, its times put back (touch -r)",
         [&] {
             struct stat st {};
             ASSERT_EQ(::stat(path.constData(), &st), 0);
             test::writeFile(p, "{\"name\": \"Fr2day\"}");
             // This restores the access and modification times, but a program cannot set the
             // change time this way. The stamp is therefore still expected to differ.
             const timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
         },
         false},
        {"longer", [&] { test::writeFile(p, text + " "); }, false},
        {"removed", [&] { QFile::remove(p); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before may have replaced or removed the file, so each round starts again from
        // the same bytes and permissions.
        test::writeFile(p, text);
        ::chmod(path.constData(), 0644);
        const FileVersion read = versionOf(fileStamp(p), test::readFile(p));
        // File times can be coarse. Without this wait, a change made within the same clock step
        // could leave the stamp as it was, and the check inside the callback would fail.
        ASSERT_TRUE(test::clockPastChangeTime(p));
        // The change lands once the new file is written aside, right before it replaces the old.
        const auto placed = writeFileAtomicIf(p, "mine", -1, [&] {
            c.change();
            // The stamp moves in all the cases, even where the bytes stay the same, so it can only
            // tell that a closer look is needed. The comparison of the contents decides whether
            // the write goes on.
            EXPECT_NE(fileStamp(p), read.stamp);
            return versionNow(p, read).holdsTheSame(read);
        });
        // A callback that answers false is not an error: the call succeeds and its value says
        // whether the new file was placed.
        ASSERT_TRUE(placed.ok()) << placed.error().toStdString();
        EXPECT_EQ(*placed, c.same);
        if (c.same) EXPECT_EQ(test::readFile(p), "mine");
        else EXPECT_NE(test::readFile(p), "mine");
        // Nothing left aside either way.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QFileInfo::exists(p) ? QStringList{"file.json"} : QStringList{});
    }
}

TEST(SafeFile, OnlyRegularFilesInsideTheFolderAreReadAndWritesReplaceLinks) {
    QTemporaryDir package, outside;
    test::writeFile(outside.filePath("target.json"), "outside");
    test::writeFile(package.filePath("plain.json"), "plain");
    // Opening a FIFO for reading normally blocks until someone writes to it. A reader that did not
    // guard against this would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(package.filePath("fifo.json")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(outside.filePath("target.json"), package.filePath("out.json")));
    // Links as such are allowed. This one ends inside the package and is read, while out.json ends
    // outside and is refused.
    ASSERT_TRUE(QFile::link(package.filePath("plain.json"), package.filePath("in.json")));
    QDir().mkpath(package.filePath("sub"));

    using Kind = FileRefusal::Kind;
    struct Case {
        const char* name;
        qint64 max;
        std::optional<Kind> refused; // none: read
    };
    // The text "plain" is 5 bytes long, so a limit of 4 refuses it and a limit of 5 still reads
    // it; -1 sets no limit.
    const Case cases[] = {
        {"plain.json", -1, std::nullopt},          {"in.json", -1, std::nullopt},
        {"fifo.json", -1, Kind::NotRegular},       {"out.json", -1, Kind::OutsideFolder},
        {"sub", -1, Kind::NotRegular},             {"missing.json", -1, Kind::Missing},
        {"plain.json", 4, Kind::TooLarge},         {"plain.json", 5, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = readRegularFile(package.filePath(c.name), package.path(), c.max);
        if (!c.refused) {
            ASSERT_TRUE(bytes.ok());
            EXPECT_EQ(*bytes, "plain");
        } else {
            ASSERT_FALSE(bytes.ok());
            EXPECT_EQ(bytes.error().kind, *c.refused) << bytes.error().reason.toStdString();
        }
    }
    // Outside a folder a FIFO is still never waited on.
    EXPECT_EQ(readWholeFile(package.filePath("fifo.json")).error(),
              "Could not read " + package.filePath("fifo.json") + ": not a regular file");

    // A write onto a link or a FIFO replaces the name, never what it points at.
    for (const char* name : {"out.json", "fifo.json"}) {
        ASSERT_TRUE(writeFileAtomic(package.filePath(name), "new").ok());
        EXPECT_FALSE(QFileInfo(package.filePath(name)).isSymLink());
        EXPECT_EQ(test::readFile(package.filePath(name)), "new");
    }
    EXPECT_EQ(test::readFile(outside.filePath("target.json")), "outside");
    // The four are plain.json, in.json, out.json and fifo.json, the last two now regular files.
    // The sub folder is not counted, and hidden files are listed so that a leftover would show.
    EXPECT_EQ(QDir(package.path()).entryList(QDir::Files | QDir::Hidden).size(), 4) << "no temporary file left";
}

TEST(Paths, FollowXdgAndHome) {
    // Has to exist before the paths are asked for. Songs and setlists follow the data folder,
    // while the tools folder sits directly in the home folder.
    test::TempHome home;
    EXPECT_EQ(paths::songsDir(), home.dataHome() + QStringLiteral("/RazAzazoz/Songs"));
    EXPECT_EQ(paths::setlistsDir(), home.dataHome() + QStringLiteral("/RazAzazoz/Setlists"));
    EXPECT_EQ(paths::toolsDir(), home.home() + QStringLiteral("/vellor-tools"));
}

TEST(Log, CaptureSeesLines) {
    LogCapture cap(true);
    // log puts its first argument in brackets before the message, while logLine takes a line that
    // is already complete.
    log("SongManager", "Loaded 3 songs from library");
    logLine(QStringLiteral("[AppState] ✅ Engine started, 3"));
    EXPECT_TRUE(cap.hasLine("[SongManager] Loaded 3 songs from library"));
    EXPECT_TRUE(cap.contains("✅ Engine started"));
    // Positions count from 0, so the second line logged is at 1.
    EXPECT_EQ(cap.indexOf("AppState"), 1);
}

TEST(Log, OneLineEscapesControlCharacters) {
    EXPECT_EQ(oneLine("a\nb\r\tc\x1b[0m\x7f d"), "a\\nb\\r\\tc\\u001b[0m\\u007f d");
    EXPECT_EQ(oneLine("plain ✅ text"), "plain ✅ text");
    // A byte that is not valid UTF-8 turns into U+FFFD, whose UTF-8 form is ef bf bd.
    EXPECT_EQ(oneLine("bad \xff byte"), "bad \xef\xbf\xbd byte");
    EXPECT_EQ(oneLine(QStringLiteral("x\ny")), QStringLiteral("x\\ny"));
    // U+202E reverses the text shown after it, so this name would appear as photoexe.png. Such
    // direction controls are escaped, while the mark U+200F passes through unchanged.
    EXPECT_EQ(oneLine("photo\u202Egnp.exe \u202A\u202B\u202C\u202D \u2066\u2067\u2068\u2069 \u200F"),
              "photo\\u202egnp.exe \\u202a\\u202b\\u202c\\u202d \\u2066\\u2067\\u2068\\u2069 \u200F");
}

// Events in order, each placed by its stamp (ms on the window system's
// clock) against when it was handled (s on the steady clock).
TEST(EventClock, PlacesEventsByTheirStamps) {
    struct Step {
        const char* what;
        std::uint64_t stamp;
        double handledAt;
        double at;
        // By how much the events placed before turn out to have happened earlier than they were
        // placed.
        double earlier;
    };
    constexpr std::uint64_t kBase = (std::uint64_t(1) << 32) - 2000; // 2 s before the 32-bit stamp wraps
    // The stamps count on from the first event: kBase + 500 is 0.5 s after 10.0, so 10.5 even
    // though it was handled at 10.6. Stamp 0 comes 2000 ms after kBase and would belong at 12.0,
    // but it was handled at 11.9; an event cannot follow its handling, so the earlier ones move
    // back by 0.1. Stamp 600 would belong at 20.5 and was handled at 31.0, which is 10.5 s late,
    // so counting starts again there.
    const Step steps[] = {
        {"the first, on time", kBase, 10.0, 10.0, 0},
        {"handled 0.1 s late: placed back at its press", kBase + 500, 10.6, 10.5, 0},
        {"a stall: placed back", kBase + 1000, 13.0, 11.0, 0},
        {"handled with it", kBase + 1500, 13.0, 11.5, 0},
        {"the stamp wraps to 0; sooner after it than any before: those were earlier", 0, 11.9, 11.9, 0.1},
        {"on after the wrap", 500, 12.4, 12.4, 0},
        {"a stamp back (another clock): starts afresh", 100, 20.0, 20.0, 0},
        {"more than 10 s late: starts afresh", 600, 31.0, 31.0, 0},
        {"and goes on from there", 1100, 31.6, 31.5, 0},
    };
    // One clock serves all the steps, since each result depends on the stamps before it.
    EventClock clock;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const auto placed = clock.place(s.stamp, s.handledAt);
        EXPECT_NEAR(placed.at, s.at, 1e-6);
        EXPECT_NEAR(placed.earlier, s.earlier, 1e-6);
    }
}

TEST(ManualScheduler, RunsInTimeOrderAndCancels) {
    ManualScheduler s;
    std::vector<std::string> seen;
    s.after(std::chrono::milliseconds(300), [&] { seen.push_back("b300"); });
    s.after(std::chrono::milliseconds(100), [&] {
        seen.push_back("a100");
        // Added while the clock is being advanced, its delay counts from 100 ms and not from the
        // end of the advance, so it is due at 150 and must still run in the same call.
        s.after(std::chrono::milliseconds(50), [&] { seen.push_back("c150"); });
    });
    const auto tick = s.every(std::chrono::milliseconds(120), [&] { seen.push_back("t"); });
    const auto gone = s.after(std::chrono::milliseconds(10), [&] { seen.push_back("never"); });
    s.cancel(gone);
    s.advance(std::chrono::milliseconds(250));
    // Up to 250 ms the order is a100 at 100, the tick at 120, c150 at 150 and the tick at 240. The
    // task due at 300 has to wait for the second advance, although it was added first.
    EXPECT_EQ(seen, (std::vector<std::string>{"a100", "t", "c150", "t"}));
    s.cancel(tick);
    s.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(seen.back(), "b300");
    EXPECT_EQ(s.now(), std::chrono::milliseconds(350));
}

TEST(ManualScheduler, ContextDestroyedDropsTask) {
    ManualScheduler s;
    bool ran = false;
    auto* ctx = new QObject;
    s.after(std::chrono::milliseconds(5), [&] { ran = true; }, ctx);
    // The task is tied to the context object, so deleting that object before the 5 ms are over
    // must drop it.
    delete ctx;
    s.advance(std::chrono::milliseconds(10));
    EXPECT_FALSE(ran);
}

TEST(QtScheduler, FiresOnEventLoop) {
    QtScheduler s;
    int n = 0;
    s.after(std::chrono::milliseconds(5), [&] { ++n; });
    const auto id = s.every(std::chrono::milliseconds(5), [&] { ++n; });
    // The single task adds only 1, so reaching 3 takes at least two rounds of the repeating one.
    EXPECT_TRUE(test::waitFor([&] { return n >= 3; }));
    s.cancel(id);
}
