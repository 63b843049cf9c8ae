/*
 * Turns audio files into fixed-length lists of peaks. Each file is streamed through one block
 * buffer, binned in a single pass and scaled so its loudest bin is 1; a second pass runs only when
 * the decoded length differs from the header's. Combining repeats this per file, adds the results
 * and scales the sum.
 */
#include "app/editor/WaveformGenerator.h"

#include "platform/audio/AudioFile.h"
#include "platform/core/Log.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vellor::editor {

namespace {

constexpr sf_count_t kBlockFrames = 16384;

// Closes the handle on every return from generate(). A copy would close it twice, so keep a single
// owner.
struct File {
    SNDFILE* sf = nullptr;
    ~File() {
        if (sf) sf_close(sf);
    }
};

// One pass over the file from its start, binning `frames` frames. Returns
// the frames that decoded (the rest of the file included), or -1 after a
// read error (logged).
std::int64_t binPass(SNDFILE* sf, int channels, std::int64_t frames, int bins, std::vector<float>& peaks,
                     std::vector<float>& block) {
    peaks.assign(static_cast<std::size_t>(bins), 0.0f);
    // A second pass gets the handle where the first left it, at the end of the data.
    if (sf_seek(sf, 0, SEEK_SET) < 0) {
        log("Waveform", QStringLiteral("Failed to read: ") + QString::fromUtf8(sf_strerror(sf)));
        return -1;
    }
    // With 10 frames and 4 bins, perBin is 2 and covered is 8; frame 8 would index bin 4, past the
    // end. With fewer frames than bins, the trailing bins stay 0.
    const std::int64_t perBin = std::max<std::int64_t>(1, frames / bins);
    const std::int64_t covered = std::min<std::int64_t>(frames, perBin * bins);
    std::int64_t at = 0;
    for (;;) {
        const sf_count_t got = sf_readf_float(sf, block.data(), kBlockFrames);
        if (got <= 0) break;
        // Beyond covered nothing is binned, but reading goes on so the result counts all decoded
        // frames.
        const std::int64_t end = std::min<std::int64_t>(at + got, covered);
        for (std::int64_t f = at; f < end; ++f) {
            float& peak = peaks[static_cast<std::size_t>(f / perBin)];
            const float* frame = block.data() + (f - at) * channels;
            for (int c = 0; c < channels; ++c) {
                const float v = std::fabs(frame[c]);
                if (v > peak) peak = v;
            }
        }
        at += got;
    }
    // A read gives 0 both at the end and on an error; sf_error tells them apart.
    if (sf_error(sf) != SF_ERR_NO_ERROR) {
        log("Waveform", QStringLiteral("Failed to read: ") + QString::fromUtf8(sf_strerror(sf)));
        return -1;
    }
    return at;
}

void normalise(std::vector<float>& bins) {
    const float top = bins.empty() ? 1.0f : *std::max_element(bins.begin(), bins.end());
    if (top > 0.0f)
        for (float& v : bins) v /= top;
}

} // namespace

std::optional<WaveformGenerator::Waveform> WaveformGenerator::generate(const QString& path, int sampleCount) {
    if (sampleCount <= 0) return std::nullopt;
    audio::AudioFileInfo info;
    auto opened = audio::openSoundFile(path, info);
    if (!opened) return std::nullopt;
    File file{*opened};
    if (info.frames <= 0 || info.channels <= 0) return std::nullopt;

    std::vector<float> block(static_cast<std::size_t>(kBlockFrames) * static_cast<std::size_t>(info.channels));
    Waveform peaks;
    peaks.reserve(static_cast<std::size_t>(sampleCount));
    const std::int64_t decoded = binPass(file.sf, info.channels, info.frames, sampleCount, peaks, block);
    if (decoded < 0) return std::nullopt;
    // If the header claims 1000 frames, 4 bins take 250 each; when only 600 decode, the last bin
    // stays empty, so the second pass takes 150 each.
    if (decoded != info.frames) {
        // The header promised another length: bin what really decodes.
        if (decoded == 0) return std::nullopt;
        if (binPass(file.sf, info.channels, decoded, sampleCount, peaks, block) < 0) return std::nullopt;
    }
    normalise(peaks);
    return peaks;
}

std::optional<WaveformGenerator::Waveform> WaveformGenerator::generateCombined(const QStringList& files,
                                                                                int sampleCount) {
    if (sampleCount <= 0) return std::nullopt;
    Waveform sum(static_cast<std::size_t>(sampleCount), 0.0f);
    int read = 0;
    for (const QString& path : files) {
        const auto one = generate(path, sampleCount);
        if (!one) continue;
        for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += (*one)[i];
        ++read;
    }
    if (read == 0) return std::nullopt;
    normalise(sum);
    log("Waveform", QStringLiteral("Combined %1 stems into waveform").arg(read));
    return sum;
}

} // namespace vellor::editor
