#pragma once
// Tempo, key and length of an audio file: the analysis server's "/detect"
// first, then the local script "detect_bpm_key.py" when the server fails in
// any way. One result or one error; never throws. Main thread only.
#include "app/services/AnalysisRun.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

namespace vellor {

class BPMKeyDetectionService final : public QObject {
    Q_OBJECT
public:
    struct BPMCandidate {
        QString algorithm;
        double bpm = 0;
        double confidence = 0;
        bool operator==(const BPMCandidate&) const = default;
    };
    struct KeyCandidate {
        QString key;
        double correlation = 0;
        bool operator==(const KeyCandidate&) const = default;
    };
    // An answer is held to the song's value table before it is handed on:
    // a tempo outside 20…400 BPM (or none, or not a number) is no tempo
    // (`bpm` stays 120) and a key longer than the table's is no key (`key`
    // stays empty: none is made up); `bpmMissing` and `keyMissing` then say
    // why. A key given as "" is the analyser's own word that it found none.
    // A length outside a day counts as 0. At most kMaxCandidates of each
    // kind of candidate are kept.
    struct DetectionResult {
        double bpm = 0;
        double bpmConfidence = 0;
        std::vector<BPMCandidate> bpmCandidates;
        QString key;
        double keyConfidence = 0;
        std::vector<KeyCandidate> keyCandidates;
        double duration = 0;
        QString bpmMissing; // "the answer's tempo 1e+308 is out of range (20 to 400)"
        QString keyMissing; // "the answer holds no key"
        bool hasTempo() const { return bpmMissing.isEmpty(); }
        bool hasKey() const { return keyMissing.isEmpty(); }
        bool operator==(const DetectionResult&) const = default;
    };
    static constexpr std::size_t kMaxCandidates = 32;
    using DetectionError = AnalysisError;
    using Outcome = Result<DetectionResult, DetectionError>;

    // Server timeout 60 s; the tools folder's and the system's Pythons.
    using Config = AnalysisServiceConfig;
    static Config defaultConfig();

    // The application's instance, configured from the settings and the tools
    // folder when first used.
    static BPMKeyDetectionService& shared();

    explicit BPMKeyDetectionService(Config config, QObject* parent = nullptr);

    // `cancel` ends the server's request and the local run (cancelledRun);
    // none: the run goes to its end.
    QCoro::Task<Outcome> detect(QString audioFile, CancelToken cancel = {});

    // Readers of the server's reply and of the script's output.
    static Outcome parseServerResult(const QByteArray& body);
    static Outcome parseLocalResult(const QByteArray& output);

private:
    AnalysisRoute route() const;
    static Outcome fromServer(const nlohmann::json& j);
    static Outcome fromScript(const nlohmann::json& j);

    Config config_;
};

} // namespace vellor
