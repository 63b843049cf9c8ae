#pragma once
// One mono file from several stems, for analysis: tempo, key and sections of
// a song come from all of its parts together, whatever order they are listed
// in. Blocking: run on a worker.
#include "platform/core/Result.h"

#include <QString>
#include <QStringList>

namespace vellor::audio {

struct MixdownReport {
    int mixed = 0;        // stems in the mix
    QStringList skipped;  // "<file>: <reason>" for each stem that could not be read
};

// Sums `stems` (any file readAudioFile reads) to mono at the rate of the first
// readable one and writes it to `output` as 32-bit float WAV; the sum is as
// long as the longest stem and scaled down only when its peak would pass full
// scale. A stem that cannot be read is left out and named in the report;
// when none can be read nothing is written and the error is the first reason.
Result<MixdownReport> mixDownToWav(const QStringList& stems, const QString& output);

} // namespace vellor::audio
