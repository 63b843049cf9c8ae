/*
 * Has a server split an audio file into stems and installs the resulting WAV files in a folder.
 * separateViaServer goes through submission, polling, download, unpacking and installation in
 * turn, and the polling callback shares its progress and failure message with it through local
 * variables. Until the work folder exists a failure returns at once; afterwards it is stored in
 * `outcome`, so that control still reaches the removal at the end. File work such as installing
 * and removing runs on a worker, while onStatus is called from the coroutine.
 */
#include "app/services/ServerSeparationJob.h"

#include "platform/core/Paths.h"

#include "app/services/AnalysisRun.h"
#include "app/services/HttpClient.h"
#include "app/services/ServerJob.h"
#include "app/services/StemInstall.h"
#include "app/services/Worker.h"
#include "platform/core/FileTree.h"
#include "platform/core/Log.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace vellor {

namespace {

constexpr auto kTag = "CloudSep";
constexpr double kAssumedSeconds = 90;
// The shown fraction stops here even when the server reports more, so the text does not claim
// completion while the download and installation are still to come.
constexpr double kCap = 0.85;
// This comes to 0.3 / 90 a second, or one percent every 3 seconds.
constexpr double kCreep = 0.3;       // per kAssumedSeconds without new server progress
constexpr double kTrusted = 0.01;    // server progress above this is believed
constexpr qint64 kMaxArchiveBytes = qint64(4) << 30;

CloudSepError error(CloudSepError::Kind kind, QString message = {}) { return CloudSepError{kind, std::move(message)}; }

} // namespace

// Kinds with a fixed text drop `message`, so details worth showing need separationFailed or other.
QString CloudSepError::description() const {
    switch (kind) {
    case Kind::separationFailed: return QStringLiteral("Cloud separation failed: ") + message;
    case Kind::invalidURL: return QStringLiteral("Invalid server URL");
    case Kind::uploadFailed: return QStringLiteral("Failed to upload to cloud");
    case Kind::timeout: return QStringLiteral("Cloud separation timed out");
    case Kind::other: return message;
    }
    return message;
}

ServerSeparationOptions ServerSeparationOptions::defaults() {
    ServerSeparationOptions o;
    o.serverBase = analysisServerBase();
    o.tempDir = paths::tempDir(); // swept at start-up when a run is killed
    return o;
}

// With an empty message, a fraction of 0.5 and 30.7 s elapsed, trunc(59.3) gives "Cloud:
// Separating stems... 50% (~59s)". Past 90 s the remaining time stays at 0.
QString cloudProgressText(const QString& message, double shownFraction, double elapsed) {
    // A hair added before cutting the fraction, so 0.85 reads 85 and not 84.
    const long long percent = static_cast<long long>(std::floor(shownFraction * 100 + 1e-9));
    const long long remaining = std::max<long long>(0, static_cast<long long>(std::trunc(kAssumedSeconds - elapsed)));
    return QStringLiteral("Cloud: %1... %2% (~%3s)")
        .arg(message.isEmpty() ? QStringLiteral("Separating stems") : message)
        .arg(percent)
        .arg(remaining);
}

