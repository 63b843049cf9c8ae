// The real program started twice on one data folder: the second launch,
// with the same runtime folder or another, brings the first copy's window to
// the front and exits; a copy killed outright leaves a lock that the next
// launch takes over.
#include "tests/support/TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace vellor::test {
namespace {

constexpr std::chrono::seconds kWait{60};

class Launch {
public:
    Launch(const TempHome& home, const QString& runtime) {
        process.setProcessEnvironment(appEnvironment(home, freePorts(3), runtime));
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { out += process.readAllStandardOutput(); });
        QObject::connect(&process, &QProcess::readyReadStandardError, [this] { err += process.readAllStandardError(); });
        process.start(QStringLiteral(VELLOR_BINARY_DIR "/app/vellor"), {});
    }
    ~Launch() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(30000);
        }
    }
    bool says(const char* text) const { return out.contains(text) || err.contains(text); }
    bool waitFinished() {
        return waitFor([&] { return process.state() == QProcess::NotRunning; }, kWait);
    }

    QProcess process;
    QByteArray out, err;
};

TEST(SingleInstance, SecondLaunchRaisesTheFirstAndExitsAndAStaleLockIsTakenOver) {
    TempHome home;
    QTemporaryDir runtime, otherRuntime;
    ASSERT_TRUE(runtime.isValid() && otherRuntime.isValid());
    for (const QTemporaryDir* dir : {&runtime, &otherRuntime})
        QFile::setPermissions(dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    auto first = std::make_unique<Launch>(home, runtime.path());
    ASSERT_TRUE(waitFor([&] { return first->says("Engine started"); }, kWait)) << first->out.toStdString();

    // Another runtime folder (another session) on the same data folder is
    // turned away all the same, before it reads the library.
    int raised = 0;
    for (const QTemporaryDir* secondRuntime : {&runtime, &otherRuntime}) {
        SCOPED_TRACE(secondRuntime == &runtime ? "same runtime folder" : "another runtime folder");
        Launch second(home, secondRuntime->path());
        ASSERT_TRUE(second.waitFinished());
        EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.process.exitCode(), 0);
        EXPECT_EQ(second.err.trimmed(), "Vellor is already running: its window was brought to the front.");
        EXPECT_FALSE(second.says("songs from library"));
        ++raised;
        EXPECT_TRUE(waitFor([&] { return first->out.count("asked for the window: raising it") == raised; }, kWait))
            << first->out.toStdString();
        EXPECT_EQ(first->process.state(), QProcess::Running);
    }

    // A crash leaves the lock and the socket behind: the next copy starts.
    first->process.kill();
    ASSERT_TRUE(first->waitFinished());
    first.reset();
    Launch third(home, runtime.path());
    EXPECT_TRUE(waitFor([&] { return third.says("Engine started"); }, kWait)) << third.err.toStdString();
}

} // namespace
} // namespace vellor::test
