// ImportViewModel::separateViaCloud: the analysis server's separation job,
// with its progress texts in statusMessage.
#include "app/import/ImportViewModel.h"

#include "platform/core/Log.h"

#include <QPointer>

namespace vellor {

// Fills in the options and leaves the work to separateViaServer, passing its result on unchanged.
// Nothing after the wait touches `this`, so the view model may go away while the job runs.
QCoro::Task<Result<QStringList, CloudSepError>> ImportViewModel::separateViaCloud(QString inputFile, QString stemsDir,
                                                                                 int stems) {
    ServerSeparationOptions options = ServerSeparationOptions::defaults();
    // An empty base keeps the default server.
    if (!services_.serverBase.isEmpty()) options.serverBase = services_.serverBase;
    options.scheduler = services_.scheduler;
    QPointer<ImportViewModel> self(this);
    // Progress texts that arrive after the view model is gone are dropped.
    auto status = [self](const QString& text) {
        if (self) self->setStatusMessage(text);
    };
    Result<QStringList, CloudSepError> separated =
        co_await separateViaServer(std::move(inputFile), std::move(stemsDir), stems, status, options);
    co_return separated;
}

// Only separationFailed shows its message in quotes, for example separationFailed("no stems"). The
// kinds named alone leave their message out, and `other` is nothing but its message.
QString describe(const CloudSepError& error) {
    const QString quoted = QStringLiteral("(\"") + oneLine(error.message) + QStringLiteral("\")");
    switch (error.kind) {
    case CloudSepError::Kind::separationFailed: return QStringLiteral("separationFailed") + quoted;
    case CloudSepError::Kind::invalidURL: return QStringLiteral("invalidURL");
    case CloudSepError::Kind::uploadFailed: return QStringLiteral("uploadFailed");
    case CloudSepError::Kind::timeout: return QStringLiteral("timeout");
    case CloudSepError::Kind::other: return oneLine(error.message);
    }
    return oneLine(error.message);
}

} // namespace vellor
