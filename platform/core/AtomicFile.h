#pragma once
// Whole-file writes that either replace the file completely or leave the old
// one untouched (QSaveFile: write to a temporary file, then rename).
#include "platform/core/Result.h"

#include <QByteArray>
#include <QString>

namespace vellor {

// Creates missing parent folders. Error text names the path and the reason.
Status writeFileAtomic(const QString& path, const QByteArray& data);

// Reads a whole file; nullopt-like failure when missing or unreadable.
Result<QByteArray> readWholeFile(const QString& path, qint64 maxBytes = -1);

} // namespace vellor
