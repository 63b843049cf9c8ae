/*
 * Locates the external audio tools, runs FFmpeg to turn a file into WAV, and measures the length
 * of audio files. A conversion passes from importAudioFile through startConversion, which picks
 * the tool and the output name at once, to the coroutine runConversion, which does its blocking
 * file work on a worker and awaits the child process. Its steps report twice: to the shared state,
 * then to the caller's completion. A DownloadJob, when there is one, sends states through
 * setDownloadState and adds a cancelled flag that is checked after waits. The awaitable variants
 * wrap the callback ones.
 */
#include "app/import/AudioImportService.h"

#include "app/services/ProcessAwait.h"
#include "app/services/ScriptLocator.h"
#include "app/services/Worker.h"
#include "platform/audio/AudioFile.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/SafeFile.h"
#include "platform/core/Text.h"

#include <QDir>
#include <QFile>

#include <unistd.h>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace vellor {
namespace {

constexpr const char* kTag = "Import";
constexpr auto kResumeDelay = std::chrono::milliseconds(50);

// isFile() keeps out directories, whose execute bit would otherwise make them pass.
bool isExecutableFile(const QString& path) {
    const QFileInfo info(path); // follows symbolic links
    return info.isFile() && info.isExecutable();
}

// What is left of "Failed to run <program>: <reason>" after the program.
QString startFailureReason(const ProcessResult& r, const QString& program) {
    // With program "/usr/bin/ffmpeg", the failure "Failed to run /usr/bin/ffmpeg: Permission
    // denied" gives "Permission denied", so the caller can name the tool without its path. A text
    // without that prefix comes back whole.
    const QString prefix = QStringLiteral("Failed to run ") + program + QStringLiteral(": ");
    return r.failure.startsWith(prefix) ? r.failure.mid(prefix.size()) : r.failure;
}

// Awaits a callback-style job of the service (start(done) calls done once)
// and resumes 0.05 s after its result.
class DelayedResult {
public:
    using Start = std::function<void(std::function<void(AudioImportService::Conversion)>)>;
    // The scheduler is held by reference and must outlive the wait.
    DelayedResult(Scheduler& scheduler, Start start) : scheduler_(scheduler), start_(std::move(start)) {}

    // Never ready early: the job starts only when it is awaited.
    bool await_ready() const noexcept { return false; }
    // The callback may keep `this`, because the awaiter lives in the suspended coroutine's frame.
    // The result is stored before the resume is scheduled, so await_resume always finds a value.
    // Resuming through the scheduler also covers a job that calls done inside start_, as a
    // conversion without FFmpeg does.
    void await_suspend(std::coroutine_handle<> handle) {
        Scheduler* scheduler = &scheduler_;
        start_([this, handle, scheduler](AudioImportService::Conversion result) {
            result_.emplace(std::move(result));
            scheduler->after(kResumeDelay, [handle] { handle.resume(); });
        });
    }
    // Moves the result out, so one awaiter serves one co_await.
    AudioImportService::Conversion await_resume() { return std::move(*result_); }

private:
    Scheduler& scheduler_;
    Start start_;
    std::optional<AudioImportService::Conversion> result_;
};

} // namespace

// The detail of launchFailed is returned bare because runConversion already built it as a full
// message. The return after the switch serves a kind outside the enumerators.
QString AudioImportService::ImportError::description() const {
    switch (kind) {
    case Kind::toolNotFound: return detail + QStringLiteral(" not found");
    case Kind::conversionFailed: return QStringLiteral("Conversion failed: ") + detail;
    case Kind::downloadFailed: return QStringLiteral("Download failed: ") + detail;
    case Kind::noService: return QStringLiteral("Import service not available");
    case Kind::launchFailed: return detail;
    case Kind::cancelled: return QStringLiteral("Download cancelled");
    }
    return detail;
}

// For example, downloadFailed with the detail "no audio" becomes downloadFailed("no audio"). The
// kinds whose factories leave the detail empty are written without parentheses.
QString AudioImportService::ImportError::describe() const {
    const QString quoted = QStringLiteral("(\"") + oneLine(detail) + QStringLiteral("\")");
    switch (kind) {
    case Kind::toolNotFound: return QStringLiteral("toolNotFound") + quoted;
    case Kind::conversionFailed: return QStringLiteral("conversionFailed") + quoted;
    case Kind::downloadFailed: return QStringLiteral("downloadFailed") + quoted;
    case Kind::noService: return QStringLiteral("noService");
    case Kind::launchFailed: return oneLine(detail);
    case Kind::cancelled: return QStringLiteral("cancelled");
    }
    return oneLine(detail);
}

