/*
 * Runs a child program through QProcess and gathers its output and its way of ending into one
 * result. Starting wires up the pipes, the time-out and the cancellation. Stopping a running child
 * only notes the reason and signals its process group; the result is completed later, when
 * QProcess reports the exit. Completion happens once, the first ending wins, and the finished
 * signal is queued. Running instances share one unlocked list, so that quitting can stop them
 * together, which ties this code to the main thread.
 */
#include "platform/core/ProcessRunner.h"

#include "platform/core/Text.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace vellor {

namespace {

// Appends a chunk to what a stream kept, holding at most `limit` bytes (its
// end) when the limit is not negative. Gives the number of bytes dropped.
qint64 keep(QByteArray& kept, const QByteArray& chunk, qsizetype limit) {
    if (limit < 0) {
        kept += chunk;
        return 0;
    }
    // The chunk alone fills the limit, so nothing older survives: with a limit of 4, "ab" kept and
    // "cdefg" arriving leave "defg", and 2 + 5 - 4 = 3 bytes are dropped.
    if (chunk.size() >= limit) {
        const qint64 dropped = kept.size() + chunk.size() - limit;
        kept = chunk.right(limit);
        return dropped;
    }
    kept += chunk;
    if (kept.size() <= limit) return 0;
    const qint64 dropped = kept.size() - limit;
    kept.remove(0, dropped);
    return dropped;
}

// Runs still going, for stopAll() at quit (main thread only).
std::vector<ProcessRunner*>& liveRunners() {
    static std::vector<ProcessRunner*> runners;
    return runners;
}

void hookQuitOnce() {
    static bool hooked = false;
    // Without an application object the hook is not marked as placed, so the next runner tries
    // again.
    if (hooked || !QCoreApplication::instance()) return;
    hooked = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { ProcessRunner::stopAll(); });
}

void signalGroupOf(qint64 pid, int sig) {
    // To killpg, group 0 is the caller's own, so a pid that was never set must stop here.
    if (pid <= 0) return;
    // The child made itself a group leader before exec; fall back to the child
    // alone in the unlikely case the group does not exist (yet).
    if (::killpg(static_cast<pid_t>(pid), sig) != 0 && errno == ESRCH) ::kill(static_cast<pid_t>(pid), sig);
}

} // namespace

QString ProcessResult::stdoutText() const { return text::decodeUtf8Strict(standardOutput); }
QString ProcessResult::stderrText() const { return text::decodeUtf8Strict(standardError); }
QString ProcessResult::text() const {
    if (end == End::failedToStart) return failure;
    return stdoutText() + stderrText();
}

QString toolsSearchPath(const QString& toolsDir, const QString& inheritedPath) {
    // The search goes left to right: programs in the tools folder win over the system's, and
    // inherited entries come last.
    QString path = toolsDir + QStringLiteral("/bin:/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin");
    const QStringList inherited = inheritedPath.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (!inherited.isEmpty()) path += QLatin1Char(':') + inherited.join(QLatin1Char(':'));
    return path;
}

ProcessRunner::ProcessRunner(ProcessRequest request, Scheduler& scheduler, QObject* parent)
    : QObject(parent), request_(std::move(request)), scheduler_(scheduler) {
    static const int registered = qRegisterMetaType<vellor::ProcessResult>();
    (void)registered;
    hookQuitOnce();
}

ProcessRunner::~ProcessRunner() {
    if (timeoutTask_) scheduler_.cancel(timeoutTask_);
    auto& live = liveRunners();
    std::erase(live, this);
    if (process_ && process_->state() != QProcess::NotRunning) {
        // Cut off first, as waitForFinished() would otherwise deliver the exit to an object that
        // is being destroyed.
        process_->disconnect(this);
        signalGroup(SIGKILL);
        // Blocks for up to one second while the killed child goes away.
        process_->waitForFinished(1000);
    }
}

void ProcessRunner::signalGroup(int sig) const { signalGroupOf(pid_, sig); }

