#pragma once
// Checks for and installs the external tools into the per-user tools folder
// "<home>/vellor-tools": a Python virtual environment, PyTorch with Demucs,
// the audio analyser check, FFmpeg (a link to the system's) and yt-dlp.
// The setup wizard drives it; the other services find the tools by their own
// lookups in the same folder.
//
// Operations (checkExisting, installAll, retryFailed, installSingle) take
// turns: one queue for the whole process guards the tools folder, so a row's
// install asked for during installAll waits for it, and a second manager (a
// wizard opened again) waits for the first. Each operation keeps its manager
// alive until it ends, so closing the wizard neither waits for nor stops an
// install; children are ended only when the application quits.
//
// Create with SetupManager::create(); main thread only.
#include "app/services/AnalysisRun.h"
#include "platform/core/ProcessRunner.h"
#include "platform/core/Scheduler.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <memory>
#include <optional>

namespace vellor {

// Why an install failed, in words a musician understands, from what the
// installer printed: "No network access to the Python package index
// (pypi.org)", "The disk is full", ... ; a general sentence when the text
// names no known cause.
QString installFailureReason(const QString& output);

class SetupManager final : public QObject, public std::enable_shared_from_this<SetupManager> {
    Q_OBJECT
    Q_PROPERTY(QString currentStatus READ currentStatus NOTIFY changed)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY changed)
    Q_PROPERTY(bool hasStarted READ hasStarted NOTIFY changed)
    Q_PROPERTY(bool allComplete READ allComplete NOTIFY changed)
    Q_PROPERTY(bool coreComplete READ coreComplete NOTIFY changed)
    Q_PROPERTY(bool hasErrors READ hasErrors NOTIFY changed)
    Q_PROPERTY(QString toolsDir READ toolsDir CONSTANT)

public:
    enum class State { notInstalled, installing, installed, skipped, error };

    struct ComponentState {
        State state = State::notInstalled;
        QString message; // only for State::error
        // What the failed installer printed, whole lines (at most its last
        // kOutputLines), for the details of an error; may be empty.
        QString output;
        // Same case; two errors only with the same message.
        bool operator==(const ComponentState& o) const {
            return state == o.state && (state != State::error || message == o.message);
        }
        static ComponentState error(QString message, QString output = {}) {
            return {State::error, std::move(message), std::move(output)};
        }
    };
    static constexpr int kOutputLines = 12;

    struct Component {
        QString id;
        ComponentState state;
    };

    // The fixed order: "python", "demucs", "librosa", "ffmpeg", "ytdlp".
    static const QStringList& componentIds();

    struct Config {
        QString home;
        QString toolsDir;          // "<home>/vellor-tools"
        QStringList interpreters;  // tried in order for the environment
        QStringList searchDirs;    // where findExecutable looks, in order
        QString inheritedPath;     // appended to the children's PATH
        QString resourceDir;       // the analysis script resource
        QString dataRoot;          // last place the analysis script is looked for
        // The Pythons the analysis runs its scripts with, in order: the tools
        // folder's, then the system's (the analyser needs no environment).
        QStringList analysisPythons;
        QString cpuWheelIndex;     // processor-only PyTorch wheels
        std::chrono::milliseconds pipTimeout = std::chrono::minutes(60);
        std::chrono::milliseconds commandTimeout = std::chrono::minutes(10); // venv, ensurepip, probes
        Scheduler* scheduler = nullptr; // null: the real one

        // For this machine: the user's home, "/usr/bin/python3" then
        // "/usr/local/bin/python3", search "<tools>/bin", "/usr/local/bin",
        // "/usr/bin", "<home>/.local/bin", the application's PATH; the
        // analysis's Pythons as the section analysis finds them.
        static Config defaults();
        // The same with another home folder (the tools folder and the last
        // search place follow it).
        static Config forHome(const QString& home);
    };

    static std::shared_ptr<SetupManager> create(Config config = Config::defaults());
    ~SetupManager() override;

    const Component& python() const { return components_[0]; }
    const Component& demucs() const { return components_[1]; }
    const Component& librosa() const { return components_[2]; }
    const Component& ffmpeg() const { return components_[3]; }
    const Component& ytdlp() const { return components_[4]; }
    // Null for an unknown id.
    const Component* component(const QString& id) const;

    QString currentStatus() const { return currentStatus_; }
    bool isRunning() const { return isRunning_; }
    bool hasStarted() const { return hasStarted_; }
    QString toolsDir() const { return config_.toolsDir; }

    bool allComplete() const;
    bool coreComplete() const;
    bool hasErrors() const;

    // For the wizard: "notInstalled", "installing", "installed", "skipped"
    // or "error", and the error's message.
    Q_INVOKABLE QString stateName(const QString& id) const;
    Q_INVOKABLE QString errorMessage(const QString& id) const;

    // The operations; each waits for its turn. A caller may co_await them or
    // drop the task (the work goes on).
    QCoro::Task<> checkExisting();
    QCoro::Task<> installAll();
    QCoro::Task<> retryFailed();
    QCoro::Task<> installSingle(QString id);

    // Fire-and-forget forms for QML.
    Q_INVOKABLE void startCheckExisting() { checkExisting(); }
    Q_INVOKABLE void startInstallAll() { installAll(); }
    Q_INVOKABLE void startRetryFailed() { retryFailed(); }
    Q_INVOKABLE void startInstallSingle(const QString& id) { installSingle(id); }

    // The first executable file named `name` in the search places.
    std::optional<QString> findExecutable(const QString& name) const;
    // Whether `package` (a Python module name: identifiers joined by ".")
    // imports in the tools folder's interpreter. Not a queued operation.
    QCoro::Task<bool> checkPythonPackage(QString package);

signals:
    void changed();
    void statusChanged(const QString& status);
    void componentChanged(const QString& id);

private:
    explicit SetupManager(Config config);

    QCoro::Task<> runSingle(QString id);
    QCoro::Task<> installPython();
    QCoro::Task<> installDemucs();
    QCoro::Task<> installLibrosa();
    QCoro::Task<> installFFmpeg();
    QCoro::Task<> installYtdlp();
    QCoro::Task<> recheckAfterReset();
    // The analyser's own test, with the Pythons the analysis uses.
    QCoro::Task<AnalyserCheck> probeAnalyser();
    void copyAnalysisScript();
    bool beginPipInstall(const QString& id, const QString& status);
    void finishPipInstall(const QString& id, const QString& command, const QString& name, const ProcessResult& result);

    QCoro::Task<ProcessResult> runProcess(QString program, QStringList arguments, std::chrono::milliseconds timeout);
    QString toolPath(const QString& relative) const;
    bool isExecutableFile(const QString& path) const;
    QString pipPath() const { return toolPath(QStringLiteral("bin/pip3")); }
    QString pythonPath() const { return toolPath(QStringLiteral("bin/python3")); }

    Component& mutableComponent(const QString& id);
    void setState(const QString& id, ComponentState state);
    void setStatus(const QString& status);
    void setRunning(bool running);
    void setStarted();

    Config config_;
    std::array<Component, 5> components_;
    QString currentStatus_;
    bool isRunning_ = false;
    bool hasStarted_ = false;
};

} // namespace vellor
