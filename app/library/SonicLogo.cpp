/*
 * Finds the launch sound in a resource folder, decodes it at the engine's output rate and hands
 * the buffer to the engine with a fixed delay and volume. Playing is best effort: a missing or
 * undecodable file ends in a log line and no sound.
 */
#include "app/library/SonicLogo.h"

#include "engine/Transport/VellorEngine.h"
#include "platform/audio/AudioFile.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"

#include <QDir>
#include <QFileInfo>

namespace vellor::library {

namespace {
constexpr const char* kTag = "SonicLogo";
}

SonicLogo& SonicLogo::shared() {
    static SonicLogo instance;
    return instance;
}

std::shared_ptr<const audio::AudioBuffer> SonicLogo::find(const QString& resourceDir, double sampleRate,
                                                          QString* chosen) {
    const QDir dir(resourceDir);
    // All four extensions of one name are tried before the next name, so an mp3 under the first
    // name wins over a wav under the second. A file that exists but fails to decode does not end
    // the search.
    for (const char* name : {"VellorLaunch", "vellor-launch", "Vellor-Launch", "launch-sound"}) {
        for (const char* ext : {"wav", "m4a", "aif", "mp3"}) {
            const QString file = QStringLiteral("%1.%2").arg(QLatin1String(name), QLatin1String(ext));
            const QString path = dir.filePath(file);
            if (!QFileInfo(path).isFile()) continue;
            auto audio = audio::readAudioFile(path, sampleRate);
            if (!audio) {
                log(kTag, QStringLiteral("Failed: ") + audio.error());
                continue;
            }
            log(kTag, QStringLiteral("▶️ Playing: ") + file);
            if (chosen) *chosen = file;
            return std::make_shared<const audio::AudioBuffer>(std::move(audio.value()));
        }
    }
    log(kTag, "Launch sound not found in bundle");
    return nullptr;
}

void SonicLogo::play(VellorEngine& engine) {
    const QString dir = resourceDir_.value_or(paths::resourceDir());
    if (auto sound = find(dir, engine.outputSampleRate())) engine.playSound(std::move(sound), kDelaySeconds, kVolume);
}

} // namespace vellor::library
