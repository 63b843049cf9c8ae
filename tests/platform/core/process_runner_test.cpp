/*
 * Runs real shell scripts through ProcessRunner and checks what it collects, how it bounds output,
 * how a run ends and what the child process sees around it. The helpers start a runner, turn the
 * event loop until its finished signal arrives and hand back the result. Where time-outs matter, a
 * ManualScheduler supplies the runner's time while the processes themselves stay real, so those
 * tests move the clock by hand and still wait for events. The last tests cover text helpers:
 * strict decoding, cutting by visible characters and ordering names.
 */
#include "platform/core/ProcessRunner.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Text.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace vellor;
using namespace std::chrono_literals;
using End = ProcessResult::End;

namespace {

ProcessRequest shell(const QString& script) {
    return ProcessRequest{QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}};
}

// Runs to the end on the real scheduler and returns the result.
ProcessResult runToEnd(ProcessRequest req) {
    ProcessRunner runner(std::move(req));
    bool done = false;
    // Connected before start, so the signal cannot be missed.
    QObject::connect(&runner, &ProcessRunner::finished, [&] { done = true; });
    runner.start();
    // EXPECT instead of ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. After a wait that runs out, the test is marked failed and the
    // result is returned as it stands.
    EXPECT_TRUE(test::waitFor([&] { return done; }, 60s));
    return runner.result();
}

// A run to its end with the chunks its signals carried.
struct Streamed {
    // What the runner kept. It can be shorter than the chunks below when the request limits the
    // kept output.
    ProcessResult result;
    QByteArray out, err;
};
Streamed runStreaming(ProcessRequest req) {
    ProcessRunner runner(std::move(req));
    Streamed s;
    bool done = false;
    QObject::connect(&runner, &ProcessRunner::standardOutputReceived, [&](const QByteArray& b) { s.out += b; });
    QObject::connect(&runner, &ProcessRunner::standardErrorReceived, [&](const QByteArray& b) { s.err += b; });
    QObject::connect(&runner, &ProcessRunner::finished, [&] { done = true; });
    runner.start();
    EXPECT_TRUE(test::waitFor([&] { return done; }, 60s));
    s.result = runner.result();
    return s;
}

// Gone, or a zombie nobody has reaped yet: either way it no longer runs.
bool processGone(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = stat.readAll();
    // The line reads like "42 (sh) Z 1", with the state two characters after the closing bracket.
    // The program name may itself contain brackets and spaces, so the search runs from the end.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() && line.at(close + 2) == 'Z';
}

} // namespace

