// ImportViewModel::downloadFromURL: a web page's audio becomes the full mix,
// downloaded by yt-dlp here or, when that is missing or fails, by the
// analysis server's download job.
#include "app/import/ImportViewModel.h"
#include "app/import/PageDownload.h"
#include "app/services/AnalysisRun.h"
#include "app/services/HttpClient.h"
#include "app/services/ServerJob.h"
#include "app/services/Worker.h"
#include "platform/core/FileTree.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"

#include <QDir>
#include <QFile>

namespace vellor {

namespace {

constexpr const char* kTag = "Import";
constexpr auto kSubmitTimeout = std::chrono::seconds(30);
constexpr auto kRequestTimeout = std::chrono::seconds(30);
// 2 GiB. The cast comes before the shift because 2 << 30 does not fit in a 32-bit int.
constexpr qint64 kMaxArchiveBytes = qint64(2) << 30;

} // namespace

// Signals real changes only, so clearing an already empty error at the start of a download emits
// nothing.
void ImportViewModel::setDownloadError(const QString& value) {
    if (downloadError_ == value) return;
    downloadError_ = value;
    emit downloadErrorChanged();
}

void ImportViewModel::downloadFromURL() {
    const QString address = urlText_.trimmed();
    if (address.isEmpty()) return;
    // Checked here as well as in importFromURL: a refusal there would count as a failed local
    // download and send the address on to the server.
    if (!pagedownload::isDownloadableAddress(address)) {
        const QString refused =
            AudioImportService::ImportError::downloadFailed(QString::fromLatin1(pagedownload::kOnlyWebAddresses))
                .description();
        if (importService) importService->setState(AudioImportService::ImportState::error(refused));
        setDownloadError(refused);
        return;
    }
    // Every download has a folder of its own, so no download can take
    // another's files for its result.
    const Result<QString> folder = createWorkFolder(paths::tempDir(), QStringLiteral("download-"));
    // Fails before the text field is cleared, so the user's address is still there for another
    // try.
    if (!folder) {
        log(kTag, QStringLiteral("❌ Download failed: ") + oneLine(folder.error()));
        setDownloadError(QStringLiteral("Download failed: ") + folder.error());
        return;
    }
    // Recorded before the coroutine starts, since runUrlImport already runs up to its first
    // suspension inside the call below.
    downloadFolders_.push_back(*folder);
    ++downloadsRunning_;
    setDownloadError(QString());
    setUrlText(QString());
    runUrlImport(address, *folder);
}

// Tries yt-dlp first and the server second. downloadEnded is emitted once on each path, after
// loading or failure is finished, so a new early return must emit it too.
QCoro::Task<> ImportViewModel::runUrlImport(QString address, QString folder) {
    auto keep = weak_from_this().lock();
    // A copy of its own, so the service survives the awaits even if the member is replaced
    // meanwhile.
    const std::shared_ptr<AudioImportService> service = importService;
    QString localFailure;
    // Without yt-dlp this block is skipped and localFailure stays empty, which downloadViaServer
    // reads as "not installed".
    if (service && service->ytdlpAvailable()) {
        const AudioImportService::Conversion local = co_await service->importFromURLAsync(address, folder);
        if (local) {
            co_await loadFullMix(*local);
            emit downloadEnded();
            co_return;
        }
        // A cancelled download ends here; falling through would start the same download again on
        // the server.
        if (local.error().kind == AudioImportService::ImportError::Kind::cancelled) {
            emit downloadEnded();
            co_return;
        }
        log(kTag, QStringLiteral("Local download failed: ") + local.error().describe() + QStringLiteral(" — trying cloud"));
        // Keeps the last line: "No audio file found.\nERROR: gone\n" gives "ERROR: gone". The
        // first trim matters, as the final line break would otherwise make the last section empty.
        localFailure = local.error().detail.trimmed().section(QLatin1Char('\n'), -1).trimmed();
    }
    co_await downloadViaServer(address, folder, localFailure);
    emit downloadEnded();
}

// The shared end of a failed server download: besides showing the text it clears the analyzing
// flag, so failures have to pass through here.
void ImportViewModel::endServerDownload(const QString& text) {
    setStatusMessage(text);
    setDownloadError(text);
    setIsAnalyzing(false);
}

// The first text goes to the log and the second to the user. They differ when unpacking fails,
// where the user gets a simpler reason.
void ImportViewModel::failServerDownload(const QString& plain, const QString& description) {
    log(kTag, QStringLiteral("Cloud download failed: ") + oneLine(plain));
    endServerDownload(QStringLiteral("Download failed: ") + description);
}

// Submits the address, polls the job, fetches its archive, unpacks it and loads the first file
// found. Each step needs the one before, and a failure returns at once through endServerDownload
// or failServerDownload.
QCoro::Task<> ImportViewModel::downloadViaServer(QString address, QString folder, QString localFailure) {
    // A base set in the services takes precedence over the general one.
    const QString base = services_.serverBase.isEmpty() ? analysisServerBase() : services_.serverBase;
    const QString invalidUrl = QStringLiteral("Invalid server URL");
    if (base.trimmed().isEmpty()) {
        // No server to try: the download itself failed, with its own reason.
        const QString reason = localFailure.isEmpty() ? QStringLiteral("yt-dlp is not installed and no download server is set")
                                                      : oneLine(localFailure.left(200));
        log(kTag, QStringLiteral("❌ Download failed: ") + reason);
        endServerDownload(QStringLiteral("Download failed: ") + reason);
        co_return;
    }
    // From here on every return has to clear this flag again: failures do it in endServerDownload,
    // success on the last line.
    setIsAnalyzing(true);
    setStatusMessage(QStringLiteral("Downloading via cloud..."));

    const std::optional<QUrl> submit = pagedownload::submitUrl(base, address);
    if (!submit) {
        failServerDownload(invalidUrl, invalidUrl);
        co_return;
    }
    http::Request request;
    request.verb = "POST";
    request.url = *submit;
    request.timeout = kSubmitTimeout;
    const http::Reply submitted = co_await http::send(std::move(request));
    if (submitted.transportError) {
        failServerDownload(*submitted.transportError, *submitted.transportError);
        co_return;
    }
    const std::optional<QString> jobId = serverjob::jobIdOf(submitted.body);
    if (!jobId) {
        endServerDownload(QStringLiteral("Cloud download failed"));
        co_return;
    }
    // The id goes into request paths: only plain ids are taken.
    const auto statusUrl = serverjob::jobUrl(base, QStringLiteral("/status/"), *jobId);
    // Both addresses are built before polling, so an unusable id fails now and not after minutes
    // of waiting.
    const auto downloadUrl = serverjob::jobUrl(base, QStringLiteral("/download/"), *jobId);
    if (!statusUrl || !downloadUrl) {
        failServerDownload(invalidUrl, invalidUrl);
        co_return;
    }

    // pollJob succeeds whenever the callback says stop, for a failed job as well as a complete
    // one; this flag tells them apart. The callback may refer to it because this coroutine's frame
    // outlives the awaited poll.
    bool jobFailed = false;
    serverjob::PollOptions poll;
    poll.interval = Scheduler::seconds(2);
    // With 2 seconds between polls, this allows about 150 of them.
    poll.limit = Scheduler::seconds(300);
    poll.requestTimeout = kRequestTimeout;
    poll.scheduler = services_.scheduler;
    const std::function<serverjob::PollNext(const serverjob::PollCycle&)> onStatus =
        [this, &jobFailed](const serverjob::PollCycle& c) {
            setStatusMessage(lenient::text(c.reply, "message", QStringLiteral("Downloading...")));
            if (c.status == QLatin1String("complete")) return serverjob::PollNext::stop;
            if (c.status == QLatin1String("failed")) {
                jobFailed = true;
                return serverjob::PollNext::stop;
            }
            // Any status other than "complete" or "failed", including one not known here, means
            // keep waiting.
            return serverjob::PollNext::again;
        };
    const Result<void, serverjob::PollFailure> polled = co_await serverjob::pollJob(*statusUrl, poll, onStatus);
    // The polling itself broke down or ran out of time, as opposed to a job that the server
    // reported as failed.
    if (!polled) {
        if (polled.error().kind == serverjob::PollFailure::Kind::timedOut) {
            const QString timedOut = QStringLiteral("Cloud download timed out");
            failServerDownload(timedOut, timedOut);
        } else {
            failServerDownload(polled.error().text, polled.error().text);
        }
        co_return;
    }
    if (jobFailed) {
        endServerDownload(QStringLiteral("Download failed"));
        co_return;
    }

    const QString archive = folder + QStringLiteral("/cloud-download.zip");
    const QString unpacked = folder + QStringLiteral("/cloud");
    auto prepare = [archive, unpacked] {
        // Old leftovers go first: QDir::mkdir returns false for a folder that already exists,
        // which would be reported as a failure below.
        QFile::remove(archive);
        QDir(unpacked).removeRecursively();
        return QDir().mkdir(unpacked);
    };
    const bool prepared = co_await onWorker(prepare);
    if (!prepared) {
        const QString why = QStringLiteral("Could not create folder ") + unpacked;
        failServerDownload(why, why);
        co_return;
    }
    const Result<qint64, QString> downloaded =
        co_await http::downloadToFile(*downloadUrl, archive, kRequestTimeout, kMaxArchiveBytes);
    if (!downloaded) {
        // A broken transfer can leave part of the archive on disk.
        auto removeArchive = [archive] { QFile::remove(archive); };
        co_await onWorker(removeArchive);
        failServerDownload(downloaded.error(), downloaded.error());
        co_return;
    }
    const Result<std::vector<StemSource>, QString> found = co_await serverjob::unpackWavStems(archive, unpacked);
    // The archive is no longer needed whichever way unpacking went, so it is deleted before the
    // result is checked. The unpacked files stay for loadFullMix.
    auto removeArchive = [archive] { QFile::remove(archive); };
    co_await onWorker(removeArchive);
    if (!found) {
        // A damaged or refused archive counts as one without audio; the log
        // keeps the reason.
        failServerDownload(found.error(), QStringLiteral("No audio file found"));
        co_return;
    }
    // Only the first file is used. front() needs at least one entry, so a successful
    // unpackWavStems must never return an empty list.
    co_await loadFullMix(found->front().path);
    // Cleared only after loading has finished, so the analyzing state covers the whole server
    // download.
    setIsAnalyzing(false);
}

} // namespace vellor
