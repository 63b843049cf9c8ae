// Audio files whose headers claim absurd rates, channel counts or lengths are
// refused before any buffer is sized from them, and never block or exhaust
// memory. Each read runs in a forked child under an address-space limit, so
// an over-allocation fails the test instead of the machine.
#include "platform/audio/AudioFile.h"
#include "platform/audio/DiskStreamer.h"
#include "tests/support/HostileAudio.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

using namespace vellor;

namespace {

// The child's address space: what it has now plus half a gigabyte.
void limitAddressSpace() {
    std::ifstream status("/proc/self/status");
    std::string line;
    unsigned long kb = 0;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) kb = std::stoul(line.substr(7));
    rlimit lim{};
    lim.rlim_cur = lim.rlim_max = (kb + 512ul * 1024ul) * 1024ul;
    setrlimit(RLIMIT_AS, &lim);
}

struct Case {
    const char* name;
    test::WavClaim claim;
    const char* reason; // part of the refusal; empty: any refusal
    bool mayRead = false; // read instead, as the frames really in the file
};

} // namespace

TEST(AudioHeaders, LyingHeadersAreRefusedWithoutAllocatingWhatTheyClaim) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Case cases[] = {
        {"rate 0", {0, 2, 0, 1000}, ""},
        {"rate 1", {1, 2, 0, 1000}, "sample rate of 1 Hz"},
        {"rate 2^31-1", {2147483647u, 2, 0, 1000}, "sample rate of 2147483647 Hz"},
        {"0 channels", {44100, 0, 0, 1000}, ""},
        {"65535 channels", {44100, 65535, 0, 10}, ""},
        {"length past the file", {44100, 2, 0xfffffff0u, 1000}, "", true},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("bad.wav"));
        ASSERT_TRUE(test::writeLyingWav(path, c.claim));
        const std::string reason = c.reason;
        const bool mayRead = c.mayRead;
        EXPECT_EXIT(
            {
                limitAddressSpace();
                auto read = audio::readAudioFile(path, 48000.0);
                auto probe = audio::probeAudioFile(path);
                auto stream = audio::FileStream::open(path, 48000.0, 3.0);
                if (read && read->frames() > 2000) std::exit(2); // a length that was not really there
                if (read && mayRead) std::exit(0);
                const bool refused = !read && !probe && !stream;
                const bool named = reason.empty() || read.error().contains(QString::fromStdString(reason));
                std::exit(refused && named ? 0 : (read ? 3 : 4));
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST(AudioHeaders, AFifoOrAFolderIsRefusedAtOnceInsteadOfBlocking) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("stem.wav"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    auto probe = audio::probeAudioFile(fifo);
    ASSERT_FALSE(probe);
    EXPECT_TRUE(probe.error().contains(QStringLiteral("not a regular file")));
    EXPECT_FALSE(audio::readAudioFile(dir.path(), 48000.0));
    EXPECT_FALSE(audio::FileStream::open(fifo, 48000.0, 3.0));
}
