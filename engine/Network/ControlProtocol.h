#pragma once
// The remote-control wire records: a controller's command, and the server's
// typed message. Both travel as one JSON object per WebSocket message.
//
// A command is decoded strictly: it must be an object with a known "type";
// every other member is optional, a null member counts as absent, a member of
// the wrong JSON type fails the whole command, and unknown members are
// ignored. "value" accepts any JSON number (integers included).
#include "platform/core/Json.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace vellor {

struct ControlCommand {
    enum class CommandType { transport, setlist, mixer, humanizer, playbackMode, click, sync };

    CommandType type = CommandType::transport;
    std::optional<std::string> action;
    std::optional<QString> instrument; // a channel name, as the engine takes it
    std::optional<double> value;
    std::optional<QString> songId;
    std::optional<bool> boolValue;

    json::Json toJson() const; // throws json::EncodeError on a non-finite value
    static ControlCommand fromJson(const json::Json& j); // throws json::DecodeError
    // Parses and decodes one message's bytes; throws json::DecodeError.
    static ControlCommand decode(const QByteArray& bytes);
    bool operator==(const ControlCommand&) const = default;
};

std::string_view toString(ControlCommand::CommandType t);
std::optional<ControlCommand::CommandType> commandTypeFromString(std::string_view s);

struct ServerMessage {
    enum class MessageType { status, songLoaded, songList, error };

    MessageType type = MessageType::status;
    std::string payload;

    ServerMessage() = default;
    ServerMessage(MessageType t, std::string p) : type(t), payload(std::move(p)) {}
    static ServerMessage error(std::string text) { return {MessageType::error, std::move(text)}; }

    json::Json toJson() const;
    static ServerMessage fromJson(const json::Json& j); // throws json::DecodeError
    bool operator==(const ServerMessage&) const = default;
};

std::string_view toString(ServerMessage::MessageType t);
std::optional<ServerMessage::MessageType> messageTypeFromString(std::string_view s);

} // namespace vellor
