/*
 * Gives the count-in button its next value and its texts, from the bar count alone. A count
 * outside the cycle, such as 3, goes to 0.
 */
#include "app/mixer/TransportLogic.h"

#include "platform/core/Numeric.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace vellor::mixer {

int nextCountInBars(int bars) {
    switch (bars) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    default: return 0;
    }
}

QString countInLabel(int bars) { return bars <= 0 ? QStringLiteral("—") : QString::number(bars); }

QString countInHelp(int bars) {
    if (bars <= 0) return QStringLiteral("Count-in: OFF (click to enable)");
    // The second placeholder is the plural ending, empty for 1 bar.
    return QStringLiteral("Count-in: %1 bar%2 (click to change)").arg(bars).arg(bars >= 2 ? QStringLiteral("s") : QString());
}

} // namespace vellor::mixer