QCoro::Task<Result<QStringList, CloudSepError>> separateViaServer(QString inputFile, QString stemsDir, int stems,
                                                                  std::function<void(const QString&)> onStatus,
                                                                  ServerSeparationOptions options) {
    using Kind = CloudSepError::Kind;
    const auto status = [&](const QString& text) {
        if (onStatus) onStatus(text);
    };

    const auto submitUrl = serverjob::serverUrl(options.serverBase + QStringLiteral("/separate?stems=%1").arg(stems));
    if (!submitUrl) co_return fail(error(Kind::invalidURL));

    status(QStringLiteral("Uploading to cloud..."));
    const Result<http::Reply, QString> submitted = co_await http::uploadFile(*submitUrl, inputFile, options.uploadTimeout);
    if (!submitted) co_return fail(error(Kind::other, submitted.error()));
    if (submitted->transportError) co_return fail(error(Kind::other, *submitted->transportError));
    // The submission's HTTP status is not tested: a reply counts as accepted when its body holds a
    // "job_id" text, and a refusal without one ends as uploadFailed.
    const std::optional<QString> jobId = serverjob::jobIdOf(submitted->body);
    if (!jobId) co_return fail(error(Kind::uploadFailed));
    log(kTag, QStringLiteral("Job submitted: ") + oneLine(*jobId));

    // The id goes into request paths and the archive's name.
    const auto statusUrl = serverjob::jobUrl(options.serverBase, QStringLiteral("/status/"), *jobId);
    const auto downloadUrl = serverjob::jobUrl(options.serverBase, QStringLiteral("/download/"), *jobId);
    // Both addresses are settled before polling, so an unusable id fails now and not after the
    // server has finished the work.
    if (!statusUrl || !downloadUrl) co_return fail(error(Kind::invalidURL));

    // This is the highest progress reported so far, and the time below is when it last rose.
    // Together they are the point from which the shown value creeps on.
    double lastServerProgress = 0;
    double lastProgressTime = 0;
    std::optional<QString> failedMessage;
    serverjob::PollOptions poll;
    poll.interval = Scheduler::seconds(1.5);
    poll.limit = Scheduler::seconds(600);
    poll.requestTimeout = options.requestTimeout;
    poll.scheduler = options.scheduler;
    const auto onCycle = [&](const serverjob::PollCycle& c) {
        const double p = lenient::number(c.reply, "progress", 0);
        const QString m = lenient::text(c.reply, "message", QString());
        // A repeated or lower value does not restart the creep; only a real rise does.
        if (p > lastServerProgress) {
            lastServerProgress = p;
            lastProgressTime = c.now;
        }
        // If the server reports 0.4 at 20 s and still 0.4 at 50 s, the result is 0.4 + 0.3 * 30 /
        // 90 = 0.5. While p is 0.01 or less, time alone counts: 45 s elapsed gives 45 / 90 = 0.5,
        // and from 76.5 s on the cap holds.
        const double shown =
            p > kTrusted
                ? std::min(kCap, std::max(p, lastServerProgress + kCreep * (c.now - lastProgressTime) / kAssumedSeconds))
                : std::min(kCap, c.elapsed / kAssumedSeconds);
        status(cloudProgressText(m, shown, c.elapsed));
        if (c.status == QLatin1String("complete")) return serverjob::PollNext::stop;
        if (c.status == QLatin1String("failed")) {
            // The message is copied because the reply ends with this cycle. Having a value at all
            // is what marks the failure, so an empty message still counts as one.
            failedMessage = m;
            return serverjob::PollNext::stop;
        }
        return serverjob::PollNext::again;
    };
    // onCycle refers to local variables of this function. They stay valid because this frame is
    // suspended at the co_await until pollJob has ended.
    const std::function<serverjob::PollNext(const serverjob::PollCycle&)> handler = onCycle;
    const Result<void, serverjob::PollFailure> polled = co_await serverjob::pollJob(*statusUrl, poll, handler);
    if (!polled) {
        if (polled.error().kind == serverjob::PollFailure::Kind::timedOut) co_return fail(error(Kind::timeout));
        co_return fail(error(Kind::other, polled.error().text));
    }
    if (failedMessage) co_return fail(error(Kind::separationFailed, *failedMessage));

    status(QStringLiteral("Downloading stems..."));
    const QString tempDir = options.tempDir;
    // The closures given to the worker in this function capture copies, so the worker thread does
    // not reach into this coroutine's variables.
    auto makeFolder = [tempDir] { return createWorkFolder(tempDir, QStringLiteral("vellor-cloudsep-")); };
    const Result<QString> work = co_await onWorker(makeFolder);
    if (!work) co_return fail(error(Kind::other, work.error()));
    const QString workFolder = *work;

    // Every way out from here removes the work folder.
    Result<QStringList, CloudSepError> outcome = fail(error(Kind::other));
    // The archive lies beside the "unpacked" folder and not in it, so the folder searched for
    // stems holds nothing but the archive's contents.
    const QString archive = workFolder + QStringLiteral("/stems-") + *jobId + QStringLiteral(".zip");
    const QString unpacked = workFolder + QStringLiteral("/unpacked");
    // The cap here is on the archive as downloaded; unpackWavStems applies its own limits to what
    // comes out of it.
    const Result<qint64, QString> downloaded =
        co_await http::downloadToFile(*downloadUrl, archive, options.requestTimeout, kMaxArchiveBytes);
    if (!downloaded) {
        outcome = fail(error(Kind::other, downloaded.error()));
    } else if (!QDir().mkdir(unpacked)) {
        // mkdir also fails when the folder is already there, so unpacking does not start among
        // older files.
        outcome = fail(error(Kind::other, QStringLiteral("Could not create folder %1").arg(unpacked)));
    } else {
        const Result<std::vector<StemSource>, QString> found =
            co_await serverjob::unpackWavStems(archive, unpacked);
        if (!found) {
            // The detailed reason goes to the log, and the caller gets a fixed text.
            log(kTag, QStringLiteral("⚠️ No stems in archive: ") + oneLine(found.error()));
            outcome = fail(error(Kind::separationFailed, QStringLiteral("no stems in archive")));
        } else {
            const std::vector<StemSource> sources = *found;
            auto install = [sources, stemsDir] { return installStems(sources, stemsDir); };
            // The sources lie inside the work folder, so the installation has to finish before the
            // removal below.
            const Result<QStringList> installed = co_await onWorker(install);
            if (!installed) {
                outcome = fail(error(Kind::other, installed.error()));
            } else {
                log(kTag, QStringLiteral("✅ Downloaded %1 stems").arg(installed->size()));
                outcome = *installed;
            }
        }
    }
    auto removeWork = [workFolder] { QDir(workFolder).removeRecursively(); };
    // The result of the removal is not looked at: a folder that cannot be deleted does not turn
    // installed stems into a failure.
    co_await onWorker(removeWork);
    co_return outcome;
}

} // namespace vellor
