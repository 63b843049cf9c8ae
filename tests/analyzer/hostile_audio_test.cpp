// The analyser refuses audio whose header lies, with one line on standard
// error and a non-zero exit, under an address-space limit of 1 GiB so an
// over-allocation fails the test instead of the machine.
#include "tests/support/HostileAudio.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vellor;

TEST(AnalyzerHostileAudio, ALyingHeaderEndsTheRunWithOneLineAndNoHugeAllocation) {
    struct Case {
        const char* name;
        test::WavClaim claim;
    };
    const Case cases[] = {
        {"rate 1", {1, 2, 0, 20000}},
        {"rate 2^31-1", {2147483647u, 2, 0, 1000}},
        {"65535 channels", {44100, 65535, 0, 10}},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("bad.wav"));
        ASSERT_TRUE(test::writeLyingWav(path, c.claim));
        QProcess p;
        p.start(QStringLiteral("/usr/bin/prlimit"),
                {QStringLiteral("--as=1073741824"), QStringLiteral(VELLOR_BINARY_DIR "/app/vellor-analyze"),
                 QStringLiteral("bpm-key"), path});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "no crash, no abort";
        EXPECT_NE(p.exitCode(), 0);
        const QByteArray err = p.readAllStandardError().trimmed();
        EXPECT_FALSE(err.isEmpty());
        EXPECT_FALSE(err.contains('\n')) << err.toStdString();
    }
}
