// AudioImportService's page download: yt-dlp in the download's folder, its
// progress in `state`, the result named after the page's title, a result
// that is not WAV converted, and cancel().
#include "app/import/AudioImportService.h"
#include "app/import/PageDownload.h"
#include "app/services/ProcessAwait.h"
#include "app/services/Worker.h"
#include "platform/core/Log.h"
#include "platform/core/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace vellor {

namespace {

constexpr const char* kTag = "Import";
constexpr int kFailureTail = 500;

using ImportState = AudioImportService::ImportState;
using ImportError = AudioImportService::ImportError;

// What yt-dlp left behind.
struct Leftovers {
    // Both parts are filled in one trip to the worker, so the title and the files are from the
    // same look at the folder.
    pagedownload::Leftovers files;
    std::optional<QString> title;
};

} // namespace

// cancel() sets the state to idle, and a cancelled download may still be winding down. Its late
// reports are dropped here so they can't overwrite idle or a newer download's state.
void AudioImportService::setDownloadState(const DownloadJob& job, ImportState state) {
    if (!job.cancelled) setState(std::move(state));
}

// Searches from the newest download back and skips those that are over or have no child running.
// The pointer is borrowed: runDownload owns the runner and destroys it as soon as the process has
// ended.
ProcessRunner* AudioImportService::process() const {
    for (auto it = downloads_.rbegin(); it != downloads_.rend(); ++it)
        if (const auto job = it->lock(); job && job->process) return job->process;
    return nullptr;
}

void AudioImportService::cancel() {
    for (const auto& weak : downloads_) {
        const auto job = weak.lock();
        if (!job) continue;
        // Set before the process is told to stop, so a report that this sets off is already muted
        // by setDownloadState.
        job->cancelled = true;
        if (job->process) job->process->cancel();
        job->process = nullptr;
    }
    // The list holds weak pointers only. Each runDownload keeps its own job alive, sees the flag
    // when it resumes and then calls its completion with the cancelled error.
    downloads_.clear();
    setState(ImportState::idle());
}

void AudioImportService::importFromURL(const QString& address, const QString& outputDir,
                                       std::function<void(Conversion)> completion) {
    if (!pagedownload::isDownloadableAddress(address)) {
        const ImportError refused = ImportError::downloadFailed(QString::fromLatin1(pagedownload::kOnlyWebAddresses));
        postState(ImportState::error(refused.description()));
        completion(fail(refused));
        return;
    }
    const std::optional<QString> ytdlp = findTool(QStringLiteral("yt-dlp"));
    if (!ytdlp) {
        postState(ImportState::error(QStringLiteral("yt-dlp not found. Click 'Install Tools' to set up.")));
        completion(fail(ImportError::toolNotFound(QStringLiteral("yt-dlp"))));
        return;
    }
    const std::optional<QString> ffmpeg = findTool(QStringLiteral("ffmpeg"));
    if (!ffmpeg) {
        postState(ImportState::error(ffmpegMissingText()));
        completion(fail(ImportError::toolNotFound(QStringLiteral("ffmpeg"))));
        return;
    }
    setState(ImportState::downloading(0, QStringLiteral("Fetching audio from URL...")));
    // Ended downloads leave expired entries behind; clearing them at each start keeps the list
    // from growing.
    std::erase_if(downloads_, [](const std::weak_ptr<DownloadJob>& job) { return job.expired(); });
    auto job = std::make_shared<DownloadJob>();
    downloads_.push_back(job);
    // The strong pointer keeps the service alive for the whole download. It is null if no
    // shared_ptr owns the service, and then the QPointer tells the coroutine that the service is
    // gone.
    runDownload(weak_from_this().lock(), QPointer<AudioImportService>(this), std::move(job), *ytdlp, *ffmpeg, address,
                outputDir, std::move(completion));
}

