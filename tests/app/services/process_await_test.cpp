/*
 * Runs real /bin/sh processes through the two awaitable forms: runProcessAsync, which takes just a
 * request, and awaitProcess on a ProcessRunner the coroutine owns. Each test starts its coroutine
 * and then pumps events until a captured local shows the outcome, so those locals have to outlive
 * the coroutine.
 */
#include "app/services/ProcessAwait.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vellor;
using namespace std::chrono_literals;

namespace {

ProcessRequest shell(const QString& script) {
    return ProcessRequest(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
}

} // namespace

TEST(ProcessAwait, CoroutinesAwaitRunsInSequence) {
    std::optional<QString> joined;
    auto task = [&]() -> QCoro::Task<> {
        const ProcessResult a = co_await runProcessAsync(shell(QStringLiteral("printf one; printf two >&2")));
        const ProcessResult b = co_await runProcessAsync(shell(QStringLiteral("exit 4")));
        const ProcessResult c = co_await runProcessAsync(ProcessRequest(QStringLiteral("/nonexistent/x"), {}));
        // text() joins both streams, hence "onetwo". The 29 characters kept are exactly "Failed to
        // run /nonexistent/x:", which leaves out the system's own wording.
        joined = a.text() + QStringLiteral("|%1|").arg(b.exitCode) + c.text().left(29);
    };
    task();
    ASSERT_TRUE(test::waitFor([&] { return joined.has_value(); }, 60s));
    EXPECT_EQ(*joined, QStringLiteral("onetwo|4|Failed to run /nonexistent/x:"));
}

TEST(ProcessAwait, OwnedRunnerCanBeCancelledWhileAwaited) {
    ManualScheduler clock;
    std::optional<ProcessResult> got;
    ProcessRunner* current = nullptr;
    auto task = [&]() -> QCoro::Task<> {
        auto runner = std::make_unique<ProcessRunner>(shell(QStringLiteral("echo started; sleep 1000")), clock);
        current = runner.get();
        got = co_await awaitProcess(*runner);
        current = nullptr;
    };
    task();
    // The newline must have arrived before the cancel, or the output expected below could be
    // missing.
    ASSERT_TRUE(test::waitFor([&] { return current && current->result().standardOutput.contains('\n'); }, 30s));
    current->cancel();
    ASSERT_TRUE(test::waitFor([&] { return got.has_value(); }, 30s));
    EXPECT_EQ(got->end, ProcessResult::End::cancelled);
    EXPECT_EQ(got->stdoutText(), QStringLiteral("started\n"));
    EXPECT_EQ(current, nullptr);
}
