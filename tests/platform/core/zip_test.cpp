/*
 * Packs, lists and unpacks real zip files in temporary folders and checks both the results and the
 * reasons given for refusals. The archive calls report through a callback, so await runs each one
 * to its end and hands back its Result before the test looks at the disk. One archive comes from
 * packFolder; the others are written by Python scripts that control the headers and the
 * compression. A refused extraction must have the kind Refused, a text that names the cause and a
 * target folder that is still empty.
 */
#include "platform/core/ZipArchive.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vellor;
using vellor::test::readFile;
using vellor::test::writeFile;

namespace {
// Waits on the event loop for an archive operation's result.
template <class T, class Start>
Result<T, zip::Error> await(Start start) {
    // Stays empty until the callback runs, which lets the wait below tell a pending operation from
    // one that ended in an error.
    std::optional<Result<T, zip::Error>> out;
    start([&](Result<T, zip::Error> r) { out = std::move(r); });
    EXPECT_TRUE(test::waitFor([&] { return out.has_value(); }, std::chrono::seconds(60)));
    // EXPECT_TRUE does not leave the function, so a wait that runs out still needs a value to
    // return; the TimedOut error carries the failure on to the caller.
    return out ? std::move(*out) : fail(zip::Error{zip::Error::Kind::TimedOut, "test"});
}
} // namespace

TEST(ZipArchive, PacksListsAndUnpacksWithinLimits) {
    QTemporaryDir dir;
    writeFile(dir.filePath("src/a.txt"), "alpha");
    writeFile(dir.filePath("src/sub/b.bin"), QByteArray(1000, 'b'));
    const QString archive = dir.filePath("out.zip");
    ASSERT_TRUE(await<void>([&](auto done) { zip::packFolder(dir.filePath("src"), archive, nullptr, done); }).ok());

    auto listing = await<zip::Listing>([&](auto done) { zip::list(archive, nullptr, done); });
    ASSERT_TRUE(listing.ok()) << listing.error().text.toStdString();
    EXPECT_EQ(listing->members.size(), 3u); // a.txt, sub/, sub/b.bin
    EXPECT_EQ(listing->totalBytes, 1005u);

    QDir().mkpath(dir.filePath("ok"));
    ASSERT_TRUE(await<zip::Listing>([&](auto done) { zip::extractChecked(archive, dir.filePath("ok"), {}, nullptr, done); }).ok());
    EXPECT_EQ(readFile(dir.filePath("ok/sub/b.bin")), QByteArray(1000, 'b'));

    struct Case { zip::Limits limits; const char* why; };
    // Each case sets one limit just below what the archive holds: 2 entries against 3, since the
    // folder counts as one, and 1004 bytes against 1005. The other limit of the pair is wide
    // enough, so the refusal can only come from the one that why names.
    for (const Case& c : {Case{{2, 1u << 20}, "entries"}, Case{{100, 1004}, "bytes"}}) {
        QDir().mkpath(dir.filePath(c.why));
        auto r = await<zip::Listing>(
            [&](auto done) { zip::extractChecked(archive, dir.filePath(c.why), c.limits, nullptr, done); });
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, zip::Error::Kind::Refused);
        EXPECT_TRUE(r.error().text.contains(c.why)) << r.error().text.toStdString();
        EXPECT_TRUE(QDir(dir.filePath(c.why)).isEmpty()); // refused before unpacking
    }
}

TEST(ZipArchive, UnpackedTreeWithLinksOrSpecialFilesIsRefused) {
    QTemporaryDir dir;
    writeFile(dir.filePath("t/plain/file"), "x");
    // A null and an empty QString compare equal, so either one passes here as no reason to refuse.
    EXPECT_EQ(zip::treeRefusalReason(dir.filePath("t")), QString());
    ASSERT_TRUE(QFile::link("/etc", dir.filePath("t/plain/link")));
    EXPECT_TRUE(zip::treeRefusalReason(dir.filePath("t")).contains("symbolic link"));
    // The link has to go before the pipe is made, or the tree would hold two reasons for refusal
    // and the last check could meet the wrong one.
    QFile::remove(dir.filePath("t/plain/link"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("t/pipe")).constData(), 0600), 0);
    EXPECT_TRUE(zip::treeRefusalReason(dir.filePath("t")).contains("special file"));
}

namespace {
// Archives made with Python's zipfile, as hostile or foreign tools write them.
bool makeArchive(const QString& path, const char* script) {
    QProcess p;
    // Python passes what follows the -c script on as arguments, so the scripts find the archive's
    // path in sys.argv[1].
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
} // namespace

TEST(ZipArchive, UnpackingCountsTheBytesReallyWrittenNotWhatTheArchiveDeclares) {
    struct Case {
        const char* name;
        const char* script;
        const char* refusal; // empty: accepted
    };
    // The first script stores 3145728 random bytes, then overwrites the uncompressed size in the
    // central directory, 24 bytes after the start of its signature, with 1883; adding up declared
    // sizes would not show the excess. The second packs 32 MiB of zeros, which bzip2 shrinks by
    // far more than 1000 to 1. The third sets permission bits without a regular-file type in the
    // Unix mode, and its entries must still unpack.
    const Case cases[] = {
        {"declares less than it inflates to",
         "import sys, zipfile, os\n"
         "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED)\n"
         "z.writestr('setlist.json', os.urandom(3 << 20))\n"
         "z.close()\n"
         "b = bytearray(open(sys.argv[1], 'rb').read())\n"
         "cd = b.rfind(b'PK\\x01\\x02')\n"
         "b[cd + 24:cd + 28] = (1883).to_bytes(4, 'little')\n"
         "open(sys.argv[1], 'wb').write(b)\n",
         "unpacks to more than"},
        {"ratio bomb",
         "import sys, zipfile\n"
         "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_BZIP2)\n"
         "z.writestr('songs/a.vellor/stems/x.wav', bytes(32 << 20))\n"
         "z.close()\n",
         "inflates more than 1000 times"},
        {"entries without file-type bits",
         "import sys, zipfile\n"
         "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
         "i = zipfile.ZipInfo('setlist.json'); i.create_system = 3; i.external_attr = 0o644 << 16\n"
         "z.writestr(i, '{}')\n"
         "z.writestr('songs/a.txt', 'hello')\n"
         "z.close()\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString archive = dir.filePath("in.zip");
        ASSERT_TRUE(makeArchive(archive, c.script));
        QDir().mkpath(dir.filePath("out"));
        auto r = await<zip::Listing>([&](auto done) { zip::extractChecked(archive, dir.filePath("out"), {}, nullptr, done); });
        if (*c.refusal == 0) {
            ASSERT_TRUE(r.ok()) << r.error().text.toStdString();
            EXPECT_EQ(readFile(dir.filePath("out/songs/a.txt")), "hello");
            EXPECT_EQ(readFile(dir.filePath("out/setlist.json")), "{}");
            continue;
        }
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, zip::Error::Kind::Refused);
        EXPECT_TRUE(r.error().text.contains(QLatin1String(c.refusal))) << r.error().text.toStdString();
        EXPECT_TRUE(QDir(dir.filePath("out")).isEmpty()) << "a refused archive leaves nothing behind";
    }
}
