#pragma once
// What an audio file's header may claim before buffers are sized from it.
// Plain C++ on libsndfile's header record, so the analyser program (which
// has no Qt) checks files the same way the app does.
#include <sndfile.h>

#include <cstdint>
#include <string>

namespace vellor::audio {

inline constexpr int kMinSampleRate = 8000;
inline constexpr int kMaxSampleRate = 384000;
inline constexpr int kMaxChannels = 32;
// Samples one byte of a compressed file can stand for at the most (a lossless
// coder's constant blocks of silence come closest).
inline constexpr double kMaxSamplesPerCompressedByte = 4096.0;

// Bytes one sample takes in the file for the uncompressed encodings; 0 for
// compressed ones, whose size says less about their length. A FLAC or Ogg
// file names the sample format it decodes to (16-bit PCM), not what it
// stores.
inline int pcmBytesPerSample(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_FLAC:
    case SF_FORMAT_OGG:
    case SF_FORMAT_MPEG: return 0;
    default: break;
    }
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: return 1;
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 0;
    }
}

// Why the header cannot be trusted ("a sample rate of 1 Hz (8000 to 384000 Hz
// are read)"), or an empty text when it can.
inline std::string headerProblem(const SF_INFO& info, std::int64_t fileBytes) {
    if (info.samplerate < kMinSampleRate || info.samplerate > kMaxSampleRate)
        return "a sample rate of " + std::to_string(info.samplerate) + " Hz (" + std::to_string(kMinSampleRate) +
               " to " + std::to_string(kMaxSampleRate) + " Hz are read)";
    if (info.channels < 1 || info.channels > kMaxChannels)
        return std::to_string(info.channels) + " channels (1 to " + std::to_string(kMaxChannels) + " are read)";
    if (info.frames < 0) return "a negative length";
    const double samples = static_cast<double>(info.frames) * info.channels;
    const int bytes = pcmBytesPerSample(info.format);
    const double room = bytes > 0 ? static_cast<double>(fileBytes) / bytes
                                  : static_cast<double>(fileBytes) * kMaxSamplesPerCompressedByte;
    if (samples > room)
        return std::to_string(info.frames) + " frames, more than its " + std::to_string(fileBytes) +
               " bytes can hold";
    return {};
}

} // namespace vellor::audio
