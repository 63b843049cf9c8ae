/*
 * Checks the JSON form of the control protocol without a server: commands from controllers are
 * decoded and encoded, and so are the messages sent back. Decoding is lenient about unknown keys
 * and nulls but strict about the type and the kind of each known field, and a violation surfaces
 * as json::DecodeError.
 */
#include "engine/Network/ControlProtocol.h"

#include <gtest/gtest.h>

#include <string>

using namespace vellor;
using CommandType = ControlCommand::CommandType;

namespace {
ControlCommand decode(const std::string& text) { return ControlCommand::decode(QByteArray::fromStdString(text)); }
} // namespace

// Unknown keys such as "extra" are skipped, and a whole number is accepted where a double is kept:
// 1 reads as 1.0.
TEST(ControlCommand, DecodesEveryFieldAndIgnoresTheRest) {
    const auto c = decode(R"({"type":"mixer","action":"master","instrument":"bass","value":1,)"
                          R"("songId":"S1","boolValue":true,"extra":{"x":1}})");
    EXPECT_EQ(c.type, CommandType::mixer);
    EXPECT_EQ(c.action, "master");
    EXPECT_EQ(c.instrument, "bass");
    ASSERT_TRUE(c.value.has_value());
    EXPECT_EQ(*c.value, 1.0);
    EXPECT_EQ(c.songId, "S1");
    EXPECT_EQ(c.boolValue, true);

    const auto bare = decode(R"({"type":"transport","action":"togglePause","instrument":null})");
    EXPECT_EQ(bare.type, CommandType::transport);
    EXPECT_EQ(bare.action, "togglePause");
    // An explicit null counts the same as a missing key, so `instrument` is empty like the fields
    // that were never sent.
    EXPECT_FALSE(bare.instrument || bare.value || bare.songId || bare.boolValue);
}

TEST(ControlCommand, EveryTypeRoundTrips) {
    for (const char* name : {"transport", "setlist", "mixer", "humanizer", "playbackMode", "click", "sync"}) {
        const auto c = decode(std::string(R"({"type":")") + name + R"("})");
        EXPECT_EQ(toString(c.type), name);
        // Fields that are not set are left out of the encoding, not written as null, so the text
        // comes back exactly as it went in.
        EXPECT_EQ(json::compact(c.toJson()), std::string(R"({"type":")") + name + R"("})");
    }
    // Every optional field is filled. The false at the end matters: it must come back as a present
    // value, not as an absent one.
    ControlCommand full{CommandType::click, "offset", "drums", 0.5, "id", false};
    EXPECT_EQ(ControlCommand::fromJson(full.toJson()), full);
}

TEST(ControlCommand, RefusesMalformedCommands) {
    const char* bad[] = {
        "",                                          // empty
        "not json",                                  // not JSON
        R"([{"type":"transport"}])",                 // not an object
        R"({"action":"play"})",                      // no type
        R"({"type":null,"action":"play"})",          // null type
        R"({"type":"Transport"})",                   // raw values are case-sensitive
        R"({"type":"teleport"})",                    // unknown type
        R"({"type":3})",                             // type of the wrong JSON type
        R"({"type":"mixer","value":"0.5"})",         // number as text
        R"({"type":"mixer","value":NaN})",           // not JSON numbers
        R"({"type":"mixer","value":Infinity})",
        R"({"type":"mixer","value":1e999})",         // overflows a double
        R"({"type":"mixer","boolValue":1})",         // number for a boolean
        R"({"type":"mixer","instrument":["bass"]})", // array for a string
        "{\"type\":\"setlist\",\"songId\":\"\xff\xfe\"}", // not UTF-8
    };
    for (const char* text : bad) EXPECT_THROW(decode(text), json::DecodeError) << text;
}

TEST(ServerMessage, AlwaysCarriesTypeAndPayload) {
    // The expected text has "payload" before "type" because keys are written in alphabetical
    // order.
    EXPECT_EQ(json::compact(ServerMessage::error("Song not found").toJson()),
              R"({"payload":"Song not found","type":"error"})");
    // An empty payload still has to be written out: decoding a message without the key throws, as
    // the next check shows.
    const ServerMessage m{ServerMessage::MessageType::songList, ""};
    EXPECT_EQ(ServerMessage::fromJson(m.toJson()), m);
    EXPECT_THROW(ServerMessage::fromJson(json::parse(std::string_view(R"({"type":"status"})"))), json::DecodeError);
    EXPECT_THROW(ServerMessage::fromJson(json::parse(std::string_view(R"({"type":"other","payload":""})"))),
                 json::DecodeError);
}
