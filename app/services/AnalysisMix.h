#pragma once
// The file a song's analysis (tempo, key, sections) reads: its one stem as it
// is, or a mixdown of all its stems in a temporary file that is removed when
// the last holder lets go. The mix never depends on the order of the stems.
// Main thread; the mixing runs on a worker.
#include "platform/core/Result.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>

namespace vellor {

class AnalysisMix {
public:
    ~AnalysisMix();
    AnalysisMix(const AnalysisMix&) = delete;
    AnalysisMix& operator=(const AnalysisMix&) = delete;

    const QString& path() const { return path_; }
    // Stems that went into it (1 for a single stem read as it is).
    int stems() const { return stems_; }
    // Stems left out because they could not be read ("<file>: <reason>").
    const QStringList& skipped() const { return skipped_; }

    // No stems: an error. One stem: that file. Several: their mixdown in
    // `tempDir` (created when missing; paths::tempDir() when empty).
    static QCoro::Task<Result<std::shared_ptr<AnalysisMix>>> make(QStringList stems, QString tempDir = {});

private:
    AnalysisMix(QString path, bool owned, int stems, QStringList skipped)
        : path_(std::move(path)), owned_(owned), stems_(stems), skipped_(std::move(skipped)) {}

    QString path_;
    bool owned_ = false;
    int stems_ = 0;
    QStringList skipped_;
};

} // namespace vellor
