#pragma once
// Saturating float-to-integer conversion and small numeric guards. Every
// conversion of a double that came from a file, a peer or arithmetic to an
// integer goes through saturatingCast: NaN gives 0, infinities and values out
// of range give the type's limits.
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace vellor {

template <std::integral I>
constexpr I saturatingCast(double v) noexcept {
    if (std::isnan(v)) return I{0};
    constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<I>::max());
    if (v <= lo) return std::numeric_limits<I>::min();
    if (v >= hi) return std::numeric_limits<I>::max();
    return static_cast<I>(v); // truncates toward zero, as a C cast would
}

// Rounds to nearest (halves away from zero) before saturating.
template <std::integral I>
constexpr I saturatingRound(double v) noexcept {
    if (std::isnan(v)) return I{0};
    return saturatingCast<I>(std::round(v));
}

constexpr bool isPositiveFinite(double v) noexcept { return std::isfinite(v) && v > 0.0; }

// Returns v when finite, otherwise fallback.
constexpr double finiteOr(double v, double fallback) noexcept { return std::isfinite(v) ? v : fallback; }

} // namespace vellor
