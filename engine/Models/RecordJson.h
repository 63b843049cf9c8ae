#pragma once
// Small pieces shared by the records' JSON forms: enumerations travel as
// their raw-value strings, floats are written in their shortest form, and
// every number written must be finite.
#include "platform/core/Json.h"

#include <optional>
#include <string>
#include <string_view>

namespace vellor::records {

// Decodes an enumeration from its raw-value string with `parse` (exact,
// case-sensitive). A non-string or an unknown raw value fails.
template <class E, class Parse>
E enumFromJson(const json::Json& v, std::string_view key, Parse&& parse) {
    if (!v.is_string()) throw json::DecodeError("expected a string (\"" + std::string(key) + "\")");
    const auto& s = v.get_ref<const std::string&>();
    if (auto e = parse(s)) return *e;
    throw json::DecodeError("unknown value \"" + s + "\" (\"" + std::string(key) + "\")");
}

// A double for writing: refuses non-finite values.
inline double number(double v, std::string_view key) { return json::finite(v, key); }

// A float for writing: refuses non-finite values and widens through the
// float's shortest decimal text, so 0.8f is written as 0.8, not 0.800000011920929.
double number(float v, std::string_view key);

} // namespace vellor::records
