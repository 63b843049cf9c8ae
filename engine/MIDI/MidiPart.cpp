/*
 * Turns one MIDI file into notes and sorts what can go wrong into two kinds. A success holding an
 * empty optional means the song loads without this part; a failed result stops the load. The tempo
 * is checked first, then the file is read whole and its bytes parsed.
 */
#include "engine/MIDI/MidiPart.h"

#include "engine/MIDI/MIDIFileParser.h"
#include "platform/core/SafeFile.h"

#include <QFileInfo>

#include <new>
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Numeric.h"


namespace vellor {

namespace {
void logSkipped(const QString& instrument, const QString& why) {
    // One arg call fills both places in a single pass, so a %2 inside an instrument name is not
    // taken for a placeholder.
    log("VellorEngine", QStringLiteral("⚠️ %1: MIDI part skipped (%2)").arg(instrument, why));
}
} // namespace

Result<std::optional<std::vector<NoteEvent>>> readMidiPart(const QString& instrument, const QString& filePath,
                                                           double bpm) {
    // bpm is only checked, since the notes stay in beats. Checking before the read means that a
    // bad tempo skips the part even when its file is missing.
    if (!isPositiveFinite(bpm)) {
        logSkipped(instrument, QStringLiteral("tempo %1 cannot time notes").arg(fmt::qdecimal(bpm)));
        return std::optional<std::vector<NoteEvent>>();
    }
    try {
        auto bytes = readRegularFile(filePath, {}, kMaxMidiFileBytes);
        if (!bytes)
            return fail(QStringLiteral("Could not read MIDI part “%1”: %2").arg(QFileInfo(filePath).fileName(), bytes.error().reason));
        auto parsed = MIDIFileParser::parseMIDIData(bytes.value());
        if (!parsed) {
            if (parsed.error() == MIDIParseError::invalidDivision) {
                logSkipped(instrument, describe(parsed.error()));
                return std::optional<std::vector<NoteEvent>>();
            }
            return fail(describe(parsed.error()));
        }
        return std::optional<std::vector<NoteEvent>>(std::move(parsed.value()));
    } catch (const std::bad_alloc&) {
        return fail(QStringLiteral("MIDI part “%1”: not enough memory to read its notes").arg(QFileInfo(filePath).fileName()));
    }
}

} // namespace vellor
