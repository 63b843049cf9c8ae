/*
 * Keeps a song's trim in its package folder. Saving encodes the record to compact text and
 * replaces the file in one step; loading reads the bytes, parses them and decodes the record. Both
 * directions share one size limit, so what save accepts is never too large for load. Saving and
 * removing through an opened folder report failures as a Status, while load turns each failure it
 * meets into no trim.
 */
#include "engine/Models/TrimSettings.h"

#include "platform/core/AtomicFile.h"
#include "platform/core/SafeFile.h"

#include <QDir>
#include <QFile>

#include <cmath>

namespace vellor {

namespace {
constexpr qint64 kMaxTrimFileBytes = 64 * 1024;

QString trimPath(const QString& songFolder) { return QDir(songFolder).filePath(TrimSettings::fileName); }
} // namespace

json::Json TrimSettings::toJson() const {
    json::Json j = json::Json::object();
    j["startTime"] = json::finite(startTime, "startTime");
    j["endTime"] = json::finite(endTime, "endTime");
    return j;
}

TrimSettings TrimSettings::fromJson(const json::Json& j) {
    json::requireObject(j, "trim");
    TrimSettings t;
    // Both times are required, so a record with only one of them is refused instead of taking 0
    // for the other.
    t.startTime = json::required<double>(j, "startTime");
    t.endTime = json::required<double>(j, "endTime");
    // A number too large for a double reads as infinity; such a trim would
    // reach seeks and divisions, so it is not a trim.
    if (!std::isfinite(t.startTime) || !std::isfinite(t.endTime))
        throw json::DecodeError("trim times must be finite numbers");
    return t;
}

Status TrimSettings::save(const QString& songFolder) const {
    const auto folder = OpenedFolder::open(songFolder);
    // A folder that cannot be opened ends the save with that error; otherwise the overload below
    // does the work.
    return folder ? save(*folder) : Status(fail(folder.error()));
}

Status TrimSettings::save(const OpenedFolder& songFolder) const {
    std::string text;
    try {
        // Encoding finishes before the file is touched, so a non-finite time leaves an earlier
        // trim.json as it was.
        text = json::compact(toJson());
    } catch (const json::EncodeError& e) {
        return fail(QStringLiteral("Could not encode trim: %1").arg(QString::fromUtf8(e.what())));
    }
    return writeFileAtomic(songFolder, fileName, json::toBytes(text), kMaxTrimFileBytes);
}

void TrimSettings::remove(const QString& songFolder) { QFile::remove(trimPath(songFolder)); }

Status TrimSettings::remove(const OpenedFolder& songFolder) {
    // Only the error is passed on; the default Status below means success.
    if (const auto removed = removeFileIn(songFolder, fileName); !removed) return fail(removed.error());
    return {};
}

std::optional<TrimSettings> TrimSettings::load(const QString& songFolder) {
    const auto bytes = readPackageFile(songFolder, fileName, kMaxTrimFileBytes);
    if (!bytes) return std::nullopt;
    const auto j = parsePackageJson(songFolder, fileName, *bytes);
    if (!j) return std::nullopt;
    // fromJson throws on a wrong shape or a non-finite time; catching it here lets callers treat a
    // bad file like a missing one.
    try {
        return fromJson(*j);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

} // namespace vellor
