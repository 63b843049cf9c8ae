/*
 * Turns errno values into fixed sentences and finds those sentences again inside longer error
 * texts. The same constants serve both ways, so a reworded sentence is still recognised once it is
 * wrapped in a message. saveFailedText() builds on that search to finish the line the user sees.
 */
#include "platform/core/FileFailure.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace vellor {

namespace {

const QString kFull = QStringLiteral("The disk is full");
const QString kReadOnly = QStringLiteral("The disk is read-only");
const QString kNoPermission = QStringLiteral("No permission to write there");
const QString kIoError = QStringLiteral("The disk could not be read or written (input/output error)");
const QString kGone = QStringLiteral("The folder is no longer there");
const QString kTooLong = QStringLiteral("The name is too long for the disk");
const QString kTemporaryGone = QStringLiteral(
    "The save's temporary file was removed (by another program or another copy of Vellor) before it took the file's place");

} // namespace

QString fileFailureReason(int errnum) {
    switch (errnum) {
    case ENOSPC:
    case EDQUOT: return kFull;
    case EROFS: return kReadOnly;
    case EACCES:
    case EPERM: return kNoPermission;
    case EIO: return kIoError;
    case ENOENT: return kGone;
    case ENAMETOOLONG: return kTooLong;
    default: return QString::fromLocal8Bit(std::strerror(errnum));
    }
}

QString temporaryGoneReason() { return kTemporaryGone; }

QString reasonForUser(const QString& error) {
    // Our sentences first, then the words of strerror() and of Qt's file
    // classes for the same errors.
    for (const QString& sentence : {kFull, kReadOnly, kNoPermission, kIoError, kTooLong, kTemporaryGone})
        if (error.contains(sentence)) return sentence;
    // Catches errors in the system's wording: text holding strerror(EDQUOT), in any letter case,
    // comes back as "The disk is full".
    for (const int errnum : {ENOSPC, EDQUOT, EROFS, EACCES, EPERM, EIO, ENAMETOOLONG})
        if (error.contains(QString::fromLocal8Bit(std::strerror(errnum)), Qt::CaseInsensitive))
            return fileFailureReason(errnum);
    // ENOENT is in neither list, so a text that gives only that reason comes back whole.
    return error;
}

QString saveFailedText(const QString& what, const QString& error) {
    QString reason = reasonForUser(error).trimmed();
    if (reason.isEmpty()) reason = QStringLiteral("The file could not be written");
    // Our sentences carry no full stop but other text may, so the check avoids a doubled one.
    if (!reason.endsWith(u'.')) reason += u'.';
    return what + QStringLiteral(": ") + reason;
}

} // namespace vellor
