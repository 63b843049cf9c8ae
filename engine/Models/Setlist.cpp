/*
 * Creates setlists and carries them to and from JSON, where toJson and fromJson must agree on
 * member names and date form.
 */
#include "engine/Models/Setlist.h"

#include "platform/core/Uuid.h"

namespace vellor {

using json::Json;

Setlist Setlist::create(std::string name, std::vector<std::string> songIds) {
    Setlist s;
    s.id = newUuidString();
    s.name = std::move(name);
    s.songIds = std::move(songIds);
    // Qt's clock gives whole milliseconds, which is all the ISO text keeps, so the date survives a
    // round trip.
    s.createdAt = QDateTime::currentDateTimeUtc();
    return s;
}

Json Setlist::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    j["songIds"] = songIds;
    j["createdAt"] = createdAt.toUTC().toString(Qt::ISODateWithMs).toStdString();
    return j;
}

Setlist Setlist::fromJson(const Json& j) {
    json::requireObject(j, "setlist");
    Setlist s;
    s.id = json::required<std::string>(j, "id");
    s.name = json::required<std::string>(j, "name");
    s.songIds = json::required(j, "songIds", [](const Json& v) {
        return json::arrayOf(v, "songIds", [](const Json& e) { return json::value<std::string>(e, "songIds"); });
    });
    const auto text = json::required<QString>(j, "createdAt");
    const QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    // QDateTime::fromString answers bad text with an invalid date instead of throwing, so the
    // failure is raised here.
    if (!when.isValid()) throw json::DecodeError("expected an ISO 8601 date (\"createdAt\")");
    // Text with an offset, such as 22:15+02:00, is held as 20:15 UTC.
    s.createdAt = when.toUTC();
    return s;
}

} // namespace vellor
