#include "platform/audio/dsp/Simd.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace vellor::dsp {
namespace {

bool detectWide() noexcept {
    const char* forced = std::getenv("VELLOR_DSP_SIMD");
    if (forced && std::strcmp(forced, "baseline") == 0) return false;
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

// 0 until first asked (the units ask in prepare(), on the main thread), then
// 1 for the base path, 2 for the wide one. Two threads asking at once reach
// the same answer.
std::atomic<int> state{0};

} // namespace

bool wideSimd() noexcept {
    int s = state.load(std::memory_order_relaxed);
    if (s == 0) {
        s = detectWide() ? 2 : 1;
        state.store(s, std::memory_order_relaxed);
    }
    return s == 2;
}

void allowWideSimd(bool allowed) noexcept { state.store(allowed && detectWide() ? 2 : 1, std::memory_order_relaxed); }

} // namespace vellor::dsp
