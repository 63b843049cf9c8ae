// The real program started twice on one data folder: the second launch,
// with the same runtime folder or another, brings the first copy's window to
// the front and exits; beside a stopped first copy, which cannot answer, the
// launch runs without the lock and does not claim to have raised it; a copy
// killed outright
// leaves a lock that the next launch takes over. A lock that no copy running
// here holds, whatever state it was left in, never keeps the program from
// starting, nor does any entry at its paths that is not a regular file; one
// that a running copy holds is never taken over, even as a copy of itself. A
// copy that cannot be sure no other copy uses the library clears none of the
// work under way there and says so in its window, and takes the lock once it
// is free, with the ports the other copy held; a copy lets go of its own
// lock only. A launch while a copy quits waits for it to end, however long
// its output takes to stop, and then opens.
#include "engine/Models/Song.h"
#include "platform/core/Json.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vellor::test {
namespace {

constexpr std::chrono::seconds kWait{60};
constexpr const char* kRaised = "Vellor is already running: its window was brought to the front.";
constexpr const char* kLeftAlone = "Leftovers of earlier runs are left as they are: another copy may be using this library";

// Before any thread starts: a mount namespace of this process and the
// programs it starts, its mounts private, so a folder made read-only here is
// seen so by nobody else.
const bool privateMounts = [] {
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0) return false;
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

// How a launch is made.
struct LaunchSetup {
    // The companion's ports, the control server's two above (freePorts(3)); free ones when 0.
    quint16 ports = 0;
    // The program that tells its banner (launch_child), with these variables set.
    bool tellsBanner = false;
    std::vector<std::pair<QString, QString>> env = {};
};

class Launch {
public:
    using Setup = LaunchSetup;
    Launch(const TempHome& home, const QString& runtime, const Setup& setup = {}) {
        QProcessEnvironment env = appEnvironment(home, setup.ports ? setup.ports : freePorts(3), runtime);
        for (const auto& [name, value] : setup.env) env.insert(name, value);
        process.setProcessEnvironment(env);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { out += process.readAllStandardOutput(); });
        QObject::connect(&process, &QProcess::readyReadStandardError, [this] { err += process.readAllStandardError(); });
        process.start(setup.tellsBanner ? QStringLiteral(VELLOR_TEST_BINARY_DIR "/launch_child")
                                        : QStringLiteral(VELLOR_BINARY_DIR "/app/vellor"),
                      {});
        process.waitForStarted(30000);
        pid = process.processId();
    }
    ~Launch() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(30000);
        }
    }
    bool says(const char* text) const { return out.contains(text) || err.contains(text); }
    // What the window's banner said last (launch_child); none before it tells.
    std::optional<QByteArray> banner() const {
        const qsizetype at = out.lastIndexOf("banner: ");
        if (at < 0 || (at > 0 && out[at - 1] != '\n')) return std::nullopt;
        const qsizetype end = out.indexOf('\n', at);
        if (end < 0) return std::nullopt;
        return out.mid(at + 8, end - at - 8);
    }
    bool waitFinished() {
        return waitFor([&] { return process.state() == QProcess::NotRunning; }, kWait);
    }

    QProcess process;
    qint64 pid = 0;
    QByteArray out, err;
};

