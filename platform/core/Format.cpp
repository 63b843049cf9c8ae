/*
 * Formats numbers as text: fixed() and its wrappers take a given number of decimals, while
 * shortest() and decimal() use just enough digits to read back as the same value. std::to_chars
 * ignores the locale, whereas snprintf() follows the C locale's decimal point.
 */
#include "platform/core/Format.h"
#include "platform/core/Numeric.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vellor::fmt {

std::string fixed(double v, int decimals) {
    char buf[512];
    int n = std::snprintf(buf, sizeof buf, "%.*f", decimals < 0 ? 0 : decimals, v);
    if (n < 0) return {};
    // n leaves out the terminating zero, so 512 already does not fit. 1e308 with 250 decimals
    // needs 309 + 1 + 250 = 560 characters and takes the second pass.
    if (static_cast<size_t>(n) >= sizeof buf) {
        std::string big(static_cast<size_t>(n) + 1, '\0');
        std::snprintf(big.data(), big.size(), "%.*f", decimals < 0 ? 0 : decimals, v);
        big.resize(static_cast<size_t>(n));
        return big;
    }
    return std::string(buf, static_cast<size_t>(n));
}

QString qfixed(double v, int decimals) { return QString::fromStdString(fixed(v, decimals)); }

std::string signedFixed(double v, int decimals) {
    std::string s = fixed(v, decimals);
    // Zero becomes "+0.00" at two decimals, while -0.001 keeps its minus as "-0.00".
    if (!s.empty() && s[0] != '-' && !std::isnan(v)) s.insert(s.begin(), '+');
    return s;
}

std::string shortest(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

std::string decimal(double v) {
    if (!std::isfinite(v)) return shortest(v);
    const double a = std::fabs(v);
    std::string s;
    // 0.0001 stays "0.0001" and 5 ends as "5.0", but 1e16 becomes "1e+16".
    if (a != 0.0 && (a >= 1e16 || a < 1e-4)) {
        char buf[64];
        auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
        s.assign(buf, res.ptr);
        return s;
    }
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    s.assign(buf, res.ptr);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

QString qdecimal(double v) { return QString::fromStdString(decimal(v)); }

std::string whole(double v) { return std::to_string(saturatingRound<long long>(v)); }

// Minutes do not roll over into hours: 3725 gives "62:05". Negative, infinite or NaN input gives
// "0:00".
QString minutesSeconds(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    const long long total = saturatingCast<long long>(seconds);
    const long long m = total / 60;
    const long long s = total % 60;
    return QString::asprintf("%lld:%02lld", m, s);
}

} // namespace vellor::fmt
