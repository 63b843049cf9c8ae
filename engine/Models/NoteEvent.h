#pragma once
// One note of an instrument's MIDI part and its playing technique.
#include <QUuid>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vellor {

enum class Articulation {
    sustain,
    muted,
    staccato,
    slideUp,
    slideDown,
    hammerOn,
    pullOff,
    ghostNote,
    harmonic,
    pop,
    slap,
};
inline constexpr std::array<Articulation, 11> allArticulations{
    Articulation::sustain,  Articulation::muted,   Articulation::staccato,  Articulation::slideUp,
    Articulation::slideDown, Articulation::hammerOn, Articulation::pullOff, Articulation::ghostNote,
    Articulation::harmonic, Articulation::pop,     Articulation::slap};
std::string_view toString(Articulation a);
// Exact, case-sensitive match of the raw value ("slideUp"); otherwise none.
std::optional<Articulation> articulationFromString(std::string_view s);

// Every construction makes a fresh identity: two events built from the same
// values are different events. No JSON form.
class NoteEvent {
public:
    NoteEvent(std::uint8_t pitch, std::uint8_t velocity, double startBeat, double duration, std::uint8_t channel,
              Articulation articulation)
        : id(QUuid::createUuid()), pitch(pitch), velocity(velocity), startBeat(startBeat), duration(duration),
          channel(channel), articulation(articulation) {}

    QUuid id;
    std::uint8_t pitch;     // MIDI note number
    std::uint8_t velocity;  // MIDI velocity
    double startBeat;       // beats from the start of the part
    double duration;        // beats
    std::uint8_t channel;   // MIDI channel
    Articulation articulation;
};

} // namespace vellor
