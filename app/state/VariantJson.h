#pragma once
// Records between C++ and QML: a JSON value as the QVariant QML reads (maps,
// lists, numbers, strings, booleans, null), and back.
#include "platform/core/Json.h"

#include <QVariant>

#include <optional>

namespace vellor {

QVariant toVariant(const json::Json& value);
// The JSON form of a value from QML; none when it cannot be one (a
// non-finite number, an object that is not a plain value).
std::optional<json::Json> toJson(const QVariant& value);

// A record (anything with a static fromJson) from its JSON form in QML;
// none when the value is not such a record.
template <class Record>
std::optional<Record> recordFromVariant(const QVariant& value) {
    const auto j = toJson(value);
    if (!j) return std::nullopt;
    try {
        return Record::fromJson(*j);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

} // namespace vellor