void ProcessRunner::start() {
    if (started_) return;
    if (const auto& token = request_.cancellation) {
        // started_ is still false here, so cancel() takes its never-started path and the run
        // finishes without a process.
        if (token->isCancelled()) {
            cancel();
            return;
        }
        // Queued, so the stop runs from the event loop and not inside the call that cancelled the
        // token.
        connect(token.get(), &Cancellation::cancelled, this, &ProcessRunner::cancel, Qt::QueuedConnection);
    }
    started_ = true;

    QString workDir = request_.workingDirectory;
    if (workDir.isEmpty()) {
        workDir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vellor-run-XXXXXX"));
        if (!workDir_->isValid()) {
            failToStart(QStringLiteral("could not create a working folder: ") + workDir_->errorString());
            return;
        }
        workDir = workDir_->path();
    }

    QProcessEnvironment env = request_.baseEnvironment ? *request_.baseEnvironment
                                                       : QProcessEnvironment::systemEnvironment();
    // insert() replaces, so the caller's entry wins over the base one, and a later duplicate over
    // an earlier one.
    for (const auto& [key, value] : request_.environment) env.insert(key, value);

    process_ = new QProcess(this);
    process_->setProgram(request_.program);
    process_->setArguments(request_.arguments);
    process_->setProcessEnvironment(env);
    process_->setWorkingDirectory(workDir);
    process_->setStandardInputFile(QProcess::nullDevice());
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    // Own process group, so a stop reaches whatever the child starts.
    process_->setChildProcessModifier([] { ::setpgid(0, 0); });

    connect(process_, &QProcess::readyReadStandardOutput, this, &ProcessRunner::readOutput);
    connect(process_, &QProcess::readyReadStandardError, this, &ProcessRunner::readError);
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // QProcess does not emit finished for a program that failed to start, so the run has to be
        // completed from here.
        if (error == QProcess::FailedToStart && !finished_) failToStart(process_->errorString());
    });
    connect(process_, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        // Drains both pipes before the end is chosen: the last bytes may still be unread, and
        // reading them can itself set stopReason_ to outputTooLarge.
        readOutput();
        readError();
        // A noted stop reason comes before the exit status, since a child that dies of our SIGTERM
        // would otherwise count as crashed.
        const ProcessResult::End end = stopReason_ ? *stopReason_
                                       : status == QProcess::CrashExit ? ProcessResult::End::crashed
                                                                       : ProcessResult::End::exited;
        complete(end, exitCode);
    });

    process_->start(QIODevice::ReadOnly);
    if (finished_ || process_->state() == QProcess::NotRunning) return;

    pid_ = process_->processId();
    // Also from this side, so a stop sent before the child ran its own
    // setpgid still reaches the group.
    if (pid_ > 0) ::setpgid(static_cast<pid_t>(pid_), static_cast<pid_t>(pid_));
    liveRunners().push_back(this);

    // A time-out of zero or less means the run has none.
    if (request_.timeout.count() > 0) {
        timeoutTask_ = scheduler_.after(
            request_.timeout, [this] {
                // The task has just fired, so its id is cleared before terminateGroup() would try
                // to cancel it.
                timeoutTask_ = 0;
                terminateGroup(ProcessResult::End::timedOut);
            },
            this);
    }
}

void ProcessRunner::cancel() {
    if (finished_) return;
    if (!started_) {
        // Never started: nothing to stop, the run simply ends cancelled.
        started_ = true;
        complete(ProcessResult::End::cancelled, -1);
        return;
    }
    terminateGroup(ProcessResult::End::cancelled);
}

void ProcessRunner::terminateGroup(ProcessResult::End reason) {
    if (finished_) return;
    // The first reason stays: a cancel() after a time-out signals the group again, but the result
    // still says timedOut.
    if (!stopReason_) stopReason_ = reason;
    if (timeoutTask_) {
        scheduler_.cancel(timeoutTask_);
        timeoutTask_ = 0;
    }
    if (pid_ <= 0) return;
    signalGroup(SIGTERM);
    // Whatever ignores SIGTERM (the child or anything it left behind) goes
    // 2 s later; the task outlives this runner on purpose.
    const qint64 pid = pid_;
    scheduler_.after(std::chrono::duration_cast<Scheduler::Duration>(killGrace),
                     [pid] { signalGroupOf(pid, SIGKILL); });
}

void ProcessRunner::readOutput() {
    if (!process_) return;
    const QByteArray chunk = process_->readAllStandardOutput();
    if (chunk.isEmpty()) return;
    const auto take = [this](const QByteArray& piece) {
        if (request_.outputInPieces) result_.standardOutputPieces.push_back(piece);
        else keep(result_.standardOutput, piece, request_.keptOutputBytes);
    };
    const qsizetype bound = request_.maxOutputBytes;
    // Landing exactly on the bound is allowed. Once it has been passed, outputSize_ stays at the
    // bound, so each later chunk comes in here too and is discarded without a signal.
    if (bound >= 0 && outputSize_ + chunk.size() > bound) {
        // Drained, not kept: the run ends here.
        if (!stopReason_) {
            // With a bound of 10, 8 bytes so far and a chunk of 5, the first 2 bytes are kept.
            take(chunk.left(bound - outputSize_));
            outputSize_ = bound;
            // When the last read happens after the exit there is no child left to stop, so only
            // the reason is noted.
            if (process_->state() == QProcess::NotRunning) stopReason_ = ProcessResult::End::outputTooLarge;
            else terminateGroup(ProcessResult::End::outputTooLarge);
        }
        return;
    }
    outputSize_ += chunk.size();
    take(chunk);
    emit standardOutputReceived(chunk);
}

