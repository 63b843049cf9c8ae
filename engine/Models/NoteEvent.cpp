/*
 * Converts playing techniques to their raw-value text and back; the switch in toString is the one
 * table both directions read.
 */
#include "engine/Models/NoteEvent.h"

namespace vellor {

std::string_view toString(Articulation a) {
    switch (a) {
    case Articulation::sustain: return "sustain";
    case Articulation::muted: return "muted";
    case Articulation::staccato: return "staccato";
    case Articulation::slideUp: return "slideUp";
    case Articulation::slideDown: return "slideDown";
    case Articulation::hammerOn: return "hammerOn";
    case Articulation::pullOff: return "pullOff";
    case Articulation::ghostNote: return "ghostNote";
    case Articulation::harmonic: return "harmonic";
    case Articulation::pop: return "pop";
    case Articulation::slap: return "slap";
    }
    // Reached only by a value outside the enumeration, such as one cast from an integer.
    return "sustain";
}

std::optional<Articulation> articulationFromString(std::string_view s) {
    // An enumerator left out of allArticulations would never parse, even with its text in
    // toString.
    for (Articulation a : allArticulations)
        if (toString(a) == s) return a;
    return std::nullopt;
}

} // namespace vellor
