/*
 * Converts between the JSON library's values and QVariant by writing compact text with one parser
 * and reading it with the other. Both directions wrap the value in a one-element array and unwrap
 * it at the end.
 */
#include "app/state/VariantJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace vellor {

QVariant toVariant(const json::Json& value) {
    // A JSON null becomes a valid variant holding nullptr, distinct from the invalid QVariant
    // returned on failure below.
    if (value.is_null()) return QVariant::fromValue(nullptr);
    // Wrapped in an array, so every kind of value goes through one parser.
    json::Json wrapped = json::Json::array({value});
    const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(wrapped.dump()));
    if (!doc.isArray() || doc.array().isEmpty()) return {};
    return doc.array().first().toVariant();
}

std::optional<json::Json> toJson(const QVariant& value) {
    const QJsonValue v = QJsonValue::fromVariant(value);
    if (v.isUndefined()) return std::nullopt;
    // QJsonDocument holds only an array or object at the top level, so a bare number or string
    // needs the wrapper.
    const QByteArray text = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    const auto parsed = json::tryParse(std::string_view(text.constData(), static_cast<size_t>(text.size())));
    if (!parsed || !parsed->is_array() || parsed->empty()) return std::nullopt;
    return (*parsed)[0];
}

} // namespace vellor