void ProcessRunner::readError() {
    if (!process_) return;
    const QByteArray chunk = process_->readAllStandardError();
    if (chunk.isEmpty()) return;
    result_.standardErrorDropped += keep(result_.standardError, chunk,
                                         request_.keptErrorBytes >= 0 ? request_.keptErrorBytes : request_.keptOutputBytes);
    // Standard error is read as text: a kept end whose start was cut off
    // begins at a whole character.
    if (result_.standardErrorDropped > 0) {
        // With a limit of 2, "éb" is three bytes: one is dropped and half of the "é" is left at
        // the start. That half goes too, and the count becomes 2.
        const QByteArray whole = text::fromWholeCharacter(result_.standardError);
        result_.standardErrorDropped += result_.standardError.size() - whole.size();
        result_.standardError = whole;
    }
    emit standardErrorReceived(chunk);
}

void ProcessRunner::failToStart(const QString& reason) {
    result_.failure = QStringLiteral("Failed to run ") + request_.program + QStringLiteral(": ") + reason;
    complete(ProcessResult::End::failedToStart, -1);
}

void ProcessRunner::complete(ProcessResult::End end, int exitCode) {
    if (finished_) return;
    // Set before the signal is queued, so a cancel() or a second ending arriving in between does
    // nothing.
    finished_ = true;
    if (timeoutTask_) {
        scheduler_.cancel(timeoutTask_);
        timeoutTask_ = 0;
    }
    std::erase(liveRunners(), this);
    // Standard error is read as text: one that stopped inside a character
    // (its writer cut short) ends at its last whole one.
    result_.standardError = text::toWholeCharacter(result_.standardError);
    result_.end = end;
    result_.exitCode = end == ProcessResult::End::exited ? exitCode : -1;
    // Never from inside start() or a QProcess signal: listeners may delete us.
    QMetaObject::invokeMethod(
        this, [this] {
            // The temporary folder is gone before listeners hear of the end, so files the child
            // left there cannot be read from the callback. The call is bound to this object: a
            // runner deleted first emits nothing.
            workDir_.reset();
            emit finished(result_);
        },
        Qt::QueuedConnection);
}

QPointer<ProcessRunner> ProcessRunner::run(ProcessRequest request, std::function<void(const ProcessResult&)> done,
                                           QObject* context, Scheduler& scheduler) {
    auto* runner = new ProcessRunner(std::move(request), scheduler);
    QPointer<QObject> ctx(context);
    // A context that was never given and one that has since died both leave ctx null; only the
    // second may skip the callback.
    const bool hasContext = context != nullptr;
    connect(runner, &ProcessRunner::finished, runner,
            [runner, ctx, hasContext, done = std::move(done)](const ProcessResult& result) {
                if (done && (!hasContext || ctx)) done(result);
                runner->deleteLater();
            });
    runner->start();
    return runner;
}

void ProcessRunner::stopAll() {
    // A copy, because a child that ends during the wait takes its runner off the live list.
    const std::vector<ProcessRunner*> live = liveRunners();
    if (live.empty()) return;
    // Every group is signalled before the first wait, so the children shut down side by side.
    for (ProcessRunner* r : live) {
        if (!r->stopReason_) r->stopReason_ = ProcessResult::End::cancelled;
        r->signalGroup(SIGTERM);
    }
    QDeadlineTimer deadline(std::chrono::duration_cast<std::chrono::milliseconds>(killGrace));
    for (ProcessRunner* r : live) {
        // The deadline is shared: if the first child takes 1.5 s, the next has 0.5 s left. The
        // floor of 1 ms still gives a late one a brief check.
        if (r->process_) r->process_->waitForFinished(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    }
    // Also sent where the child itself has exited, since something it started may have ignored
    // SIGTERM.
    for (ProcessRunner* r : live) r->signalGroup(SIGKILL);
}

} // namespace vellor
