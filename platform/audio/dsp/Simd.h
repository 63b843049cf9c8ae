#pragma once
// Four- and eight-lane float vectors for the effect units' inner loops.
// Written with the compiler's generic vector types, so they build for any
// target; on x86-64 (SSE2 is part of the base architecture) min, max and the
// loads use the instructions directly.
//
// Wide path: a hot loop can be compiled twice, once for the base architecture
// and once for x86-64-v3 (AVX2, FMA), and pick one at run time:
//
//     template <int>                           // the body, written once
//     [[gnu::always_inline]] inline void body(...) { ... }
//     VELLOR_WIDE void runWide(...) { body<1>(...); }
//     void runBase(...) { body<0>(...); }
//     ...  wideSimd() ? runWide(...) : runBase(...);
//
// The body is inlined into both, so each is compiled for its own target.
// Eight-lane vectors work on both paths (the base one splits them in two).
// wideSimd() is settled the first time it is asked (units ask in prepare(),
// on the main thread): true when the processor has AVX2 and FMA and
// VELLOR_DSP_SIMD is not "baseline" (the tests run both paths).
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__x86_64__)
#define VELLOR_WIDE [[gnu::target("arch=x86-64-v3")]]
#else
#define VELLOR_WIDE
#endif

namespace vellor::dsp {

// Whether the wide path runs (see above). Once settled, a plain read; safe on
// the audio thread.
bool wideSimd() noexcept;

// Tests: false puts every unit on the base path, true back on what the
// processor and VELLOR_DSP_SIMD allow, so one program can set the two side
// by side. Units that settle their path in prepare() take it from their next
// prepare(). Never while audio runs.
void allowWideSimd(bool allowed) noexcept;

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

// Eight lanes. The helpers are always inlined, so they take the target of
// the loop they are used in (32-byte vectors passed by value between
// functions of different targets would change the calling convention).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
using V8 = float __attribute__((vector_size(32)));
using V8i = int __attribute__((vector_size(32)));

[[gnu::always_inline]] inline V8 splat8(float v) noexcept { return V8{v, v, v, v, v, v, v, v}; }

[[gnu::always_inline]] inline V8 load8(const float* p) noexcept {
    V8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void store8(float* p, V8 v) noexcept { std::memcpy(p, &v, sizeof v); }

// Two four-lane halves as one (a low, b high), and back.
[[gnu::always_inline]] inline V8 join8(V4 lo, V4 hi) noexcept {
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
}
[[gnu::always_inline]] inline V4 low4(V8 v) noexcept { return __builtin_shufflevector(v, v, 0, 1, 2, 3); }
[[gnu::always_inline]] inline V4 high4(V8 v) noexcept { return __builtin_shufflevector(v, v, 4, 5, 6, 7); }

// Lane by lane: the larger (smaller) of a and b.
[[gnu::always_inline]] inline V8 max8(V8 a, V8 b) noexcept { return a > b ? a : b; }
[[gnu::always_inline]] inline V8 min8(V8 a, V8 b) noexcept { return a < b ? a : b; }
[[gnu::always_inline]] inline V8 abs8(V8 v) noexcept {
    return reinterpret_cast<V8>(reinterpret_cast<V8i>(v) & 0x7fffffff);
}
#pragma GCC diagnostic pop

} // namespace vellor::dsp
