/*
 * Splits the row's width among the strips, never below the fixed minimums.
 */
#include "app/mixer/ChannelRowLogic.h"

#include <algorithm>
#include <cmath>

namespace vellor::mixer {

double stripWidth(double rowWidth, int stemCount) {
    const double w = rowWidth / double(std::max(stemCount, 0) + 2);
    return std::isfinite(w) ? std::max(w, kMinStripWidth) : kMinStripWidth;
}

double clickOnlyStripWidth(double stripWidth, double rowWidth) {
    const double fits = std::isfinite(rowWidth) ? (rowWidth - 1.0) / 2.0 : 1.5 * stripWidth;
    // Row 401, w 200.5: 300.75 is wanted, 200 fits, so 200 is returned.
    return std::max(std::min(1.5 * stripWidth, fits), kMinClickOnlyStripWidth);
}

} // namespace vellor::mixer
