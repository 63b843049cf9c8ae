#pragma once
// Why a file operation failed, as a sentence the user can act on. Every save
// that the user sees fail says its reason through these, so a full disk
// reads "The disk is full" wherever it happens.
#include <QString>

namespace vellor {

// The reason of a failed write, read or rename from its errno: ENOSPC and
// EDQUOT "The disk is full", EROFS "The disk is read-only", EACCES and EPERM
// "No permission to write there", ...; the system's own text for the rest.
QString fileFailureReason(int errnum);

// Why a save's rename into place failed when its temporary file was gone
// from a folder that is still there (another program, or another copy of
// the app clearing leftovers, removed it): not that the folder went.
QString temporaryGoneReason();

// The reason inside an error text made by a failed file operation (one of
// the sentences above, or the system's or Qt's own words for those errors),
// else the text itself.
QString reasonForUser(const QString& error);

// "<what>: <reason>." for a save the user made: what was not saved, and why.
QString saveFailedText(const QString& what, const QString& error);

} // namespace vellor
