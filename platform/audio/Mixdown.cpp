/*
 * Mixes stereo stems down to one mono float WAV. The first stem that can be probed sets the rate
 * at which all are read. A stem that fails is listed in report.skipped and the rest go on; the
 * call fails if none could be mixed, with the first error met, or if writing fails.
 */
#include "platform/audio/Mixdown.h"

#include "platform/audio/AudioFile.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vellor::audio {

Result<MixdownReport> mixDownToWav(const QStringList& stems, const QString& output) {
    MixdownReport report;
    double rate = 0;
    QString firstError;
    std::vector<float> sum;
    for (const QString& path : stems) {
        if (rate == 0) {
            const auto info = probeAudioFile(path);
            if (!info) {
                if (firstError.isEmpty()) firstError = info.error();
                report.skipped << QFileInfo(path).fileName() + QStringLiteral(": ") + info.error();
                continue;
            }
            rate = info->sampleRate;
        }
        const auto stem = readAudioFile(path, rate);
        if (!stem) {
            if (firstError.isEmpty()) firstError = stem.error();
            report.skipped << QFileInfo(path).fileName() + QStringLiteral(": ") + stem.error();
            continue;
        }
        const auto frames = static_cast<std::size_t>(stem->frames());
        // Grows to the longest stem; shorter ones add nothing past their end.
        if (sum.size() < frames) sum.resize(frames, 0.f);
        const float* l = stem->channel(0);
        const float* r = stem->channel(1);
        // The mean of both channels, so a stem with equal channels keeps its level.
        for (std::size_t i = 0; i < frames; ++i) sum[i] += 0.5f * (l[i] + r[i]);
        ++report.mixed;
    }
    if (report.mixed == 0)
        return fail(firstError.isEmpty() ? QStringLiteral("No stems to mix") : firstError);

    float peak = 0.f;
    for (float s : sum) peak = std::max(peak, std::abs(s));
    // Only ever turns down: a peak of 1.6 gives 0.625, while silence keeps 1 and avoids a division
    // by zero.
    const float gain = peak > 1.f ? 1.f / peak : 1.f;
    AudioBuffer mono(1, static_cast<std::int64_t>(sum.size()));
    float* out = mono.channel(0);
    for (std::size_t i = 0; i < sum.size(); ++i) out[i] = sum[i] * gain;
    sum = {};
    const Status written = writeWavFile(output, mono, rate, SampleFormat::Float32);
    if (!written) return fail(written.error());
    return report;
}

} // namespace vellor::audio