TEST(ProcessRunner, CollectsBothStreams) {
    struct Case {
        const char* name;
        QString script;
        End end;
        int exitCode;
        QByteArray out, err;
        QString text;
    };
    // Two runs of 563200 bytes make these 1100 KiB, and 1228800 bytes make the 1200 KiB below.
    // Both are far more than a pipe holds, so a runner that emptied only one stream would leave
    // the child blocked for good.
    const QByteArray bigOut(1100 * 1024, 'a');
    const QByteArray bigErr(1200 * 1024, 'b');
    // The text is standard output followed by standard error, whichever was written first. One
    // invalid byte empties the text of its whole stream, so "ok" is lost there while the raw bytes
    // keep it. A child killed by a signal has no exit code and reports -1.
    const Case cases[] = {
        {"over 1 MiB on each stream, interleaved",
         QStringLiteral("head -c 563200 /dev/zero | tr '\\0' a; head -c 1228800 /dev/zero | tr '\\0' b >&2;"
                        "head -c 563200 /dev/zero | tr '\\0' a"),
         End::exited, 0, bigOut, bigErr, QString::fromLatin1(bigOut + bigErr)},
        {"stdout then stderr", QStringLiteral("printf err >&2; printf out; exit 3"), End::exited, 3, "out", "err",
         QStringLiteral("outerr")},
        {"invalid UTF-8 reads as empty", QStringLiteral("printf '\\377ok'; printf 'tail' >&2"), End::exited, 0,
         "\xffok", "tail", QStringLiteral("tail")},
        {"UTF-8 kept", QStringLiteral("printf '\\342\\234\\205 done'"), End::exited, 0, "\xe2\x9c\x85 done", "",
         QStringLiteral("✅ done")},
        {"killed by a signal", QStringLiteral("printf x; kill -KILL $$"), End::crashed, -1, "x", "", QStringLiteral("x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Streamed run = runStreaming(shell(c.script));
        const ProcessResult& r = run.result;
        EXPECT_EQ(r.end, c.end);
        EXPECT_EQ(r.exitCode, c.exitCode);
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print over a megabyte on failure.
        EXPECT_TRUE(r.standardOutput == c.out);
        EXPECT_TRUE(r.standardError == c.err);
        EXPECT_TRUE(r.text() == c.text);
        EXPECT_TRUE(run.out == c.out);
        EXPECT_TRUE(run.err == c.err);
    }
}

TEST(ProcessRunner, KeptOutputHoldsTheEndWhileSignalsCarryEverything) {
    ProcessRequest req = shell(QStringLiteral("printf 0123; printf 456789; printf abc >&2; printf def >&2"));
    // Applies to each stream on its own: of ten output bytes the last four stay, 6789, and of
    // abcdef the last four are cdef. The cut has to work across chunks, since each stream is
    // written in two parts.
    req.keptOutputBytes = 4;
    const Streamed run = runStreaming(std::move(req));
    EXPECT_EQ(run.result.standardOutput, QByteArray("6789"));
    EXPECT_EQ(run.result.standardError, QByteArray("cdef"));
    EXPECT_EQ(run.out, QByteArray("0123456789"));
    EXPECT_EQ(run.err, QByteArray("abcdef"));
}

// A child that never stops talking: its output past the bound ends the run
// (the first bytes kept), and its error output keeps only its end, however
// much of it came.
TEST(ProcessRunner, OutputPastItsBoundEndsTheRunAndErrorKeepsItsEnd) {
    // The loop never ends by itself, so only the bound on standard output can finish this run. The
    // error text is written before it, so all of it has been sent by then.
    ProcessRequest req = shell(QStringLiteral("head -c 3000000 /dev/zero | tr '\\0' e >&2; printf END >&2; "
                                              "while :; do printf 0123456789; done"));
    req.maxOutputBytes = 100000;
    req.keptErrorBytes = 10;
    const ProcessResult r = runToEnd(std::move(req));
    EXPECT_EQ(r.end, End::outputTooLarge);
    EXPECT_FALSE(r.succeeded());
    EXPECT_EQ(r.standardOutput.size(), 100000);
    EXPECT_TRUE(r.standardOutput.startsWith("0123456789"));
    // Of the 3,000,003 error bytes the last 10 are kept: seven times e and END. The other
    // 2,999,993 are counted as dropped.
    EXPECT_EQ(r.standardError, QByteArray("eeeeeee") + "END");
    EXPECT_EQ(r.standardErrorDropped, 3000000 - 7);

    // Within the bound nothing changes; in pieces, the pieces hold it all.
    for (const bool pieces : {false, true}) {
        ProcessRequest small = shell(QStringLiteral("printf 01234; sleep 0.1; printf 56789"));
        // Exactly as many bytes as the script prints, so reaching the bound is still allowed. The
        // pause lets the two halves arrive separately.
        small.maxOutputBytes = 10;
        small.outputInPieces = pieces;
        const ProcessResult fits = runToEnd(std::move(small));
        EXPECT_TRUE(fits.succeeded());
        QByteArray joined;
        for (const QByteArray& piece : fits.standardOutputPieces) joined += piece;
        // The output is held either whole or in pieces. Adding both together also shows that no
        // byte is kept twice.
        EXPECT_EQ(fits.standardOutput + joined, QByteArray("0123456789"));
        EXPECT_EQ(fits.standardOutputPieces.empty(), !pieces);
    }
}

TEST(ProcessRunner, MissingProgramFailsToStartWithoutThrowing) {
    bool calledInsideStart = false;
    ProcessRunner runner(ProcessRequest{QStringLiteral("/nonexistent/vellor-tool"), {QStringLiteral("--x")}});
    bool inStart = true;
    bool done = false;
    QObject::connect(&runner, &ProcessRunner::finished, [&] {
        // The failure must be reported after start has returned, so that a caller is not called
        // back in the middle of its own call.
        calledInsideStart = inStart;
        done = true;
    });
    runner.start();
    inStart = false;
    ASSERT_TRUE(test::waitFor([&] { return done; }, 30s));
    EXPECT_FALSE(calledInsideStart);
    EXPECT_EQ(runner.result().end, End::failedToStart);
    EXPECT_FALSE(runner.result().succeeded());
    EXPECT_TRUE(runner.result().text().startsWith(QStringLiteral("Failed to run /nonexistent/vellor-tool: ")))
        << runner.result().text().toStdString();
    // Something must follow the prefix, namely the reason for the failure.
    EXPECT_GT(runner.result().text().size(), QStringLiteral("Failed to run /nonexistent/vellor-tool: ").size());
}

// A time-out and a cancel each end the child and the grandchild it left in
// the background; one that ignores SIGTERM goes with the SIGKILL 2 s later.
TEST(ProcessRunner, StopEndsChildAndGrandchild) {
    struct Case {
        const char* name;
        bool cancel;
        bool ignoreTerm;
    };
    const Case cases[] = {
        {"time-out", false, false},
        {"cancel", true, false},
        {"time-out, SIGTERM ignored", false, true},
        {"cancel, SIGTERM ignored", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The 30 s time-out and the grace period run on this clock, so they pass at once when it
        // is advanced.
        ManualScheduler clock;
        // The shell starts a sleep in the background and prints its process id. An ignored SIGTERM
        // is inherited by the programs it starts, so with the trap the grandchild ignores it as
        // well. The second sleep keeps the shell alive even if only the grandchild is ended.
        ProcessRequest req = shell(QString::fromLatin1(c.ignoreTerm ? "trap '' TERM; " : "") +
                                   QStringLiteral("sleep 1000 & echo $!; wait; sleep 1000"));
        req.timeout = 30s;
        auto runner = std::make_unique<ProcessRunner>(std::move(req), clock);
        bool done = false;
        QObject::connect(runner.get(), &ProcessRunner::finished, [&] { done = true; });
        runner->start();
        // The line break shows that the id has arrived in full, not just its first digits.
        ASSERT_TRUE(test::waitFor([&] { return runner->result().standardOutput.contains('\n'); }, 30s));
        const qint64 grandchild = runner->result().standardOutput.trimmed().toLongLong();
        ASSERT_GT(grandchild, 0);
        // Read while the child is still running, for the check after its end.
        const qint64 child = runner->processId();
        EXPECT_FALSE(processGone(grandchild));

        clock.advance(29s);
        // One second before the time-out, the event loop gets a chance to deliver a finish that
        // would come too early.
        test::pumpEvents(20ms);
        EXPECT_FALSE(done);
        if (c.cancel) runner->cancel();
        else clock.advance(1s);
        // With SIGTERM ignored nothing ends yet, and only this step makes the SIGKILL due.
        if (c.ignoreTerm) clock.advance(ProcessRunner::killGrace);

        ASSERT_TRUE(test::waitFor([&] { return done; }, 30s));
        // The result names why the run was stopped; the signal that ended the child must not make
        // it look like a crash.
        EXPECT_EQ(runner->result().end, c.cancel ? End::cancelled : End::timedOut);
        EXPECT_FALSE(runner->result().succeeded());
        EXPECT_TRUE(test::waitFor([&] { return processGone(child) && processGone(grandchild); }, 30s));
        clock.advance(ProcessRunner::killGrace); // the pending SIGKILL finds nothing left
    }
}

// What the application runs when it quits: every run still going ends.
TEST(ProcessRunner, StopAllEndsEveryRun) {
    ManualScheduler clock;
    ProcessRunner polite(shell(QStringLiteral("echo $$; sleep 1000")), clock);
    // The trap is set before the id is printed, so once the line has arrived, SIGTERM is certain
    // to be ignored.
    ProcessRunner stubborn(shell(QStringLiteral("trap '' TERM; echo $$; sleep 1000")), clock);
    polite.start();
    stubborn.start();
    ASSERT_TRUE(test::waitFor([&] {
        return polite.result().standardOutput.contains('\n') && stubborn.result().standardOutput.contains('\n');
    }, 30s));
    // The clock is not advanced here, so the stubborn child has to end without waiting for the
    // grace period on the scheduler.
    ProcessRunner::stopAll();
    EXPECT_TRUE(test::waitFor([&] { return polite.isFinished() && stubborn.isFinished(); }, 30s));
    EXPECT_EQ(polite.result().end, End::cancelled);
    EXPECT_EQ(stubborn.result().end, End::cancelled);
}

TEST(ProcessRunner, EnvironmentAndWorkingFolder) {
    struct Case {
        const char* name;
        std::optional<QString> inherited; // nullopt: no PATH at all
        QString expectedPath;
    };
    const QString tools = QStringLiteral("/home/u/vellor-tools");
    // The fixed folders come before the inherited ones, so a program found in the tools folder
    // wins over one of the same name elsewhere.
    const QString fixed = tools + QStringLiteral("/bin:/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin");
    const Case cases[] = {
        {"inherited PATH appended", QStringLiteral("/opt/a:/opt/b"), fixed + QStringLiteral(":/opt/a:/opt/b")},
        {"empty entries dropped", QStringLiteral(":/opt/a::/opt/b:"), fixed + QStringLiteral(":/opt/a:/opt/b")},
        {"empty inherited PATH", QString(), fixed},
        {"no inherited PATH", std::nullopt, fixed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment base;
        base.insert(QStringLiteral("BASE_ONLY"), QStringLiteral("kept"));
        if (c.inherited) base.insert(QStringLiteral("PATH"), *c.inherited);
        ProcessRequest req = shell(QStringLiteral("printf '%s|%s|%s|%s' \"$BASE_ONLY\" \"$VELLOR_ANALYZER\" "
                                                  "\"$PATH\" \"$(pwd)\""));
        // PATH is in both the base and this list; the entry here must win, while BASE_ONLY comes
        // through from the base.
        req.environment = {{QStringLiteral("VELLOR_ANALYZER"), QStringLiteral("/opt/my tools/vellor-analyze")},
                           {QStringLiteral("PATH"), toolsSearchPath(tools, base.value(QStringLiteral("PATH")))}};
        req.baseEnvironment = base;
        const QStringList parts = runToEnd(std::move(req)).stdoutText().split(QLatin1Char('|'));
        // Stops here if the split went wrong, before the parts are used by index.
        ASSERT_EQ(parts.size(), 4);
        EXPECT_EQ(parts[0], QStringLiteral("kept"));
        EXPECT_EQ(parts[1], QStringLiteral("/opt/my tools/vellor-analyze"));
        EXPECT_EQ(parts[2].toStdString(), c.expectedPath.toStdString());
        // A private folder of its own, gone after the run.
        EXPECT_NE(QFileInfo(parts[3]).canonicalFilePath(), QDir::current().canonicalPath());
        EXPECT_FALSE(QFileInfo::exists(parts[3]));
    }

    // The application's environment is the default base; a named folder is used as is.
    QTemporaryDir dir;
    qputenv("VELLOR_RUNNER_TEST", "inherited");
    ProcessRequest req = shell(QStringLiteral("printf '%s|%s' \"$VELLOR_RUNNER_TEST\" \"$(pwd)\""));
    req.workingDirectory = dir.path();
    const QString out = runToEnd(std::move(req)).stdoutText();
    // The variable belongs to the whole test process, so it is removed as soon as the run is over,
    // before anything is checked.
    qunsetenv("VELLOR_RUNNER_TEST");
    EXPECT_EQ(out, QStringLiteral("inherited|") + QFileInfo(dir.path()).canonicalFilePath());
}

TEST(ProcessRunner, CallbackStyleRunsOnceAndRespectsContext) {
    std::optional<ProcessResult> got;
    QPointer<ProcessRunner> runner = ProcessRunner::run(shell(QStringLiteral("printf hi")),
                                                        [&](const ProcessResult& r) { got = r; });
    // The runner deletes itself after the callback, which turns the QPointer null; waiting for
    // both shows that it is not left behind.
    ASSERT_TRUE(test::waitFor([&] { return got.has_value() && runner.isNull(); }, 30s));
    EXPECT_EQ(got->stdoutText(), QStringLiteral("hi"));

    bool called = false;
    auto context = std::make_unique<QObject>();
    QPointer<ProcessRunner> orphan =
        ProcessRunner::run(shell(QStringLiteral("printf hi")), [&](const ProcessResult&) { called = true; }, context.get());
    // The context goes before the event loop turns again. The run still finishes and cleans up
    // after itself, but its callback must not be called.
    context.reset();
    ASSERT_TRUE(test::waitFor([&] { return orphan.isNull(); }, 30s));
    EXPECT_FALSE(called);
}

TEST(Text, StrictUtf8AndLastCharacters) {
    EXPECT_EQ(text::decodeUtf8Strict("pip \xe2\x9c\x85"), QStringLiteral("pip ✅"));
    // A bad byte gives an empty string instead of a replacement character, so the caller cannot
    // tell this from empty input by the result alone.
    EXPECT_EQ(text::decodeUtf8Strict("ok \xff"), QString());
    EXPECT_EQ(text::decodeUtf8Strict("cut \xe2\x9c"), QString()); // sequence cut off at the end
    EXPECT_EQ(text::decodeUtf8Strict("\xc0\xaf"), QString());     // overlong form
    EXPECT_EQ(text::decodeUtf8Strict(QByteArray()), QString());

    // One user-perceived character each: a flag, an e with a combining accent, CR LF.
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    const QString accented = QStringLiteral("e\u0301");
    // The three characters take eight UTF-16 units: four for the flag and two each for the others.
    // Counting units would cut through the middle of one.
    EXPECT_EQ(text::lastCharacters(QStringLiteral("abc") + flag + accented + QStringLiteral("\r\n"), 3),
              flag + accented + QStringLiteral("\r\n"));
    EXPECT_EQ(text::lastCharacters(QStringLiteral("short"), 200), QStringLiteral("short"));
    EXPECT_EQ(text::lastCharacters(QString(), 200), QString());
}

// File names in the order people expect, whatever the locale.
TEST(Text, NaturalOrderOfNames) {
    QStringList names{"take 10.wav", "Take 2.wav", "take 1.wav", "b.wav", "A.wav", "take 02.wav", "take.wav",
                      "take 9b.wav", "take 9a.wav", "mix 100", "mix 20"};
    std::sort(names.begin(), names.end(), text::naturalLess);
    // Runs of digits compare by value, so 2 comes before 10 and 20 before 100, and upper and lower
    // case count alike. 2 and 02 are equal in value, and the form without the zero comes first.
    // "take.wav" is last because a space sorts before a dot.
    EXPECT_EQ(names, QStringList({"A.wav", "b.wav", "mix 20", "mix 100", "take 1.wav", "Take 2.wav", "take 02.wav",
                                  "take 9a.wav", "take 9b.wav", "take 10.wav", "take.wav"}));
    // std::sort needs an order in which no name comes before itself; breaking that is undefined
    // behaviour.
    EXPECT_FALSE(text::naturalLess("x", "x"));
}
