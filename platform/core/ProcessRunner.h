#pragma once
// The one way Vellor runs external programs (ffmpeg, python, pip, demucs,
// yt-dlp, zip, the analyser...). Everything runs on the main thread's event
// loop and never blocks it.
//
// What every run gets:
//   - an argument list, never a shell; standard input is /dev/null;
//   - both pipes read as data arrives (a child writing megabytes to either
//     stream never stalls), optionally streamed to the caller;
//   - the application's environment (or an injected one) plus the caller's
//     entries, e.g. {"VELLOR_ANALYZER", path} or toolsSearchPath() as PATH;
//   - a private temporary working folder, unless the caller names one, so a
//     child never starts in (and imports modules from) the app's own folder;
//   - its own process group: a time-out or cancel() sends SIGTERM to the child
//     and everything it started, then SIGKILL 2 s later. Waits go through the
//     Scheduler, so tests drive time with a ManualScheduler;
//   - a time-out (10 min unless the request says otherwise), and the
//     caller's Cancellation (ProcessRequest::cancellation) to end it sooner;
//   - at application quit, every run still going is ended the same way.
//
// Callback style (main thread):
//     ProcessRequest req{"/usr/bin/ffmpeg", {"-i", in, out}};
//     req.timeout = std::chrono::minutes(30);
//     QPointer<ProcessRunner> run = ProcessRunner::run(std::move(req),
//         [](const ProcessResult& r) { if (r.succeeded()) ... r.stdoutText() ... },
//         contextObject);           // callback skipped once context is gone
//     ...
//     if (run) run->cancel();        // the callback then gets End::cancelled
// The runner deletes itself after the callback.
//
// Owning a runner yourself (for progress or cancel):
//     auto* r = new ProcessRunner(req, scheduler, parent);
//     connect(r, &ProcessRunner::standardErrorReceived, ...);  // raw chunks
//     connect(r, &ProcessRunner::finished, ...);               // always once
//     r->start();
//
// Awaitable style (coroutines in app/services and app/import):
// app/services/ProcessAwait.h has `co_await awaitProcess(runner)` and
// `co_await runProcessAsync(request)`.
//
// The result never throws: a program that cannot be started gives
// End::failedToStart with text() == "Failed to run <program>: <reason>".
// `finished` and the callback are never emitted from inside start().
#include "platform/core/Cancellation.h"
#include "platform/core/Scheduler.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QProcess;
class QTemporaryDir;

namespace vellor {

struct ProcessRequest {
    ProcessRequest() = default;
    ProcessRequest(QString program, QStringList arguments)
        : program(std::move(program)), arguments(std::move(arguments)) {}

    QString program;              // an absolute path (no PATH search is done)
    QStringList arguments;
    // Empty: a fresh private temporary folder for this run, removed after it.
    QString workingDirectory;
    // Entries set on top of the base environment (an empty value sets "").
    std::vector<std::pair<QString, QString>> environment;
    // Base environment; default: the application's own.
    std::optional<QProcessEnvironment> baseEnvironment;
    std::chrono::milliseconds timeout = std::chrono::minutes(10);
    // Most bytes of each stream the result keeps (its end); the signals
    // still carry every chunk. Negative: everything.
    qsizetype keptOutputBytes = -1;
    // Most bytes of standard error the result keeps (its end); negative:
    // as keptOutputBytes says.
    qsizetype keptErrorBytes = -1;
    // Standard output past this many bytes ends the run as End::outputTooLarge
    // (what the child says can no longer be read whole); the result keeps
    // the first this many bytes. Negative: no bound.
    qsizetype maxOutputBytes = -1;
    // The caller's way to end the run (Cancellation::cancel() acts as
    // ProcessRunner::cancel(), also before the run started); none: only
    // the runner's own cancel() and the time-out end it early.
    std::shared_ptr<Cancellation> cancellation;
    // Standard output handed over in the pieces it came in
    // (standardOutputPieces; standardOutput stays empty): joining megabytes
    // touches as much fresh memory again, which the caller can do off the
    // main thread.
    bool outputInPieces = false;
};

struct ProcessResult {
    enum class End { exited, crashed, timedOut, cancelled, failedToStart, outputTooLarge };
    End end = End::exited;
    int exitCode = 0;          // meaningful for End::exited
    QByteArray standardOutput; // everything the child wrote, in order
    std::vector<QByteArray> standardOutputPieces; // the same, in pieces (outputInPieces)
    QByteArray standardError;
    // Bytes of standard error not kept (its start, see keptErrorBytes);
    // what is kept then begins at a whole UTF-8 character. It ends at one
    // too: a character the child left unfinished is not kept.
    qint64 standardErrorDropped = 0;
    QString failure;           // End::failedToStart: "Failed to run <program>: <reason>"

    bool succeeded() const { return end == End::exited && exitCode == 0; }
    // Each stream decoded strictly (invalid UTF-8 gives "").
    QString stdoutText() const;
    QString stderrText() const;
    // Standard output immediately followed by standard error, or `failure`
    // when the program could not be started.
    QString text() const;
};

// PATH for children that use the tools folder:
// "<tools>/bin:/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin",
// then ":" and the inherited PATH's entries. Empty entries (which would mean
// the working folder) are dropped, so an empty or missing inherited PATH adds
// nothing.
QString toolsSearchPath(const QString& toolsDir, const QString& inheritedPath);

class ProcessRunner final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds killGrace{2};

    explicit ProcessRunner(ProcessRequest request, Scheduler& scheduler = realScheduler(),
                           QObject* parent = nullptr);
    // A run still going is killed (its whole group) without waiting.
    ~ProcessRunner() override;

    // Starts once; later calls do nothing.
    void start();
    // Ends the run (SIGTERM to the group, SIGKILL 2 s later); the result's
    // end is End::cancelled. Does nothing once finished.
    void cancel();

    bool isStarted() const { return started_; }
    bool isFinished() const { return finished_; }
    const ProcessResult& result() const { return result_; }
    const ProcessRequest& request() const { return request_; }
    qint64 processId() const { return pid_; }

    // Creates, starts and returns a runner that calls done(result) once (unless
    // context was given and is gone), then deletes itself.
    static QPointer<ProcessRunner> run(ProcessRequest request,
                                       std::function<void(const ProcessResult&)> done,
                                       QObject* context = nullptr,
                                       Scheduler& scheduler = realScheduler());

    // Ends every run still going (SIGTERM, then SIGKILL after the grace
    // period, waiting at most that long). Called when the application quits.
    static void stopAll();

signals:
    void standardOutputReceived(const QByteArray& chunk);
    void standardErrorReceived(const QByteArray& chunk);
    void finished(const vellor::ProcessResult& result);

private:
    void terminateGroup(ProcessResult::End reason);
    void readOutput();
    void readError();
    void complete(ProcessResult::End end, int exitCode);
    void failToStart(const QString& reason);
    void signalGroup(int sig) const;

    ProcessRequest request_;
    Scheduler& scheduler_;
    QProcess* process_ = nullptr;
    std::unique_ptr<QTemporaryDir> workDir_;
    ProcessResult result_;
    qint64 pid_ = 0;
    bool started_ = false;
    bool finished_ = false;
    std::optional<ProcessResult::End> stopReason_;
    // Bytes of standard output so far (for maxOutputBytes).
    qsizetype outputSize_ = 0;
    Scheduler::TaskId timeoutTask_ = 0;
};

} // namespace vellor

Q_DECLARE_METATYPE(vellor::ProcessResult)
