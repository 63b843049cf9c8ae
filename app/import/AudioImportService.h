#pragma once
// The tool service of an import: finds FFmpeg and yt-dlp, checks which of
// them are installed, and converts audio files to 44.1 kHz 16-bit stereo WAV
// with FFmpeg. It publishes what it is doing in `state` for the import
// sheet's status area.
//
// Main thread only. Create it with create(): a job keeps its service alive
// until it has ended, so a sheet that closes never cuts a conversion short.
//
// A page download (importFromURL) runs yt-dlp in the folder it is given and
// leaves the page's audio there as "<title>.wav", the title cleaned to a
// plain file name. Only http and https addresses are taken, and they reach
// yt-dlp after "--". cancel() ends the running yt-dlp (and what it started)
// or the conversion of its result; the caller then gets `cancelled`.
//
// Conversions read local files only: FFmpeg gets "-protocol_whitelist file"
// before its input, so a dropped file that is really a playlist cannot make
// it fetch addresses. A conversion succeeds only when FFmpeg exits with 0 and
// leaves a WAV file that can be read as audio; anything else removes the
// partial output.
#include "platform/core/Result.h"
#include "platform/core/Scheduler.h"

#include "platform/core/ProcessRunner.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vellor {

class AudioImportService : public QObject, public std::enable_shared_from_this<AudioImportService> {
    Q_OBJECT
    // "idle", "checking", "downloading", "converting", "separating",
    // "complete" or "error".
    Q_PROPERTY(QString stateName READ stateName NOTIFY stateChanged)
    Q_PROPERTY(double stateProgress READ stateProgress NOTIFY stateChanged)
    // The state's text: its status, the result's path or the error message.
    Q_PROPERTY(QString stateText READ stateText NOTIFY stateChanged)
    Q_PROPERTY(bool ffmpegAvailable READ ffmpegAvailable NOTIFY toolsChanged)
    Q_PROPERTY(bool ytdlpAvailable READ ytdlpAvailable NOTIFY toolsChanged)

public:
    struct ImportState {
        enum class Kind { idle, checking, downloading, converting, separating, complete, error };
        Kind kind = Kind::idle;
        double progress = 0; // downloading, separating
        QString text;        // status; the result path (complete); the message (error)

        static ImportState idle() { return {}; }
        static ImportState downloading(double progress, QString status) { return {Kind::downloading, progress, std::move(status)}; }
        static ImportState converting(QString status) { return {Kind::converting, 0, std::move(status)}; }
        static ImportState separating(double progress, QString status) { return {Kind::separating, progress, std::move(status)}; }
        static ImportState complete(QString songPath) { return {Kind::complete, 0, std::move(songPath)}; }
        static ImportState error(QString message) { return {Kind::error, 0, std::move(message)}; }
        bool operator==(const ImportState&) const = default;
    };

    struct ImportError {
        enum class Kind {
            toolNotFound,     // detail: the tool's name
            conversionFailed, // detail: the end of FFmpeg's error output
            downloadFailed,   // detail
            noService,
            launchFailed,     // detail: "Failed to run <tool>: <reason>"
            cancelled,        // the download was cancelled
        };
        Kind kind = Kind::noService;
        QString detail;

        static ImportError toolNotFound(QString tool) { return {Kind::toolNotFound, std::move(tool)}; }
        static ImportError conversionFailed(QString detail) { return {Kind::conversionFailed, std::move(detail)}; }
        static ImportError downloadFailed(QString detail) { return {Kind::downloadFailed, std::move(detail)}; }
        static ImportError noService() { return {Kind::noService, {}}; }
        static ImportError cancelled() { return {Kind::cancelled, {}}; }

        // "ffmpeg not found", "Conversion failed: <detail>",
        // "Download failed: <detail>", "Import service not available",
        // "Download cancelled".
        QString description() const;
        // The error as a log line names it, e.g. toolNotFound("ffmpeg").
        QString describe() const;
        bool operator==(const ImportError&) const = default;
    };

    using Conversion = Result<QString, ImportError>;

    struct Config {
        QString resourceBinDir;    // the application's own tools ("<resources>/bin")
        QString toolsDir;          // "<home>/vellor-tools"
        QString home;
        QStringList systemBinDirs; // "/usr/local/bin", "/usr/bin"
        std::chrono::milliseconds conversionTimeout = std::chrono::minutes(15);
        std::chrono::milliseconds probeTimeout = std::chrono::seconds(60);
        std::chrono::milliseconds downloadTimeout = std::chrono::minutes(60);
        Scheduler* scheduler = nullptr; // null: the real one
        static Config defaults();
    };

    static std::shared_ptr<AudioImportService> create(Config config = Config::defaults());
    explicit AudioImportService(Config config = Config::defaults(), QObject* parent = nullptr);
    ~AudioImportService() override;

    const ImportState& state() const { return state_; }
    QString stateName() const;
    double stateProgress() const { return state_.progress; }
    QString stateText() const { return state_.text; }
    bool ffmpegAvailable() const { return ffmpegAvailable_; }
    bool ytdlpAvailable() const { return ytdlpAvailable_; }
    const QString& toolsDir() const { return config_.toolsDir; }
    const Config& config() const { return config_; }
    Scheduler& scheduler() const { return config_.scheduler ? *config_.scheduler : realScheduler(); }

