#pragma once
// Builds Standard MIDI File bytes in tests.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace vellor::test {

using Bytes = std::vector<std::uint8_t>;

inline void putBE(Bytes& b, std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// An "MTrk" chunk around the given event bytes.
inline Bytes track(const Bytes& events) {
    Bytes b{'M', 'T', 'r', 'k'};
    putBE(b, static_cast<std::uint32_t>(events.size()), 4);
    b.insert(b.end(), events.begin(), events.end());
    return b;
}

// A whole file: the "MThd" header followed by the given chunks.
inline Bytes smf(std::uint16_t format, std::uint16_t trackCount, std::uint16_t division,
                 std::initializer_list<Bytes> chunks) {
    Bytes b{'M', 'T', 'h', 'd'};
    putBE(b, 6, 4);
    putBE(b, format, 2);
    putBE(b, trackCount, 2);
    putBE(b, division, 2);
    for (const auto& c : chunks) b.insert(b.end(), c.begin(), c.end());
    return b;
}

inline std::span<const std::uint8_t> view(const Bytes& b) { return {b.data(), b.size()}; }

} // namespace vellor::test
