#include "platform/core/Json.h"

namespace vellor::json {

Json parse(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        throw DecodeError(std::string("malformed JSON: ") + e.what());
    }
}

Json parse(const QByteArray& text) { return parse(std::string_view(text.constData(), static_cast<size_t>(text.size()))); }

std::optional<Json> tryParse(std::string_view text) {
    Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

namespace detail {
void fail(std::string_view key, std::string_view what) {
    std::string msg;
    msg += what;
    msg += " (\"";
    msg += key;
    msg += "\")";
    throw DecodeError(msg);
}
} // namespace detail

void requireObject(const Json& obj, std::string_view what) {
    if (!obj.is_object()) detail::fail(what, "expected an object");
}

double finite(double v, std::string_view what) {
    if (!std::isfinite(v)) throw EncodeError(std::string("cannot encode non-finite ") + std::string(what));
    return v;
}

namespace {
template <class J>
std::string dumpChecked(const J& j, int indent) {
    try {
        return j.dump(indent, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& e) {
        throw EncodeError(e.what());
    }
}
template <class J>
bool hasNonFinite(const J& j) {
    if (j.is_number_float()) return !std::isfinite(j.template get<double>());
    if (j.is_structured())
        for (const auto& e : j)
            if (hasNonFinite(e)) return true;
    return false;
}
template <class J>
std::string dumpFinite(const J& j, int indent) {
    if (hasNonFinite(j)) throw EncodeError("cannot encode non-finite number");
    return dumpChecked(j, indent);
}
} // namespace

std::string pretty(const Json& j) { return dumpFinite(j, 2); }
std::string pretty(const OrderedJson& j) { return dumpFinite(j, 2); }
std::string compact(const Json& j) { return dumpFinite(j, -1); }
std::string compact(const OrderedJson& j) { return dumpFinite(j, -1); }
QByteArray toBytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

} // namespace vellor::json
