/*
 * Saves, loads and removes a song's trim.json in a temporary directory. Loading is all or nothing:
 * both times must be finite numbers, otherwise there is no trim. A refused save leaves the earlier
 * file as it was.
 */
#include "engine/Models/TrimSettings.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <limits>

using namespace vellor;
using vellor::test::readFile;
using vellor::test::writeFile;

TEST(TrimSettings, SavesCompactAndLoadsExactly) {
    QTemporaryDir song;
    // Start after end is kept as it is: the record holds no rule between them.
    for (const TrimSettings t : {TrimSettings{12.5, 200.0}, TrimSettings{90.0, 10.25}}) {
        // The second round saves over the first one's file, so it also covers replacement.
        ASSERT_TRUE(t.save(song.path()).ok());
        EXPECT_EQ(TrimSettings::load(song.path()), t);
    }
    const auto j = json::parse(readFile(song.filePath("trim.json")));
    EXPECT_EQ(j.size(), 2u);
    EXPECT_TRUE(j.contains("startTime") && j.contains("endTime"));
    // Compact output has no line breaks.
    EXPECT_FALSE(readFile(song.filePath("trim.json")).contains('\n'));

    TrimSettings::remove(song.path());
    EXPECT_FALSE(QFile::exists(song.filePath("trim.json")));
    TrimSettings::remove(song.path()); // nothing there: nothing happens
    EXPECT_EQ(TrimSettings::load(song.path()), std::nullopt);
}

TEST(TrimSettings, UnusableFilesAreNoTrim) {
    // Half a trim is never returned: a missing, null, quoted or overflowing time discards the
    // valid one beside it.
    const char* contents[] = {
        R"({"startTime": 3})",
        R"({"startTime": 3, "endTime": null})",
        R"({"startTime": "3", "endTime": 9})",
        R"({"startTime": 1e999, "endTime": 9})",
        "not json",
        "",
    };
    QTemporaryDir song;
    for (const char* text : contents) {
        writeFile(song.filePath("trim.json"), text);
        EXPECT_EQ(TrimSettings::load(song.path()), std::nullopt) << text;
    }
    // Key order and unknown keys do not matter, as long as both times are numbers.
    writeFile(song.filePath("trim.json"), R"({"endTime": 9, "startTime": 3, "note": "x"})");
    EXPECT_EQ(TrimSettings::load(song.path()), (TrimSettings{3, 9}));
}

TEST(TrimSettings, NonFiniteTimeIsNotWritten) {
    QTemporaryDir song;
    ASSERT_TRUE((TrimSettings{1, 2}).save(song.path()).ok());
    // JSON cannot express NaN, so the valid end time does not rescue the save.
    const TrimSettings bad{std::numeric_limits<double>::quiet_NaN(), 2};
    EXPECT_FALSE(bad.save(song.path()).ok());
    EXPECT_EQ(TrimSettings::load(song.path()), (TrimSettings{1, 2})); // old file intact
}