// A runtime folder as the session makes one: the user's alone.
std::unique_ptr<QTemporaryDir> runtimeFolder() {
    auto dir = std::make_unique<QTemporaryDir>();
    QFile::setPermissions(dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir;
}

TEST(SingleInstance, SecondLaunchRaisesTheFirstAndExitsAndAStaleLockIsTakenOver) {
    TempHome home;
    const auto runtime = runtimeFolder(), otherRuntime = runtimeFolder();
    ASSERT_TRUE(runtime->isValid() && otherRuntime->isValid());

    auto first = std::make_unique<Launch>(home, runtime->path());
    ASSERT_TRUE(waitFor([&] { return first->says("Engine started"); }, kWait)) << first->out.toStdString();

    // Another runtime folder (another session) on the same data folder is
    // turned away all the same, before it reads the library.
    int raised = 0;
    const auto raises = [&](const QTemporaryDir& secondRuntime) {
        Launch second(home, secondRuntime.path());
        ASSERT_TRUE(second.waitFinished());
        EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.process.exitCode(), 0);
        EXPECT_EQ(second.err.trimmed(), kRaised);
        EXPECT_FALSE(second.says("songs from library"));
        ++raised;
        EXPECT_TRUE(waitFor([&] { return first->out.count("asked for the window: raising it") == raised; }, kWait))
            << first->out.toStdString();
        EXPECT_EQ(first->process.state(), QProcess::Running);
    };
    for (const QTemporaryDir* secondRuntime : {runtime.get(), otherRuntime.get()}) {
        SCOPED_TRACE(secondRuntime == runtime.get() ? "same runtime folder" : "another runtime folder");
        raises(*secondRuntime);
    }

    // A stopped copy holds the library and cannot answer: the launch claims
    // nothing and opens all the same, without the lock, saying so. Once the
    // first copy runs again, it answers.
    ASSERT_EQ(::kill(pid_t(first->pid), SIGSTOP), 0);
    {
        Launch second(home, otherRuntime->path());
        const bool started = waitFor([&] { return second.says("Engine started"); }, kWait);
        ::kill(pid_t(first->pid), SIGCONT);
        EXPECT_TRUE(started) << second.out.toStdString();
        EXPECT_EQ(second.out.count(QStringLiteral("(process %1) did not answer: this copy runs without the lock")
                                       .arg(first->pid)
                                       .toUtf8()),
                  1)
            << second.out.toStdString();
        EXPECT_FALSE(second.says(kRaised));
    }
    raises(*otherRuntime);

    // A crash leaves the lock and the socket behind: the next copy starts.
    first->process.kill();
    ASSERT_TRUE(first->waitFinished());
    first.reset();
    Launch third(home, runtime->path());
    EXPECT_TRUE(waitFor([&] { return third.says("Engine started"); }, kWait)) << third.err.toStdString();
}

// A lock as Qt writes one: the process, the program, the host, the
// machine's id and the boot's id, a line each.
QByteArray lockNaming(qint64 pid, const QByteArray& host = QSysInfo::machineHostName().toUtf8(),
                      const QByteArray& machine = QSysInfo::machineUniqueId(),
                      const QByteArray& boot = QSysInfo::bootUniqueId()) {
    return QByteArray::number(pid) + "\nvellor\n" + host + '\n' + machine + '\n' + boot + '\n';
}
const QByteArray kStageLaptop = lockNaming(4242, "stage-laptop", "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "b00t");

// A song package that loads: song.json of the song `id` and nothing else.
void writeSongPackage(const QString& package, const std::string& id) {
    Song song;
    song.id = id;
    song.title = "Kept";
    song.artist = "Band";
    song.bpm = 120;
    song.duration = 10;
    writeFile(package + QStringLiteral("/song.json"), json::toBytes(json::pretty(song.toJson())));
}

// Replaces the file at `path` by a copy of it (a new inode), as a sync tool
// or a restore from a backup does.
void replaceByCopy(const QString& path) {
    const QString copy = path + QStringLiteral(".synced");
    writeFile(copy, readFile(path));
    ASSERT_EQ(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()), 0);
}

