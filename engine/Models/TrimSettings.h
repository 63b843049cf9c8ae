#pragma once
// A song's trim: the stretch of the song that is played, from startTime to
// endTime in seconds from the song's beginning. Stored as "trim.json" in the
// song's package folder. The record holds no rule between the two times.
#include "platform/core/AtomicFile.h"
#include "platform/core/Json.h"
#include "platform/core/Result.h"

#include <QString>
#include <optional>

namespace vellor {

struct TrimSettings {
    double startTime = 0.0;
    double endTime = 0.0;

    static inline const QString fileName = QStringLiteral("trim.json");

    // Writes compact "trim.json" into the song's package folder by atomic
    // replace. Fails on a write error, a time that is not a finite number or
    // a text larger than load() reads.
    Status save(const QString& songFolder) const;
    // The same into a package opened for writing: every step made there.
    Status save(const OpenedFolder& songFolder) const;

    // Removes the folder's "trim.json"; errors (a missing file included) are ignored.
    static void remove(const QString& songFolder);
    // Removes it from the opened folder, never through a link; nothing there
    // is no error, one that cannot be removed is.
    static Status remove(const OpenedFolder& songFolder);

    // The folder's trim, or nothing when "trim.json" is missing, unreadable,
    // not a trim record, or holds a time that is not a finite number.
    // Never logs.
    static std::optional<TrimSettings> load(const QString& songFolder);

    json::Json toJson() const; // throws json::EncodeError on a non-finite time
    static TrimSettings fromJson(const json::Json& j); // throws json::DecodeError

    bool operator==(const TrimSettings&) const = default;
};

} // namespace vellor
