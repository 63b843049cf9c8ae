#pragma once
// Strict JSON decoding and checked encoding on nlohmann-json.
//
// Decoding rules (every record of the program follows them, but those a
// song keeps beside it that are read with Members below):
//  - a missing or null required member fails;
//  - a member of the wrong JSON type fails (a string for a number, a number
//    with a fraction for an integer, an integer out of range);
//  - members a record does not define are ignored;
//  - a missing or null optional member is absent.
// Encoding refuses non-finite doubles (JSON cannot hold them).
#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vellor::json {

using Json = nlohmann::json;            // sorted keys
using OrderedJson = nlohmann::ordered_json; // insertion order

struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A text nested deeper than kMaxDepth (below): malformed, and said so apart.
struct TooDeepError : DecodeError {
    using DecodeError::DecodeError;
};
struct EncodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The deepest nesting of arrays and objects a text may have, far beyond any
// record of ours. Reading, copying and writing a value cost a call per
// level, so a text nested deeper is refused as malformed by every parse
// below ("nested more than 512 levels deep").
constexpr std::size_t kMaxDepth = 512;
// Whether `text` opens more than kMaxDepth arrays and objects inside one
// another (brackets inside strings do not count). One pass, no allocation;
// for parsers of our own, such as one with a callback.
bool nestedTooDeep(std::string_view text);
// What is wrong with such a text.
inline constexpr std::string_view kTooDeep = "nested more than 512 levels deep";

// Parses text; throws DecodeError on malformed JSON (TooDeepError when nested
// too deep).
Json parse(std::string_view text);
Json parse(const QByteArray& text);
// Parses without throwing; nullopt on malformed JSON.
std::optional<Json> tryParse(std::string_view text);

// The string that the member `key` of the object `text` holds, read
// without building the document (a whole file is read through, so that a
// text that is not JSON gives none, as tryParse would): none when the text
// is not one JSON object, has no such member or holds another kind of value
// there. Of a member given twice, the last counts, as for parse().
std::optional<std::string> memberString(std::string_view text, std::string_view key);

// Parses without throwing, for files where one value that cannot be read
// must not cost the rest: the numbers JSON has no room for (the bare words
// NaN, Infinity and -Infinity outside strings, and numbers too large for a
// double such as 1e999) each become an unreadable number that keeps its
// text. nullopt on anything else malformed.
std::optional<Json> tryParseTolerant(std::string_view text);
// Whether `v` is such an unreadable number.
bool isUnreadableNumber(const Json& v);
// A value as a log line shows it: its JSON text ("loud" with its quotes,
// null, an unreadable number as it was written), cut to 40 characters with
// "…". May hold any character: the line's writer makes it one line. Only
// what is shown is written out, however large or deep the value.
std::string shown(const Json& v);
// What is wrong with a value that is not of the `kind` wanted ("a number"):
// "\"loud\" is not a number", "1e999 is not a finite number".
std::string notOfKind(const Json& v, std::string_view kind);

namespace detail {
[[noreturn]] void fail(std::string_view key, std::string_view what);

template <class T>
T as(const Json& v, std::string_view key) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean()) fail(key, "expected a boolean");
        return v.get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!v.is_string()) fail(key, "expected a string");
        return v.get<std::string>();
    } else if constexpr (std::is_same_v<T, QString>) {
        if (!v.is_string()) fail(key, "expected a string");
        return QString::fromStdString(v.get<std::string>());
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!v.is_number()) fail(key, "expected a number");
        return static_cast<T>(v.get<double>());
    } else if constexpr (std::is_integral_v<T>) {
        if (v.is_number_integer() && !v.is_number_unsigned()) {
            const auto x = v.get<std::int64_t>();
            if (x < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                (x > 0 && static_cast<std::uint64_t>(x) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
                fail(key, "integer out of range");
            return static_cast<T>(x);
        }
        if (v.is_number_unsigned()) {
            const auto x = v.get<std::uint64_t>();
            if (x > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) fail(key, "integer out of range");
            return static_cast<T>(x);
        }
        if (v.is_number_float()) {
            const double d = v.get<double>();
            if (!std::isfinite(d) || std::floor(d) != d) fail(key, "expected an integer");
            if (d < static_cast<double>(std::numeric_limits<T>::min()) ||
                d >= static_cast<double>(std::numeric_limits<T>::max()))
                fail(key, "integer out of range");
            return static_cast<T>(d);
        }
        fail(key, "expected an integer");
    } else {
        static_assert(sizeof(T) == 0, "unsupported type; use the decoder overload");
    }
}
} // namespace detail