// The time-outs and the null scheduler keep the values of their member initialisers.
AudioImportService::Config AudioImportService::Config::defaults() {
    Config c;
    c.resourceBinDir = paths::resourceDir() + QStringLiteral("/bin");
    c.toolsDir = paths::toolsDir();
    c.home = paths::home();
    c.systemBinDirs = {QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin")};
    return c;
}

// Shared ownership is what lets weak_from_this().lock() hand a job its keeper. A service built
// directly through the constructor yields null there, so its jobs do not keep it alive.
std::shared_ptr<AudioImportService> AudioImportService::create(Config config) {
    return std::make_shared<AudioImportService>(std::move(config));
}

AudioImportService::AudioImportService(Config config, QObject* parent) : QObject(parent), config_(std::move(config)) {}

AudioImportService::~AudioImportService() = default;

QString AudioImportService::stateName() const {
    switch (state_.kind) {
    case ImportState::Kind::idle: return QStringLiteral("idle");
    case ImportState::Kind::checking: return QStringLiteral("checking");
    case ImportState::Kind::downloading: return QStringLiteral("downloading");
    case ImportState::Kind::converting: return QStringLiteral("converting");
    case ImportState::Kind::separating: return QStringLiteral("separating");
    case ImportState::Kind::complete: return QStringLiteral("complete");
    case ImportState::Kind::error: return QStringLiteral("error");
    }
    return QStringLiteral("idle");
}

// Equality covers kind, progress and text, so a change of progress alone still notifies, while a
// repeated state emits nothing.
void AudioImportService::setState(ImportState state) {
    if (state == state_) return;
    state_ = std::move(state);
    emit stateChanged();
}

// Queued even when called on the service's own thread, so stateChanged fires after the caller has
// returned. Qt drops the call if the service is destroyed first.
void AudioImportService::postState(ImportState state) {
    QMetaObject::invokeMethod(this, [this, state = std::move(state)]() mutable { setState(std::move(state)); },
                              Qt::QueuedConnection);
}

// Static and given its Config, so that a worker can search without touching a service. The first
// hit wins, which makes the order of the places their priority.
std::optional<QString> AudioImportService::findTool(const QString& tool, const Config& config) {
    if (tool == QLatin1String("yt-dlp")) {
        if (auto own = ownYtdlp()) return own;
    }
    if (!config.resourceBinDir.isEmpty()) {
        const QString bundled = config.resourceBinDir + QLatin1Char('/') + tool;
        if (isExecutableFile(bundled)) {
            log(kTag, QStringLiteral("Found ") + tool + QStringLiteral(" in bundle: ") + bundled);
            return bundled;
        }
        // The file is there but cannot be run: add the execute bits and test again, since changing
        // them can fail. If it does, the search goes on to the other places.
        if (QFileInfo::exists(bundled)) {
            QFile::setPermissions(bundled, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                               QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
            if (isExecutableFile(bundled)) return bundled;
        }
    }
    QStringList places{config.toolsDir + QStringLiteral("/bin/") + tool};
    for (const QString& dir : config.systemBinDirs) places << dir + QLatin1Char('/') + tool;
    places << config.home + QStringLiteral("/.local/bin/") + tool;
    for (const QString& path : places)
        if (isExecutableFile(path)) return path;
    return std::nullopt;
}

void AudioImportService::checkToolAvailability() { runToolCheck(QPointer<AudioImportService>(this), config_); }

// Works on a copy of the configuration, so the search does not depend on the service still
// existing.
QCoro::Task<> AudioImportService::runToolCheck(QPointer<AudioImportService> self, Config config) {
    struct Found {
        bool ffmpeg = false;
        bool ytdlp = false;
    };
    auto look = [config] {
        return Found{findTool(QStringLiteral("ffmpeg"), config).has_value(),
                     findTool(QStringLiteral("yt-dlp"), config).has_value()};
    };
    // Both searches share one trip to the worker, as they touch the disk and may change
    // permissions.
    const Found found = co_await onWorker(look);
    // Nothing keeps the service alive during this wait, so it may be gone by now.
    if (!self) co_return;
    // Both flags are set before the one signal, so a listener never reads a new value beside an
    // old one.
    self->ffmpegAvailable_ = found.ffmpeg;
    self->ytdlpAvailable_ = found.ytdlp;
    emit self->toolsChanged();
    log(kTag, QStringLiteral("ffmpeg: ") + (found.ffmpeg ? QStringLiteral("✅") : QStringLiteral("❌")));
    log(kTag, QStringLiteral("yt-dlp: ") + (found.ytdlp ? QStringLiteral("✅") : QStringLiteral("❌")));
}

// FFmpeg applies options to the file that follows them: the whitelist belongs to the input, the
// rate, channels and sample format to the output. Absolute paths start with "/", so a file called
// "-x.mp3" is not taken for an option. "-y" overwrites without a question that no one could
// answer.
QStringList AudioImportService::conversionArguments(const QString& input, const QString& output) {
    return {QStringLiteral("-protocol_whitelist"), QStringLiteral("file"), QStringLiteral("-i"),
            QFileInfo(input).absoluteFilePath(), QStringLiteral("-ar"), QStringLiteral("44100"),
            QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-sample_fmt"), QStringLiteral("s16"),
            QStringLiteral("-y"), QFileInfo(output).absoluteFilePath()};
}

// The null job marks a plain import: its states bypass setDownloadState and there is no cancelled
// flag to check.
void AudioImportService::importAudioFile(const QString& input, const QString& outputDir,
                                         const std::optional<QString>& songTitle,
                                         std::function<void(Conversion)> completion) {
    startConversion(input, outputDir, songTitle, std::move(completion), nullptr);
}

// Runs up to the launch on the calling thread, tool search included. Without a job the states here
// are queued, so when FFmpeg is missing the completion runs while state() still holds the previous
// one.
void AudioImportService::startConversion(const QString& input, const QString& outputDir,
                                         const std::optional<QString>& songTitle,
                                         std::function<void(Conversion)> completion, std::shared_ptr<DownloadJob> job) {
    const std::optional<QString> ffmpeg = findTool(QStringLiteral("ffmpeg"));
    if (!ffmpeg) {
        const ImportState missing = ImportState::error(ffmpegMissingText());
        if (job)
            setDownloadState(*job, missing);
        else
            postState(missing);
        completion(fail(ImportError::toolNotFound(QStringLiteral("ffmpeg"))));
        return;
    }
    // A title names a file inside the output folder, never a path.
    QString name = songTitle ? *songTitle : QFileInfo(input).completeBaseName();
    // "Live 1/2" becomes "Live 1-2". A NUL cannot be part of a file name, so it is dropped.
    // Without a title, completeBaseName() cuts only the last extension: "take.1.mp3" gives
    // "take.1".
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.remove(QChar(0));
    const QString output = outputDir + QLatin1Char('/') + name + QStringLiteral(".wav");
    const ImportState converting = ImportState::converting(QStringLiteral("Converting ") + QFileInfo(input).fileName() +
                                                           QStringLiteral(" to WAV..."));
    if (job)
        setDownloadState(*job, converting);
    else
        postState(converting);
    // The shared pointer holds the service for the whole job. The QPointer covers a service
    // without a shared owner, for which the lock gives null.
    runConversion(weak_from_this().lock(), QPointer<AudioImportService>(this), *ffmpeg, input, output, config_,
                  std::move(completion), std::move(job));
}

// Takes everything by value, because the coroutine outlives the call that starts it and references
// would dangle after the first wait. Each way out calls the completion once, after the output file
// has been dealt with and after a state, if one is due, has been published.
QCoro::Task<> AudioImportService::runConversion(std::shared_ptr<AudioImportService> keep,
                                                QPointer<AudioImportService> self, QString ffmpeg, QString input,
                                                QString output, Config config,
                                                std::function<void(Conversion)> completion,
                                                std::shared_ptr<DownloadJob> job) {
    (void)keep; // held until the job ends
    const QString outputDir = QFileInfo(output).absolutePath();
    auto prepare = [outputDir, output] {
        QDir().mkpath(outputDir);
        QFile::remove(output);
    };
    co_await onWorker(prepare);

    ProcessRequest request(ffmpeg, conversionArguments(input, output));
    request.timeout = config.conversionTimeout;
    Scheduler& scheduler = config.scheduler ? *config.scheduler : realScheduler();
    // A cancel during the wait above found no child to end, so its flag is the only trace of it.
    // FFmpeg has not run yet, so there is no output to remove.
    if (job && job->cancelled) {
        completion(fail(ImportError::cancelled()));
        co_return;
    }
    auto runner = std::make_unique<ProcessRunner>(std::move(request), scheduler);
    if (job) job->process = runner.get(); // a download's cancel ends its conversion too
    const ProcessResult r = co_await awaitProcess(*runner);
    // Destroying the runner also clears the job's QPointer to it, so a later cancel cannot reach a
    // finished child.
    runner.reset();
    // A state for a download's conversion, unless that download was cancelled.
    const auto publish = [&self, &job](ImportState state) {
        if (!self) return;
        if (job)
            self->setDownloadState(*job, std::move(state));
        else
            self->setState(std::move(state));
    };

    // Tested before the other endings, because a stopped child would otherwise be reported as a
    // failed conversion. The job's flag also catches a cancel that arrived as FFmpeg was
    // finishing: even a clean result is then discarded. The file is removed before the caller
    // hears of it.
    if (r.end == ProcessResult::End::cancelled || (job && job->cancelled)) {
        auto removeOutput = [output] { QFile::remove(output); };
        co_await onWorker(removeOutput);
        completion(fail(ImportError::cancelled()));
        co_return;
    }
    // FFmpeg never ran, so there is nothing to clean up. The state and the error carry the same
    // text, such as "Failed to run ffmpeg: Permission denied".
    if (r.end == ProcessResult::End::failedToStart) {
        const QString message = QStringLiteral("Failed to run ffmpeg: ") + startFailureReason(r, ffmpeg);
        publish(ImportState::error(message));
        completion(fail(ImportError{ImportError::Kind::launchFailed, message}));
        co_return;
    }

    // Only a clean exit that left readable audio counts; anything else is
    // removed so that no later step takes a cut-off file for the song.
    const bool exitedCleanly = r.succeeded();
    // Captures copies, since it runs on a worker. The tests go from cheap to costly, and the file
    // is opened as audio only after a clean exit.
    auto check = [output, exitedCleanly] {
        if (exitedCleanly && QFileInfo(output).isFile() && audio::probeAudioFile(output).ok()) return true;
        QFile::remove(output);
        return false;
    };
    const bool good = co_await onWorker(check);

    if (good) {
        log(kTag, QStringLiteral("✅ Converted to: ") + QFileInfo(output).fileName());
        publish(ImportState::complete(output));
        completion(output);
        co_return;
    }
    QString detail;
    // The time-out comes first because such a run has no meaningful exit code. After a clean exit
    // the fault lies in the file, so FFmpeg's error output is consulted only for the remaining
    // endings.
    if (r.end == ProcessResult::End::timedOut)
        detail = QStringLiteral("ffmpeg did not finish in time");
    else
        detail = exitedCleanly ? QStringLiteral("the converted file is not readable audio")
                               : conversionFailureReason(text::decodeUtf8Strict(r.standardError), r.exitCode);
    log(kTag, QStringLiteral("❌ Conversion failed: ") + oneLine(detail));
    publish(ImportState::error(QStringLiteral("Conversion failed: ") + detail));
    completion(fail(ImportError::conversionFailed(detail)));
}

QCoro::Task<AudioImportService::Conversion> AudioImportService::importAudioFileAsync(QString input, QString outputDir,
                                                                                     std::optional<QString> songTitle) {
    // Held in the coroutine's frame: the lambda uses `this`, and the extra delay lasts beyond the
    // point where the conversion lets go of the service.
    auto keep = weak_from_this().lock();
    DelayedResult conversion(scheduler(), [this, input, outputDir, songTitle](std::function<void(Conversion)> done) {
        importAudioFile(input, outputDir, songTitle, std::move(done));
    });
    Conversion result = co_await conversion;
    co_return result;
}

// Failures, including an address refused at once, arrive in the returned Conversion after the same
// delay as a success.
QCoro::Task<AudioImportService::Conversion> AudioImportService::importFromURLAsync(QString address, QString outputDir) {
    auto keep = weak_from_this().lock();
    DelayedResult download(scheduler(), [this, address, outputDir](std::function<void(Conversion)> done) {
        importFromURL(address, outputDir, std::move(done));
    });
    Conversion result = co_await download;
    co_return result;
}

// Reduces a probe to a length or a reason; whether the file was judged not to be audio is lost
// here, so callers that need it use probe.
QCoro::Task<Result<double>> AudioImportService::readDuration(QString path, Config config) {
    const Probe found = co_await probe(std::move(path), std::move(config));
    if (found.seconds) co_return *found.seconds;
    co_return fail(found.reason);
}

// Tries the library on a worker first and starts a child process only when that fails.
QCoro::Task<AudioImportService::Probe> AudioImportService::probe(QString path, Config config) {
    auto read = [path] { return audio::probeAudioFile(path); };
    const Result<audio::AudioFileInfo> info = co_await onWorker(read);
    if (info) co_return Probe{info->durationSeconds(), false, {}};

    // Formats libsndfile does not read (M4A, AAC, WMA, WebM): FFprobe.
    const std::optional<QString> ffprobe = findTool(QStringLiteral("ffprobe"), config);
    // Without FFprobe nothing more is known, so notAudio stays false and the library's reason
    // stands.
    if (!ffprobe) co_return Probe{std::nullopt, false, info.error()};
    ProcessRequest request(*ffprobe, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-protocol_whitelist"),
                                      QStringLiteral("file"), QStringLiteral("-show_entries"),
                                      QStringLiteral("format=duration"), QStringLiteral("-of"),
                                      QStringLiteral("default=noprint_wrappers=1:nokey=1"), QStringLiteral("-i"),
                                      QFileInfo(path).absoluteFilePath()});
    request.timeout = config.probeTimeout;
    Scheduler& scheduler = config.scheduler ? *config.scheduler : realScheduler();
    const ProcessResult r = co_await runProcessAsync(std::move(request), scheduler);
    bool ok = false;
    // The arguments make FFprobe print the bare number, so "183.45" and a line break read as
    // 183.45. "N/A" fails the parse, while "inf" and "nan" would pass it and are caught by
    // isfinite below. A length of 0 is accepted.
    const double seconds = r.stdoutText().trimmed().toDouble(&ok);
    if (r.succeeded() && ok && std::isfinite(seconds) && seconds >= 0) co_return Probe{seconds, false, {}};
    // Only a run that ended by itself says something about the file; a time-out or a failed start
    // leaves notAudio false.
    const bool exited = r.end == ProcessResult::End::exited;
    const QString why = exited ? r.stderrText().trimmed() : r.text().trimmed();
    // FFprobe looked at it and found no audio (or no length): not audio.
    co_return Probe{std::nullopt, exited,
                    info.error() + (why.isEmpty() ? QString() : QStringLiteral("; ffprobe: ") + oneLine(why))};
}

QString AudioImportService::conversionFailureReason(const QString& standardError, int exitCode) {
    // FFmpeg prints its version banner first and its reason last: the last
    // line that is not part of the banner, cut to a readable length.
    static const QRegularExpression banner(QStringLiteral(
        "^(ffmpeg version |\\s+built with |\\s+configuration:|\\s+lib[a-z]+\\s+\\d|\\s*$)"));
    // Walks the lines from the end, so the first one that passes is the last thing FFmpeg said.
    const QStringList lines = standardError.split(QLatin1Char('\n'));
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        QString line = it->trimmed();
        // The banner is matched against the untrimmed line, because its patterns rely on the
        // indentation: an indented "  libavutil 58" is skipped, an unindented message starting
        // with "lib" is kept.
        if (banner.match(*it).hasMatch() || line.isEmpty()) continue;
        // A line of 250 characters becomes its first 200 and an ellipsis.
        if (line.size() > 200) line = line.left(200) + QStringLiteral("…");
        return line;
    }
    // Reached when there was no output or nothing but the banner.
    return QStringLiteral("ffmpeg exited with code %1").arg(exitCode);
}

bool AudioImportService::isWavFile(const QString& path) {
    // Never blocks on a FIFO or a device picked in a file's place.
    auto file = openRegularFile(path);
    if (!file) return false;
    QByteArray head(12, '\0');
    // A file shorter than 12 bytes ends here.
    if (::read(file->fd(), head.data(), 12) != 12) return false;
    // Bytes 0 to 3 hold the container tag, 4 to 7 a size that is ignored, and 8 to 11 the form.
    // The form must be checked too, since other formats such as AVI also begin with "RIFF".
    return head.size() == 12 && (head.startsWith("RIFF") || head.startsWith("RF64")) && head.mid(8, 4) == "WAVE";
}

} // namespace vellor