    // The first executable file named `tool` in: the resource folder's "bin"
    // (made executable when it is not yet), "<tools>/bin", the system folders,
    // "<home>/.local/bin". For "yt-dlp" the setting "ytdlpPath" comes first
    // when it names an executable file. Nothing is cached. Any thread.
    static std::optional<QString> findTool(const QString& tool, const Config& config);
    std::optional<QString> findTool(const QString& tool) const { return findTool(tool, config_); }

    // Looks for both tools on a worker; the flags change on the main thread,
    // followed by the lines "[Import] ffmpeg: ✅" / "❌" and the same for yt-dlp.
    void checkToolAvailability();

    // Converts `input` to "<outputDir>/<name>.wav", where name is songTitle
    // when given, else the input's name without its extension. The
    // completion is called exactly once: on the main thread, or at once when
    // FFmpeg is missing.
    void importAudioFile(const QString& input, const QString& outputDir, const std::optional<QString>& songTitle,
                         std::function<void(Conversion)> completion);
    // The same, awaited: resumes its caller 0.05 s after the result arrives.
    QCoro::Task<Conversion> importAudioFileAsync(QString input, QString outputDir, std::optional<QString> songTitle);

    // Downloads the audio of the web page at `address` into outputDir with
    // yt-dlp (FFmpeg extracting the audio) and hands the WAV file's path to
    // the completion, exactly once: at once when the address is refused or
    // a tool is missing, else on the main thread. Progress, conversion and
    // outcome are published in `state`.
    void importFromURL(const QString& address, const QString& outputDir, std::function<void(Conversion)> completion);
    // The same, awaited: resumes its caller 0.05 s after the result arrives.
    QCoro::Task<Conversion> importFromURLAsync(QString address, QString outputDir);
    // Ends every running download of this service (yt-dlp with everything it
    // started, or the FFmpeg converting its result); the state goes idle and
    // each download's caller gets `cancelled`.
    Q_INVOKABLE void cancel();
    // The child a cancel ends now: the latest download's yt-dlp or FFmpeg.
    ProcessRunner* process() const;

    // The whole length of an audio file in seconds: libsndfile, else
    // FFprobe's format duration (local files only, on a time-out). A
    // readable reason otherwise.
    static QCoro::Task<Result<double>> readDuration(QString path, Config config);

    // What a probe of a file found: its length, or that it is no audio
    // FFmpeg can read (libsndfile could not, and FFprobe ran and could not
    // either), or neither (no FFprobe, or it did not finish).
    struct Probe {
        std::optional<double> seconds;
        bool notAudio = false;
        QString reason; // why there is no length
    };
    static QCoro::Task<Probe> probe(QString path, Config config);

    // Whether the file holds WAV audio by its content ("RIFF"/"RF64" and
    // "WAVE"), whatever its name says. Blocking (reads 12 bytes).
    static bool isWavFile(const QString& path);
    // A failed conversion's reason for the user: FFmpeg's last line that is
    // not its version banner (at most 200 characters), else its exit code.
    static QString conversionFailureReason(const QString& standardError, int exitCode);

    // The FFmpeg arguments converting `input` to `output`.
    static QStringList conversionArguments(const QString& input, const QString& output);

    // The error state's text when FFmpeg is missing.
    static QString ffmpegMissingText() { return QStringLiteral("ffmpeg not found. Install it with: sudo apt-get install ffmpeg"); }

    // Publishes a new state (main thread).
    void setState(ImportState state);

signals:
    void stateChanged();
    void toolsChanged();

private:
    // One running page download: cancel() marks it and ends its child.
    struct DownloadJob {
        bool cancelled = false;
        QPointer<ProcessRunner> process;
    };

    void startConversion(const QString& input, const QString& outputDir, const std::optional<QString>& songTitle,
                         std::function<void(Conversion)> completion, std::shared_ptr<DownloadJob> job);
    static QCoro::Task<> runConversion(std::shared_ptr<AudioImportService> keep, QPointer<AudioImportService> self,
                                       QString ffmpeg, QString input, QString output, Config config,
                                       std::function<void(Conversion)> completion, std::shared_ptr<DownloadJob> job);
    static QCoro::Task<> runDownload(std::shared_ptr<AudioImportService> keep, QPointer<AudioImportService> self,
                                     std::shared_ptr<DownloadJob> job, QString ytdlp, QString ffmpeg, QString address,
                                     QString outputDir, std::function<void(Conversion)> completion);
    // Publishes a state for a download unless it was cancelled.
    void setDownloadState(const DownloadJob& job, ImportState state);
    static QCoro::Task<> runToolCheck(QPointer<AudioImportService> self, Config config);
    void postState(ImportState state);

    Config config_;
    ImportState state_;
    bool ffmpegAvailable_ = false;
    bool ytdlpAvailable_ = false;
    std::vector<std::weak_ptr<DownloadJob>> downloads_;
};

} // namespace vellor
