#pragma once
// The engine's own setlist: an ordered list of song ids the song library
// steps through. Not the application's performance setlist.
#include "platform/core/Json.h"

#include <QDateTime>

#include <string>
#include <vector>

namespace vellor {

struct Setlist {
    std::string id; // upper-case 36-character UUID text
    std::string name;
    std::vector<std::string> songIds; // performance order; repeats allowed
    QDateTime createdAt;              // UTC, millisecond precision

    // A new setlist with a fresh id, the given name and songs, created now.
    static Setlist create(std::string name, std::vector<std::string> songIds);

    // "createdAt" is written as ISO 8601 UTC text with milliseconds
    // ("2024-05-01T20:15:00.250Z") and read back from the same form.
    json::Json toJson() const;
    static Setlist fromJson(const json::Json& j);
    bool operator==(const Setlist&) const = default;
};

} // namespace vellor
