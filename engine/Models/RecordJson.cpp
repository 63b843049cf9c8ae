/*
 * Turns a float into the double nearest to the float's own short decimal text.
 */
#include "engine/Models/RecordJson.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vellor::records {

double number(float v, std::string_view key) {
    if (!std::isfinite(v)) json::finite(static_cast<double>(v), key); // throws
    char buf[32];
    // One byte stays free because to_chars writes no terminator and strtod needs one.
    const auto res = std::to_chars(buf, buf + sizeof(buf) - 1, v);
    *res.ptr = '\0';
    return std::strtod(buf, nullptr);
}

} // namespace vellor::records