// Takes its arguments by value, because the coroutine outlives the call that started it. Each way
// out either calls completion or hands it to startConversion, so a new early return must do the
// same or the caller waits forever.
QCoro::Task<> AudioImportService::runDownload(std::shared_ptr<AudioImportService> keep,
                                              QPointer<AudioImportService> self, std::shared_ptr<DownloadJob> job,
                                              QString ytdlp, QString ffmpeg, QString address, QString outputDir,
                                              std::function<void(Conversion)> completion) {
    (void)keep; // held until the download ends
    // Both are fetched before the first co_await, while the service certainly exists; later uses
    // of self need a null check.
    const Config config = self->config_;
    Scheduler& scheduler = self->scheduler();
    const auto publish = [&self, &job](ImportState state) {
        if (self) self->setDownloadState(*job, std::move(state));
    };
    const auto failWith = [&](const QString& detail) {
        log(kTag, QStringLiteral("❌ Download failed: ") + oneLine(detail));
        publish(ImportState::error(ImportError::downloadFailed(detail).description()));
        completion(fail(ImportError::downloadFailed(detail)));
    };

    auto makeFolder = [outputDir] { QDir().mkpath(outputDir); };
    co_await onWorker(makeFolder);
    // cancel() can run during any co_await, so the flag is read again after each one before the
    // next step begins.
    if (job->cancelled) {
        completion(fail(ImportError::cancelled()));
        co_return;
    }

    ProcessRequest request(ytdlp, pagedownload::ytdlpArguments(address, outputDir, ffmpeg));
    request.workingDirectory = outputDir;
    request.timeout = config.downloadTimeout;
    request.keptOutputBytes = 0; // `output` keeps what a failure message shows
    // Declared before the runner and so destroyed after it: the signal handlers below hold
    // references to these two and to publish.
    pagedownload::OutputTail output;
    pagedownload::ProgressReader progress;
    auto runner = std::make_unique<ProcessRunner>(std::move(request), scheduler);
    QObject::connect(runner.get(), &ProcessRunner::standardOutputReceived, runner.get(),
                     [&output, &progress, &publish](const QByteArray& chunk) {
                         output.append(chunk);
                         // One chunk may complete several lines, or none; each percentage found is
                         // published in order.
                         for (const double percent : progress.feed(chunk))
                             publish(ImportState::downloading(pagedownload::progressFraction(percent),
                                                              pagedownload::progressStatus(percent)));
                     });
    QObject::connect(runner.get(), &ProcessRunner::standardErrorReceived, runner.get(),
                     [&output](const QByteArray& chunk) { output.append(chunk); });
    // From here until the process ends, cancel() and process() can reach the child.
    job->process = runner.get();
    const ProcessResult r = co_await awaitProcess(*runner);
    // Cleared before the runner is destroyed, so process() can't hand out a dangling pointer.
    job->process = nullptr;
    runner.reset();

    // The flag also covers a child that ended by itself just as cancel() was called; its result is
    // not used.
    if (job->cancelled || r.end == ProcessResult::End::cancelled) {
        completion(fail(ImportError::cancelled()));
        co_return;
    }
    if (r.end == ProcessResult::End::failedToStart) {
        // Swaps the tool's full path for its plain name: "Failed to run /opt/bin/yt-dlp: reason"
        // becomes "Failed to run yt-dlp: reason". A text with another beginning is kept whole
        // after the new prefix.
        const QString prefix = QStringLiteral("Failed to run ") + ytdlp + QStringLiteral(": ");
        const QString reason = r.failure.startsWith(prefix) ? r.failure.mid(prefix.size()) : r.failure;
        const QString message = QStringLiteral("Failed to run yt-dlp: ") + reason;
        publish(ImportState::error(message));
        completion(fail(ImportError{ImportError::Kind::launchFailed, message}));
        co_return;
    }
    // Returns before the folder is searched, so files from a run that was cut off are not taken as
    // its result.
    if (r.end == ProcessResult::End::timedOut) {
        failWith(QStringLiteral("yt-dlp did not finish in time"));
        co_return;
    }

    // yt-dlp's exit status says little (a warning can fail it after the
    // audio was saved): what it left in the folder decides.
    auto look = [outputDir] {
        return Leftovers{pagedownload::findLeftovers(outputDir),
                         pagedownload::titleFromInfoFile(outputDir + QLatin1Char('/') +
                                                         QLatin1String(pagedownload::kTempBaseName) +
                                                         QStringLiteral(".info.json"))};
    };
    const Leftovers left = co_await onWorker(look);
    if (job->cancelled) {
        completion(fail(ImportError::cancelled()));
        co_return;
    }

    // A WAV file wins even when a file to convert is there too.
    if (left.files.wav) {
        const QString name = pagedownload::resultFileName(left.title);
        const QString source = *left.files.wav;
        const QString target = QDir(outputDir).absoluteFilePath(name);
        auto rename = [source, target] {
            // A page titled "yt_download_temp" makes source and target the same file. Without this
            // check the remove below would delete the download itself.
            if (QFileInfo(source).absoluteFilePath() == QFileInfo(target).absoluteFilePath()) return true;
            // QFile::rename does not overwrite, so an earlier file of the same name has to go
            // first.
            QFile::remove(target);
            return QFile::rename(source, target);
        };
        const bool renamed = co_await onWorker(rename);
        if (job->cancelled) {
            completion(fail(ImportError::cancelled()));
            co_return;
        }
        if (!renamed) {
            failWith(QStringLiteral("Could not save the download as ") + name);
            co_return;
        }
        log(kTag, QStringLiteral("✅ Downloaded: ") + name);
        publish(ImportState::complete(target));
        completion(target);
        co_return;
    }

    if (left.files.toConvert) {
        publish(ImportState::converting(QStringLiteral("Converting downloaded audio to WAV...")));
        // publish copes with a missing service, but the conversion is a call on it.
        if (!self) {
            completion(fail(ImportError::noService()));
            co_return;
        }
        const QString entry = *left.files.toConvert;
        // A base name without ".wav", unlike resultFileName.
        const QString title = pagedownload::cleanTitle(left.title.value_or(QString::fromLatin1(pagedownload::kFallbackTitle)));
        auto converted = [entry, completion](Conversion result) {
            // The downloaded original is deleted whether the conversion worked or not, before the
            // caller hears of it.
            QFile::remove(entry);
            completion(std::move(result));
        };
        self->startConversion(entry, outputDir, title, std::move(converted), job);
        co_return;
    }

    // The last characters are kept because the end of the output is the part nearest the failure.
    // runUrlImport later takes the last line of this detail as its reason.
    const QString tail = text::lastCharacters(output.text(), kFailureTail);
    const QString message = QStringLiteral("Download failed. No audio file found.\n") + tail;
    log(kTag, QStringLiteral("❌ ") + oneLine(message));
    publish(ImportState::error(message));
    completion(fail(ImportError::downloadFailed(QStringLiteral("No audio file found.\n") + tail)));
}

} // namespace vellor
