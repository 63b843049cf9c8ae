/*
 * Formats QUuid's random ids as upper-case text, for QString and std::string callers.
 */
#include "platform/core/Uuid.h"

#include <QUuid>

namespace vellor {

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

std::string newUuidString() { return newUuid().toStdString(); }

} // namespace vellor
