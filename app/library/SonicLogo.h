#pragma once
// The launch sound: looked up among the application's resources and played
// once on the engine's main output, softly and a moment after the splash
// appears. Problems are only logged; the splash runs the same without sound.
#include "platform/audio/AudioBuffer.h"

#include <QString>

#include <memory>
#include <optional>

namespace vellor {
class VellorEngine;
}

namespace vellor::library {

class SonicLogo {
public:
    static constexpr double kDelaySeconds = 0.15;
    static constexpr float kVolume = 0.6f;

    // The one instance of the process (main thread only).
    static SonicLogo& shared();

    // Looks the sound up in `resourceDir` (default: the application's
    // resource folder) and plays it on `engine`'s output.
    void play(VellorEngine& engine);
    // The first file of the names and extensions tried, in order, that reads
    // as audio at `sampleRate`; logs each failure and the outcome.
    static std::shared_ptr<const audio::AudioBuffer> find(const QString& resourceDir, double sampleRate,
                                                          QString* chosen = nullptr);

    void setResourceDir(std::optional<QString> dir) { resourceDir_ = std::move(dir); }

private:
    std::optional<QString> resourceDir_;
};

} // namespace vellor::library