// Requires `obj` to be an object.
void requireObject(const Json& obj, std::string_view what = "record");

template <class T>
T required(const Json& obj, const char* key) {
    requireObject(obj);
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) detail::fail(key, "missing required member");
    return detail::as<T>(*it, key);
}

template <class T>
std::optional<T> optional(const Json& obj, const char* key) {
    requireObject(obj);
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::nullopt;
    return detail::as<T>(*it, key);
}

// Nested records: decode(const Json&) -> T.
template <class F>
auto required(const Json& obj, const char* key, F&& decode) -> decltype(decode(obj)) {
    requireObject(obj);
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) detail::fail(key, "missing required member");
    return decode(*it);
}

template <class F>
auto optional(const Json& obj, const char* key, F&& decode) -> std::optional<decltype(decode(obj))> {
    requireObject(obj);
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::nullopt;
    return decode(*it);
}

// Arrays and string-keyed maps of nested records or plain values.
template <class F>
auto arrayOf(const Json& v, std::string_view key, F&& decode) -> std::vector<decltype(decode(v))> {
    if (!v.is_array()) detail::fail(key, "expected an array");
    std::vector<decltype(decode(v))> out;
    out.reserve(v.size());
    for (const auto& e : v) out.push_back(decode(e));
    return out;
}

template <class F>
auto mapOf(const Json& v, std::string_view key, F&& decode) -> std::map<std::string, decltype(decode(v))> {
    if (!v.is_object()) detail::fail(key, "expected an object");
    std::map<std::string, decltype(decode(v))> out;
    for (auto it = v.begin(); it != v.end(); ++it) out.emplace(it.key(), decode(it.value()));
    return out;
}

template <class T>
T value(const Json& v, std::string_view what = "value") { return detail::as<T>(v, what); }

// Reads a record member by member and takes what it can: a member that is
// missing, null or not of its kind (a string or an unreadable number for a
// number, a fraction for a whole number) keeps the value it has, the
// record's default, and goes to the report with its field ("eq.lowGain")
// and what is wrong ("\"loud\" is not a number; read as 0"). Members the
// record does not read are ignored.
class Members {
public:
    using Report = std::function<void(const std::string& field, const std::string& problem)>;

    // `record` is an object; `path` names it in reports ("eq", "" at the
    // top); `report` may be empty.
    Members(const Json& record, std::string path, Report report);

    void read(const char* key, double& v);
    void read(const char* key, bool& v);
    // A whole number; one past the type's reach is held at its end.
    void read(const char* key, std::int64_t& v);
    // An enumeration from its raw-value string: `parse(text)` gives the
    // value or none, `name(value)` its text; `kinds` says what it takes
    // ("NEVE or PARAM").
    template <class E, class Parse, class Name>
    void read(const char* key, E& v, Parse&& parse, Name&& name, std::string_view kinds) {
        take(key, [&](const Json& m) {
            if (!m.is_string()) return false;
            const auto e = parse(m.template get_ref<const std::string&>());
            if (e) v = *e;
            return e.has_value();
        }, kinds, std::string(name(v)));
    }
    // A nested record, read by `readMembers(Members&, R&)`; one that is
    // missing or not an object keeps all its defaults (one report).
    template <class R, class F>
    void record(const char* key, R& r, F&& readMembers) {
        if (const Json* m = recordMember(key)) {
            Members inner(*m, field(key), report_);
            readMembers(inner, r);
        }
    }

private:
    // `decode` takes the member into the record when it can.
    void take(const char* key, const std::function<bool(const Json&)>& decode, std::string_view kind,
              const std::string& shownDefault);
    const Json* recordMember(const char* key);
    std::string field(const char* key) const;
    void tell(const char* key, const std::string& problem) const;

    const Json& record_;
    std::string path_;
    Report report_;
};

// A checked double for encoding: throws EncodeError when not finite.
double finite(double v, std::string_view what = "number");

// Text forms.
std::string pretty(const Json& j);          // 2-space indent, keys sorted
std::string pretty(const OrderedJson& j);   // 2-space indent, insertion order
std::string compact(const Json& j);
// Indented as pretty() for the outer `levels` levels of nesting, compact
// within them: the text grows with the record, never with its depth.
std::string prettyNearTop(const Json& j, int levels);
std::string compact(const OrderedJson& j);
QByteArray toBytes(const std::string& s);

} // namespace vellor::json
