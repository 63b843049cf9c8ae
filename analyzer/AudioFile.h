#pragma once
// Reading audio for analysis: any file libsndfile opens, everything else
// through the ffmpeg command-line tool over a pipe. Always mixed to mono.
#include <string>
#include <vector>

namespace vellor::analysis {

struct MonoAudio {
    std::vector<float> samples;
    int sampleRate = 0;
    double duration() const {
        return sampleRate > 0 ? static_cast<double>(samples.size()) / sampleRate : 0.0;
    }
};

// Decodes `path` to mono. libsndfile first; when it cannot open the file,
// ffmpeg converts it (local files only) to 44.1 kHz mono. On failure returns
// false and sets `error` to a one-line reason.
bool decodeMono(const std::string& path, MonoAudio& out, std::string& error);

// Sample-rate conversion (libsamplerate). Returns the input when rates match.
std::vector<float> resample(const std::vector<float>& in, int fromRate, int toRate);

// Writes 16-bit PCM WAV; `channels` copies of the mono signal (clipped to ±1).
bool writeWav16(const std::string& path, const std::vector<float>& mono, int rate, int channels,
                std::string& error);

} // namespace vellor::analysis
