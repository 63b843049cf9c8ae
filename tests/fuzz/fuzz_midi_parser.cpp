// Feeds arbitrary bytes to the MIDI file parser. Beyond the sanitizers'
// checks, every parse that succeeds must give well-formed events.
#include "engine/MIDI/MIDIFileParser.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto result = vellor::MIDIFileParser::parseMIDIData({data, size});
    if (!result.ok()) return 0;
    double previousStart = 0;
    for (const auto& e : result.value()) {
        if (e.channel > 15) __builtin_trap();
        if (!std::isfinite(e.startBeat) || e.startBeat < previousStart) __builtin_trap();
        if (!std::isfinite(e.duration) || e.duration < 0.01) __builtin_trap();
        if (e.velocity == 0 || e.articulation != vellor::Articulation::sustain) __builtin_trap();
        previousStart = e.startBeat;
    }
    return 0;
}
