/*
 * Turns commands and server messages into JSON objects and back. Each enum has one table of wire
 * names, which both directions of lookup read, so the name a value is written under is also the
 * name it is read by. Incoming bytes pass from decode through the JSON parser to fromJson; a
 * failure leaves as an exception, so the caller gets a whole record or none.
 */
#include "engine/Network/ControlProtocol.h"

#include "engine/Models/RecordJson.h"

#include <array>
#include <utility>

namespace vellor {

using json::Json;
using CommandType = ControlCommand::CommandType;
using MessageType = ServerMessage::MessageType;

namespace {
// The array size is written out and has to grow with the rows. A size larger than the rows would
// leave an entry pairing the first enumerator with an empty name, and an empty "type" would then
// match it.
constexpr std::array<std::pair<CommandType, std::string_view>, 7> kCommandTypes{{
    {CommandType::transport, "transport"},
    {CommandType::setlist, "setlist"},
    {CommandType::mixer, "mixer"},
    {CommandType::humanizer, "humanizer"},
    {CommandType::playbackMode, "playbackMode"},
    {CommandType::click, "click"},
    {CommandType::sync, "sync"},
}};

constexpr std::array<std::pair<MessageType, std::string_view>, 4> kMessageTypes{{
    {MessageType::status, "status"},
    {MessageType::songLoaded, "songLoaded"},
    {MessageType::songList, "songList"},
    {MessageType::error, "error"},
}};

// A value with no row gets the name of the first row, so a new enumerator left out of its table
// would go out as "transport" or "status".
template <class E, size_t N>
std::string_view nameOf(const std::array<std::pair<E, std::string_view>, N>& table, E e) {
    for (const auto& [v, name] : table)
        if (v == e) return name;
    return table.front().second;
}

// The match is exact and case-sensitive: "mixer" is found, "Mixer" gives nullopt.
template <class E, size_t N>
std::optional<E> valueOf(const std::array<std::pair<E, std::string_view>, N>& table, std::string_view s) {
    for (const auto& [v, name] : table)
        if (name == s) return v;
    return std::nullopt;
}
} // namespace

std::string_view toString(CommandType t) { return nameOf(kCommandTypes, t); }
std::optional<CommandType> commandTypeFromString(std::string_view s) { return valueOf(kCommandTypes, s); }
std::string_view toString(MessageType t) { return nameOf(kMessageTypes, t); }
std::optional<MessageType> messageTypeFromString(std::string_view s) { return valueOf(kMessageTypes, s); }

Json ControlCommand::toJson() const {
    Json j = Json::object();
    j["type"] = std::string(toString(type));
    if (action) j["action"] = *action;
    if (instrument) j["instrument"] = instrument->toStdString();
    // JSON has no form for NaN or infinity, so the number goes through a checked conversion that
    // is told the field's name.
    if (value) j["value"] = records::number(*value, "value");
    if (songId) j["songId"] = songId->toStdString();
    if (boolValue) j["boolValue"] = *boolValue;
    return j;
}

ControlCommand ControlCommand::fromJson(const Json& j) {
    json::requireObject(j, "command");
    ControlCommand c;
    c.type = json::required(j, "type", [](const Json& v) {
        return records::enumFromJson<CommandType>(v, "type", commandTypeFromString);
    });
    c.action = json::optional<std::string>(j, "action");
    c.instrument = json::optional<QString>(j, "instrument");
    c.value = json::optional<double>(j, "value");
    c.songId = json::optional<QString>(j, "songId");
    c.boolValue = json::optional<bool>(j, "boolValue");
    return c;
}

ControlCommand ControlCommand::decode(const QByteArray& bytes) { return fromJson(json::parse(bytes)); }

Json ServerMessage::toJson() const {
    Json j = Json::object();
    j["type"] = std::string(toString(type));
    j["payload"] = payload;
    return j;
}

ServerMessage ServerMessage::fromJson(const Json& j) {
    json::requireObject(j, "server message");
    ServerMessage m;
    m.type = json::required(j, "type", [](const Json& v) {
        return records::enumFromJson<MessageType>(v, "type", messageTypeFromString);
    });
    m.payload = json::required<std::string>(j, "payload");
    return m;
}

} // namespace vellor
