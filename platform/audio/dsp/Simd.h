#pragma once
// Four-lane float vectors for the effect units' inner loops. Written with the
// compiler's generic vector types, so they build for any target; on x86-64
// (SSE2 is part of the base architecture) min, max and the loads use the
// instructions directly.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vellor::dsp {

using V4 = float __attribute__((vector_size(16)));
using V4i = int __attribute__((vector_size(16)));

inline V4 splat4(float v) noexcept { return V4{v, v, v, v}; }

inline V4 load4(const float* p) noexcept {
    V4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store4(float* p, V4 v) noexcept { std::memcpy(p, &v, sizeof v); }

// Lane `k` in every lane.
template <int k>
inline V4 lane4(V4 v) noexcept {
    return __builtin_shuffle(v, V4i{k, k, k, k});
}

// Lane by lane: the larger (smaller) of a and b; with a NaN in a lane, b.
inline V4 max4(V4 a, V4 b) noexcept {
#if defined(__SSE2__)
    return _mm_max_ps(a, b);
#else
    return a > b ? a : b;
#endif
}
inline V4 min4(V4 a, V4 b) noexcept {
#if defined(__SSE2__)
    return _mm_min_ps(a, b);
#else
    return a < b ? a : b;
#endif
}

// Magnitudes (the sign bits cleared).
inline V4 abs4(V4 v) noexcept { return reinterpret_cast<V4>(reinterpret_cast<V4i>(v) & 0x7fffffff); }

// Rows to columns: a b c d become the first, second, third and fourth lanes.
inline void transpose4(V4& a, V4& b, V4& c, V4& d) noexcept {
    const V4 ab0 = __builtin_shuffle(a, b, V4i{0, 4, 1, 5}), ab1 = __builtin_shuffle(a, b, V4i{2, 6, 3, 7});
    const V4 cd0 = __builtin_shuffle(c, d, V4i{0, 4, 1, 5}), cd1 = __builtin_shuffle(c, d, V4i{2, 6, 3, 7});
    a = __builtin_shuffle(ab0, cd0, V4i{0, 1, 4, 5});
    b = __builtin_shuffle(ab0, cd0, V4i{2, 3, 6, 7});
    c = __builtin_shuffle(ab1, cd1, V4i{0, 1, 4, 5});
    d = __builtin_shuffle(ab1, cd1, V4i{2, 3, 6, 7});
}

// The largest of the four lanes.
inline float hmax4(V4 v) noexcept {
    v = max4(v, __builtin_shuffle(v, V4i{2, 3, 0, 1}));
    v = max4(v, __builtin_shuffle(v, V4i{1, 0, 3, 2}));
    return v[0];
}

} // namespace vellor::dsp