// Launches one after another on one library, the first copy with work under
// way that looks like leftovers of an earlier run:
// - the first copy's lock replaced by a copy of itself: a launch still hands
//   over to it;
// - beside the first copy, stopped: the second runs without the lock, clears
//   none of that work (a save's temporary in a package included) and says
//   so in its window; the first copy holds the ports, so the second has none;
// - the first quits: the second takes the lock and the ports, serves a
//   controller and the phones, its window no longer warns, and a third
//   launch hands over to it;
// - the lock then reads as another computer's (a shared library): a fourth
//   launch takes it over and clears nothing; the second's quit leaves the
//   fourth's lock and record alone, and a fifth launch hands over to it.
TEST(SingleInstance, ACopyBesideAnotherClearsNothingAndTakesTheLockOnceItIsFree) {
    TempHome home;
    const auto runtime = runtimeFolder(), otherRuntime = runtimeFolder();
    ASSERT_TRUE(runtime->isValid() && otherRuntime->isValid());
    const QString root = home.dataHome() + QStringLiteral("/RazAzazoz");
    const QString lock = root + QStringLiteral("/.vellor.lock");
    // The phones' server is on in both copies, on the same ports.
    writeFile(home.path() + QStringLiteral("/config/RazAzazoz/Vellor.conf"), "[General]\ncompanionAutoStart=true\n");
    const quint16 ports = freePorts(3);
    ASSERT_NE(ports, 0);
    const auto started = [](Launch& launch) {
        return waitFor([&] { return launch.says("Engine started") && launch.says(kLeftAlone); }, kWait);
    };
    const auto handsOverTo = [&](Launch& running, const QTemporaryDir& from) {
        const auto before = running.out.count("asked for the window: raising it");
        Launch later(home, from.path());
        ASSERT_TRUE(later.waitFinished());
        EXPECT_EQ(later.err.trimmed(), kRaised) << later.out.toStdString();
        EXPECT_TRUE(waitFor([&] { return running.out.count("asked for the window: raising it") > before; }, kWait))
            << running.out.toStdString();
    };

    auto first = std::make_unique<Launch>(home, runtime->path(), Launch::Setup{.ports = ports});
    ASSERT_TRUE(waitFor([&] { return first->says("Engine started"); }, kWait)) << first->out.toStdString();
    // The first copy's work: an import's folder in temp/, a song package it
    // has not finished, a setlist save's temporary file, a save's temporary
    // in a song's package; older than any later launch.
    const QString work = root + QStringLiteral("/temp/vellor-import-1234");
    const QString package = root + QStringLiteral("/Songs/new.vellor");
    writeFile(work + QStringLiteral("/archive/setlist.json"), "{}");
    writeFile(package + QStringLiteral("/song.json"), "{}");
    writeFile(package + QStringLiteral("/.import-unfinished"), "");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Setlists")));
    const QString save = killedSave(root + QStringLiteral("/Setlists/friday.json"), "{\"id\": \"FRI");
    writeSongPackage(root + QStringLiteral("/Songs/kept.vellor"), "kept");
    const QString packageSave = killedSave(root + QStringLiteral("/Songs/kept.vellor/beat_sync.json"), "{\"beatOff");
    // Newer than the first copy's start (its own sweep may still be running:
    // to it they are no leftovers) and older than any later launch's.
    for (const QString& path : {work, package + QStringLiteral("/.import-unfinished"), save, packageSave})
        ASSERT_TRUE(waitFor(
            [&] { return QDateTime::currentDateTime() > QFileInfo(path).lastModified().addMSecs(50); }, kWait))
            << path.toStdString();
    const auto workKept = [&] {
        EXPECT_TRUE(QFileInfo(work + QStringLiteral("/archive/setlist.json")).isFile());
        EXPECT_TRUE(QFileInfo(package + QStringLiteral("/song.json")).isFile());
        EXPECT_TRUE(QFileInfo(save).isFile());
        EXPECT_TRUE(QFileInfo(packageSave).isFile());
    };

    // Nobody holds the copy that replaced the lock; the copy it names runs.
    replaceByCopy(lock);
    handsOverTo(*first, *otherRuntime);
    EXPECT_TRUE(readFile(lock).startsWith(QByteArray::number(first->pid) + '\n')) << readFile(lock).toStdString();
    workKept();

    ASSERT_EQ(::kill(pid_t(first->pid), SIGSTOP), 0);
    auto second = std::make_unique<Launch>(home, otherRuntime->path(), Launch::Setup{.ports = ports, .tellsBanner = true});
    const bool secondStarted = started(*second);
    ::kill(pid_t(first->pid), SIGCONT);
    ASSERT_TRUE(secondStarted) << second->out.toStdString();
    EXPECT_EQ(second->out.count(QStringLiteral("(process %1) did not answer: this copy runs without the lock")
                                    .arg(first->pid)
                                    .toUtf8()),
              1)
        << second->out.toStdString();
    ASSERT_TRUE(waitFor([&] { return second->banner().has_value(); }, kWait)) << second->out.toStdString();
    EXPECT_TRUE(second->banner()->startsWith(
        QStringLiteral("Another copy of Vellor (process %1) may be writing the same library").arg(first->pid).toUtf8()))
        << second->banner()->toStdString();
    workKept();

    first->process.terminate();
    ASSERT_TRUE(first->waitFinished());
    EXPECT_TRUE(waitFor([&] { return second->says("🔒 Took the lock"); }, kWait)) << second->out.toStdString();
    EXPECT_TRUE(waitFor([&] { return second->banner() == QByteArray(); }, kWait)) << second->out.toStdString();
    // The ports that were the first copy's serve the second now: a
    // controller is greeted with the status, a phone gets the page.
    QWebSocket controller;
    QByteArray status;
    QObject::connect(&controller, &QWebSocket::textMessageReceived, [&](const QString& m) { status = m.toUtf8(); });
    controller.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(ports + 2)));
    EXPECT_TRUE(waitFor([&] { return status.contains("\"state\""); }, kWait)) << second->out.toStdString();
    QTcpSocket phone;
    QByteArray page;
    QObject::connect(&phone, &QTcpSocket::readyRead, [&] { page += phone.readAll(); });
    phone.connectToHost(QStringLiteral("127.0.0.1"), ports);
    phone.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(waitFor([&] { return page.startsWith("HTTP/1.1 200"); }, kWait)) << page.toStdString();
    handsOverTo(*second, *runtime);
    workKept();

    // A library shared with another computer, whose copy the lock now names.
    {
        QFile rewritten(lock);
        ASSERT_TRUE(rewritten.open(QIODevice::WriteOnly | QIODevice::Truncate));
        rewritten.write(kStageLaptop);
    }
    Launch fourth(home, runtime->path());
    ASSERT_TRUE(started(fourth)) << fourth.out.toStdString();
    EXPECT_EQ(fourth.out.count("was taken on another computer (stage-laptop)"), 1) << fourth.out.toStdString();
    workKept();
    second->process.terminate();
    ASSERT_TRUE(second->waitFinished());
    EXPECT_TRUE(second->says("is another copy's now: left as it is")) << second->out.toStdString();
    EXPECT_TRUE(readFile(lock).startsWith(QByteArray::number(fourth.pid) + '\n')) << readFile(lock).toStdString();
    handsOverTo(fourth, *otherRuntime);
}

