#pragma once
// Whole-file writes that either replace the file completely or leave the old
// one untouched (QSaveFile: write to a temporary file, then rename).
#include "platform/core/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vellor {

// Creates missing parent folders. Error text names the path and the reason.
Status writeFileAtomic(const QString& path, const QByteArray& data);

// Whether a file name is the temporary file of an atomic write that never
// finished ("effects.json.a1B2c3": a JSON, text, JPEG or PDF file's name, a
// dot, six letters or digits), left behind by a crash or a kill.
bool isInterruptedWriteLeftover(const QString& fileName);

// Removes such leftovers directly inside `folder`; returns their names.
QStringList removeInterruptedWrites(const QString& folder);

// Reads a whole file; nullopt-like failure when missing or unreadable.
Result<QByteArray> readWholeFile(const QString& path, qint64 maxBytes = -1);

} // namespace vellor
