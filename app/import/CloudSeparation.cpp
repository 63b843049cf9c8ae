#include "app/import/ImportViewModel.h"

namespace vellor {

QCoro::Task<Result<QStringList, ImportViewModel::Failure>> ImportViewModel::separateViaCloud(QString, QString, int) {
    co_return fail(Failure{QStringLiteral("Invalid server URL"), QStringLiteral("invalidURL")});
}

} // namespace vellor