// A quit whose output never returns from its stop (its sound server
// stopped answering) still ends, leaving the output to the process's end;
// a launch made while it quits is told so, waits for the lock and opens.
TEST(SingleInstance, AQuitEndsWhateverItsOutputDoesAndALaunchMeanwhileWaitsForTheLock) {
    TempHome home;
    const auto runtime = runtimeFolder();
    ASSERT_TRUE(runtime->isValid());
    const QString go = home.path() + QStringLiteral("/go on quitting");
    Launch quitting(home, runtime->path(),
                    {.tellsBanner = true,
                     .env = {{QStringLiteral("VELLOR_TEST_STUCK_OUTPUT"), QStringLiteral("1")},
                             {QStringLiteral("VELLOR_TEST_HOLD_QUIT"), go}}});
    ASSERT_TRUE(waitFor([&] { return quitting.says("Engine started"); }, kWait)) << quitting.out.toStdString();
    ASSERT_EQ(::kill(pid_t(quitting.pid), SIGTERM), 0);
    ASSERT_TRUE(waitFor([&] { return quitting.says("quit begun"); }, kWait)) << quitting.out.toStdString();

    Launch later(home, runtime->path());
    EXPECT_TRUE(waitFor([&] { return later.says("is quitting: waiting for it to let go of the lock"); }, kWait))
        << later.out.toStdString();
    EXPECT_TRUE(waitFor([&] { return quitting.says("Another launch asked for the window while this copy quits"); }, kWait))
        << quitting.out.toStdString();
    writeFile(go, "");
    ASSERT_TRUE(quitting.waitFinished()) << quitting.out.toStdString();
    EXPECT_EQ(quitting.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quitting.process.exitCode(), 0);
    EXPECT_TRUE(quitting.says("output stopping")) << quitting.out.toStdString();
    EXPECT_TRUE(quitting.says("The output Stuck did not stop within")) << quitting.out.toStdString();

    EXPECT_TRUE(waitFor([&] { return later.says("Engine started"); }, kWait)) << later.out.toStdString();
    EXPECT_TRUE(later.says("once the copy that held it had quit")) << later.out.toStdString();
    EXPECT_FALSE(later.says(kRaised));
    EXPECT_FALSE(later.says(kLeftAlone)) << later.out.toStdString();
    EXPECT_TRUE(readFile(home.dataHome() + QStringLiteral("/RazAzazoz/.vellor.lock"))
                    .startsWith(QByteArray::number(later.pid) + '\n'));
}

