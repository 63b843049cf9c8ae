#pragma once
// The mixer's channel row as plain functions: the strip widths. The order
// of the stems (shared with the song page) is app/ui/StemOrder.h.

namespace vellor::mixer {

inline constexpr double kMinStripWidth = 64.0;
inline constexpr double kMinClickOnlyStripWidth = 120.0;

// The width of every strip in a row `rowWidth` wide with `stemCount` stem
// strips beside the click and master strips: max(W / (n + 2), 64).
double stripWidth(double rowWidth, int stemCount);
// The click and master strips of a click-only entry: max(1.5 w, 120), but
// never so wide that the pair (with its 1-point divider) leaves a row
// `rowWidth` wide, short of the 120 minimum. (A fresh row has no names yet,
// so w is half the row and 1.5 w would not fit.)
double clickOnlyStripWidth(double stripWidth, double rowWidth);

} // namespace vellor::mixer
