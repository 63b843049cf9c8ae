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
    return QStringLiteral("Count-in: %1 bar%2 (click to change)").arg(bars).arg(bars >= 2 ? QStringLiteral("s") : QString());
}

QString countInTempo(std::optional<double> clickBpm, double songBpm) { return ui::bpmText(clickBpm.value_or(songBpm)); }

int countInBeat(const QString& display) {
    const QStringList pieces = display.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const QString last = pieces.isEmpty() ? QStringLiteral("0") : pieces.last();
    // An optional sign and decimal digits only (no blanks, no other forms).
    qsizetype i = 0;
    if (i < last.size() && (last[i] == QLatin1Char('+') || last[i] == QLatin1Char('-'))) ++i;
    if (i == last.size()) return 0;
    for (qsizetype k = i; k < last.size(); ++k)
        if (last[k] < QLatin1Char('0') || last[k] > QLatin1Char('9')) return 0;
    bool ok = false;
    const int value = last.toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace vellor::mixer