// The id of a process that has ended.
qint64 endedPid() {
    QProcess p;
    p.start(QStringLiteral("true"), {});
    p.waitForStarted();
    const qint64 pid = p.processId();
    p.waitForFinished();
    return pid;
}

// Every launch here runs at once, each on a data folder of its own. Where no
// lock can be made at all, the window says that another copy may be writing.
TEST(SingleInstance, ALockNoCopyRunningHereHoldsNeverStopsTheProgram) {
    struct Row {
        const char* name;
        // What the data folder holds beside the library.
        std::function<void(const QString& dataRoot)> leave;
        const char* says;      // the line logged about the lock (a part of it); none: nothing is said
        bool readOnly = false; // the data folder is read-only
        bool heldHere = false; // this test holds the lock, and the record names a socket that is not Vellor's
        bool full = false;     // the data folder's file system is full
        const char* banner = nullptr; // what the window says first (a part of it); none: not looked at
    };
    constexpr const char* kNoLock = "No lock can be made in Vellor's data folder, so another copy of Vellor may be "
                                    "writing the same library unseen.";
    const auto lockWith = [](const QByteArray& bytes) {
        return [bytes](const QString& root) { writeFile(root + QStringLiteral("/.vellor.lock"), bytes); };
    };
    const Row rows[] = {
        {"empty (a power cut after it was made)", lockWith(""), "🧹 Took over the lock"},
        {"a folder",
         [](const QString& root) { writeFile(root + QStringLiteral("/.vellor.lock/notes.txt"), "kept"); },
         "could not be removed: moved it aside as .vellor.lock.stale"},
        {"of a copy that has ended", lockWith(lockNaming(endedPid())), nullptr},
        {"naming a running process that is not Vellor", lockWith(lockNaming(QCoreApplication::applicationPid())), nullptr},
        {"taken on another computer",
         lockWith(kStageLaptop),
         "was taken on another computer (stage-laptop): a copy of Vellor there may be using this library"},
        // Judged without opening it: a blocking open would never return.
        {"a FIFO", [](const QString& root) { ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/.vellor.lock")).constData(), 0600), 0); },
         "not a regular file, so no lock"},
        {"of a copy that has ended, a FIFO where its removal takes its turn",
         [](const QString& root) {
             writeFile(root + QStringLiteral("/.vellor.lock"), lockNaming(endedPid()));
             ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/.vellor.lock.rmlock")).constData(), 0600), 0);
         },
         "not a regular file, so no lock"},
        {"of a copy that has ended, in a read-only folder", lockWith(lockNaming(endedPid())), "Cannot take", true,
         false, false, kNoLock},
        {"none, in a full file system", nullptr, "Cannot take the lock", false, false, true, kNoLock},
        {"held here, its record naming a socket that is not Vellor's", nullptr, "did not answer: this copy runs without the lock", false, true},
    };

    struct Run {
        TempHome home;
        std::unique_ptr<QTemporaryDir> runtime = runtimeFolder();
        QString dataRoot = home.dataHome() + QStringLiteral("/RazAzazoz");
        QByteArray lockBefore;
        std::unique_ptr<QLockFile> held;
        std::unique_ptr<QLocalServer> other;
        QByteArray otherHeard;
        bool mounted = false;
        std::unique_ptr<Launch> launch;

        ~Run() {
            launch.reset();
            const QByteArray root = QFile::encodeName(dataRoot);
            if (mounted) ::umount2(root.constData(), MNT_DETACH);
            ::chmod(root.constData(), 0755);
        }
    };
    std::vector<std::unique_ptr<Run>> runs;
    for (const Row& row : rows) {
        if (row.full && ::geteuid() != 0) {
            // Mounting one takes root.
            runs.push_back(nullptr);
            continue;
        }
        auto run = std::make_unique<Run>();
        if (row.full) {
            // A small file system of its own, every byte taken.
            ASSERT_TRUE(privateMounts) << "needs a mount namespace of its own";
            ASSERT_TRUE(QDir().mkpath(run->dataRoot));
            const QByteArray root = QFile::encodeName(run->dataRoot);
            ASSERT_EQ(::mount("tmpfs", root.constData(), "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
            run->mounted = true;
            QFile filler(run->dataRoot + QStringLiteral("/filler"));
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {}
        }
        ASSERT_TRUE(QDir().mkpath(run->dataRoot + QStringLiteral("/Songs")));
        if (row.leave) row.leave(run->dataRoot);
        if (row.heldHere) {
            run->held = std::make_unique<QLockFile>(run->dataRoot + QStringLiteral("/.vellor.lock"));
            ASSERT_TRUE(run->held->tryLock(0));
            run->other = std::make_unique<QLocalServer>();
            ASSERT_TRUE(run->other->listen(run->runtime->path() + QStringLiteral("/other.sock")));
            Run* r = run.get();
            QObject::connect(r->other.get(), &QLocalServer::newConnection, [r] {
                while (QLocalSocket* peer = r->other->nextPendingConnection()) {
                    QObject::connect(peer, &QLocalSocket::readyRead, [r, peer] { r->otherHeard += peer->readAll(); });
                    peer->write("220 ready\r\n");
                }
            });
            writeFile(run->dataRoot + QStringLiteral("/.vellor.instance"), run->other->fullServerName().toUtf8());
        }
        if (row.readOnly) {
            const QByteArray root = QFile::encodeName(run->dataRoot);
            if (::geteuid() != 0) {
                ASSERT_EQ(::chmod(root.constData(), 0555), 0);
            } else {
                ASSERT_TRUE(privateMounts) << "needs a mount namespace of its own";
                ASSERT_EQ(::mount(root.constData(), root.constData(), nullptr, MS_BIND | MS_REC, nullptr), 0) << std::strerror(errno);
                run->mounted = true;
                ASSERT_EQ(::mount(nullptr, root.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
                    << std::strerror(errno);
            }
        }
        // Only a regular file is read: a FIFO would hold this test in its open.
        if (QFileInfo(run->dataRoot + QStringLiteral("/.vellor.lock")).isFile())
            run->lockBefore = readFile(run->dataRoot + QStringLiteral("/.vellor.lock"));
        run->launch = std::make_unique<Launch>(run->home, run->runtime->path(), Launch::Setup{.tellsBanner = row.banner != nullptr});
        runs.push_back(std::move(run));
    }

    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Row& row = rows[i];
        if (!runs[i]) continue;
        Run& run = *runs[i];
        Launch& launch = *run.launch;
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(waitFor([&] { return launch.says("Engine started"); }, kWait)) << launch.out.toStdString();
        EXPECT_EQ(launch.process.state(), QProcess::Running) << launch.err.toStdString();
        // The lock is this copy's now, except where nothing could be done.
        const QString lock = run.dataRoot + QStringLiteral("/.vellor.lock");
        const QByteArray holds = QFileInfo(lock).isFile() ? readFile(lock) : QByteArray();
        if (row.readOnly || row.heldHere || row.full) EXPECT_EQ(holds, run.lockBefore);
        else EXPECT_TRUE(holds.startsWith(QByteArray::number(launch.pid) + '\n')) << holds.toStdString();
        if (row.banner) {
            EXPECT_TRUE(waitFor([&] { return launch.banner().has_value(); }, kWait)) << launch.out.toStdString();
            EXPECT_TRUE(launch.banner().value_or("").startsWith(row.banner)) << launch.out.toStdString();
        }
        // Not a word went to a socket that did not greet as Vellor.
        EXPECT_TRUE(run.otherHeard.isEmpty()) << run.otherHeard.toStdString();
        EXPECT_FALSE(launch.says(kRaised));
        if (row.says) EXPECT_EQ(launch.out.count(row.says), 1) << launch.out.toStdString();
        else EXPECT_FALSE(launch.out.contains(".vellor.lock")) << launch.out.toStdString();
    }
    // What was moved aside is kept whole.
    EXPECT_EQ(readFile(runs[1]->dataRoot + QStringLiteral("/.vellor.lock.stale/notes.txt")), "kept");
}

} // namespace
} // namespace vellor::test
