#pragma once
// Reading an instrument's MIDI part while a song loads.
#include "engine/Models/NoteEvent.h"
#include "platform/core/Result.h"

#include <QString>

#include <optional>
#include <vector>

namespace vellor {

// The notes of `instrument`'s MIDI file for a song at `bpm`:
// - the notes, when the part can play;
// - none, when its notes cannot be timed: a song tempo that is not a positive
//   finite number, or a file whose time division is 0. The part is skipped
//   with a log line and the song loads and plays without it;
// - an error (the file's error text, or the parser's description) when the
//   file cannot be read or is not a Standard MIDI File: the load fails.
Result<std::optional<std::vector<NoteEvent>>> readMidiPart(const QString& instrument, const QString& filePath,
                                                           double bpm);

} // namespace vellor
