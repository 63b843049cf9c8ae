#pragma once
// Peak levels of audio files for drawing an overview waveform: a fixed
// number of bins, each the largest absolute sample (over all channels) of
// its stretch of frames, normalised so the loudest bin is 1.
//
// A file of F frames into N bins: F / N frames a bin (at least 1); bin i
// covers frames i*(F/N) up to (i+1)*(F/N); the F mod N frames left at the
// end belong to no bin. Files are read block by block, so a long stem never
// sits whole in memory; the bins are those of reading the whole file at once
// (a file that decodes fewer frames than its header claims is binned by what
// decoded).
//
// Several files: each is normalised on its own, the waveforms are summed
// bin by bin (aligned by bin, not by time) and normalised again, so every
// stem weighs the same however quiet it is.
//
// No state; safe on any thread. Callers run it on a worker.
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vellor::editor {

class WaveformGenerator {
public:
    using Waveform = std::vector<float>;

    // `sampleCount` bins (> 0) of one file; none when the file cannot be
    // opened as audio, is empty, or fails while reading ("[Waveform] Failed
    // to read: " and the reason). Silence gives all zeros.
    static std::optional<Waveform> generate(const QString& file, int sampleCount);

    // The files' waveforms summed and normalised; none when no file could
    // be read. Logs "[Waveform] Combined <n> stems into waveform" with the
    // number of files read.
    static std::optional<Waveform> generateCombined(const QStringList& files, int sampleCount);
};

} // namespace vellor::editor
