#pragma once
// A song's sections with their times and bars: the analysis server's
// "/analyze" first, then the local script "analyze_sections.py" with the
// song's tempo and beats per bar. One result or one error; never throws.
// Also answers whether the local analysis works (checkDependencies).
// Main thread only.
#include "app/services/AnalysisRun.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace vellor {

class SectionAnalysisService final : public QObject {
    Q_OBJECT
public:
    struct DetectedSection {
        QString name;
        double startTime = 0;
        double endTime = 0;
        qint64 startBar = 1;
        qint64 endBar = 1;
        double confidence = 0;
        bool operator==(const DetectedSection&) const = default;
    };
    // An answer is held to the song's value table before it is handed on:
    // its first 512 sections are kept, names cut to the table's length;
    // `held` says what was held ("the first 512 of 60000 sections kept"),
    // empty when nothing was.
    struct AnalysisResult {
        double bpm = 0;
        qint64 beatsPerBar = 4;
        std::vector<DetectedSection> sections;
        qint64 totalBars = 0;
        QString held;
        bool operator==(const AnalysisResult&) const = default;
    };
    using Error = AnalysisError;
    using Outcome = Result<AnalysisResult, Error>;

    // Server timeout 120 s; the tools folder's and the system's Pythons.
    using Config = AnalysisServiceConfig;
    static Config defaultConfig();

    static SectionAnalysisService& shared();

    explicit SectionAnalysisService(Config config, QObject* parent = nullptr);

    // The server gets the audio alone; the script also gets "--bpm <bpm>"
    // (only when bpm > 0) and "--beats-per-bar <beatsPerBar>". `cancel` ends
    // the server's request and the local run (cancelledRun).
    QCoro::Task<Outcome> analyzeSectionsAsync(QString audioFile, double bpm, qint64 beatsPerBar, CancelToken cancel = {});

    // Whether the local analysis works: the first Python of the list runs the
    // script with "--check", which asks the analyser to test itself; true when
    // its standard output holds "ok". The completion is called once, later,
    // on the main thread; every failure gives false.
    void checkDependencies(std::function<void(bool)> completion);
    QCoro::Task<bool> analyserWorks();

    static Outcome parseServerResult(const QByteArray& body);
    static Outcome parseLocalResult(const QByteArray& output);

private:
    AnalysisRoute route() const;
    static Outcome fromServer(const nlohmann::json& j);
    static Outcome fromScript(const nlohmann::json& j);

    Config config_;
};

} // namespace vellor
