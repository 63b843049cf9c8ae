#pragma once
// Short sounds of the application itself (the launch sound) played once on
// the engine's main output. The voice lives beside the engine's main mixer and
// stays in the graph across clearAll().
#include "platform/audio/AudioBuffer.h"

#include <memory>

namespace vellor {

class VellorAudioEngine;

// Plays `buffer` once on `engine`'s main output, `delaySeconds` from now, at
// `gain`. Main thread.
void playOneShot(VellorAudioEngine& engine, std::shared_ptr<const audio::AudioBuffer> buffer,
                 double delaySeconds, float gain);

} // namespace vellor
