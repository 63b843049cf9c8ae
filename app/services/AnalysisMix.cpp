/*
 * Picks or builds the single audio file an analysis reads. The shared pointer returned by make
 * carries the ownership: owned_ is true only for a mixdown made here, and the destructor then
 * deletes that file. A user's own stem is passed through with owned_ false and must stay that way.
 */
#include "app/services/AnalysisMix.h"

#include "app/services/Worker.h"
#include "platform/audio/Mixdown.h"
#include "platform/core/Paths.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace vellor {

AnalysisMix::~AnalysisMix() {
    if (owned_) QFile::remove(path_);
}

QCoro::Task<Result<std::shared_ptr<AnalysisMix>>> AnalysisMix::make(QStringList stems, QString tempDir) {
    using Made = Result<std::shared_ptr<AnalysisMix>>;
    if (stems.isEmpty()) co_return Made(fail(QStringLiteral("No stems to analyse")));
    if (stems.size() == 1)
        co_return Made(std::shared_ptr<AnalysisMix>(new AnalysisMix(stems.front(), false, 1, {})));

    const QString dir = tempDir.isEmpty() ? paths::tempDir() : tempDir;
    // The random name keeps simultaneous analyses from writing to the same file.
    const QString path = dir + QStringLiteral("/analysis-mix-") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                         QStringLiteral(".wav");
    // Captures copies, because the lambda runs on a worker.
    auto mix = [stems, dir, path]() -> Result<audio::MixdownReport> {
        if (!QDir().mkpath(dir)) return fail(QStringLiteral("Could not create the folder ") + dir);
        auto made = audio::mixDownToWav(stems, path);
        // No AnalysisMix exists yet to delete a partly written file.
        if (!made) QFile::remove(path);
        return made;
    };
    const Result<audio::MixdownReport> made = co_await onWorker(mix);
    if (!made) co_return Made(fail(made.error()));
    co_return Made(std::shared_ptr<AnalysisMix>(new AnalysisMix(path, true, made->mixed, made->skipped)));
}

} // namespace vellor
