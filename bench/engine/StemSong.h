#pragma once
// The song the engine benchmarks play: a package of stereo stems generated
// on disk, one WAV file each.
#include "engine/Models/Song.h"

#include <QString>

#include <functional>
#include <string>

namespace vellor::bench {

// Sample `frame` of stem `stem` (both channels carry it). Called stem after
// stem, frame after frame.
using StemSignal = std::function<float(int stem, std::int64_t frame)>;

inline constexpr double kStemRate = 44100.0;

// Writes `stems` stems ("stem0", "stem1", …) of `seconds` whole seconds at
// 44.1 kHz into `songsDir`/<id>.vellor and returns the song's record.
Song writeStemSong(const QString& songsDir, const std::string& id, const std::string& title, int stems, int seconds,
                   const StemSignal& signal);

// Stems that swell and decay on every beat at 120 BPM, each its own pitch
// and on its own offset, so meters and lights move as in a song.
StemSignal pulsingStems();

} // namespace vellor::bench
