#pragma once
// Reads the notes of a Standard MIDI File into note events timed in beats
// (quarter notes). Every note-on is paired with its note-off; controllers,
// pitch bend, program changes, system-exclusive data and meta events (tempo,
// time signature, names, end of track) are read past and dropped, so the
// file's own tempo plays no part: the engine plays the beats at the song's
// tempo. Formats 0, 1 and 2 are read alike. Keeps no state between calls.
//
// Damaged data never fails a parse beyond the header checks: a file cut
// short, a track length that runs past the data or a missing note-off give
// every note completed before the problem.
#include "engine/Models/NoteEvent.h"
#include "platform/core/Result.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace vellor {

enum class MIDIParseError {
    invalidHeader,
    invalidTrackHeader,
    unexpectedEndOfData, // part of the type; a short file ends the parse quietly instead
    invalidDivision,     // a time division of 0 ticks per quarter note: no note can be timed
};
QString describe(MIDIParseError e);

// The largest MIDI file read: far more notes than any part holds, and a
// bounded amount of memory for the events decoded from it.
constexpr qint64 kMaxMidiFileBytes = 4 * 1024 * 1024;

class MIDIFileParser {
public:
    // Reads the whole file (a regular file of at most kMaxMidiFileBytes,
    // refused before reading otherwise); a read failure gives the file's
    // error text, a parse failure the description of its MIDIParseError.
    static Result<std::vector<NoteEvent>, QString> parse(const QString& filePath);
    // The events of all tracks, sorted by start (stable: notes that start
    // together keep the order in which they were closed, track after track).
    static Result<std::vector<NoteEvent>, MIDIParseError> parseMIDIData(std::span<const std::uint8_t> data);
    static Result<std::vector<NoteEvent>, MIDIParseError> parseMIDIData(const QByteArray& data);
};

} // namespace vellor
