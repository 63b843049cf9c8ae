/*
 * Stands in for the C allocation functions and pthread_mutex_lock, counts the calls made under an
 * open Scope and hands each call on to glibc. A Scope only sets a thread-local flag; note() tests
 * it, adds to counters shared by all threads and lets the first counted call store its stack. Read
 * the results with the scopes closed, since counters and stack are separate variables and are not
 * updated as one.
 */
#include "tests/engine/realtime/RenderWatch.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>

// glibc's own allocator, under the names it exports for replacements.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

using vellor::test::RenderWatch;

// Plain flags, initialised as constants: reading them allocates nothing.
thread_local bool watching = false;
// Set while backtrace() runs, so that allocations or locks it makes itself are not counted and
// cannot re-enter the capture.
thread_local bool recording = false;

std::atomic<std::uint64_t> allocations{0};
std::atomic<std::uint64_t> frees{0};
std::atomic<std::uint64_t> locks{0};

constexpr int kMaxFrames = 32;
void* offender[kMaxFrames];
std::atomic<int> offenderFrames{0};
std::atomic<bool> offenderTaken{false};

void note(std::atomic<std::uint64_t>& counter) {
    if (!watching || recording) return;
    counter.fetch_add(1, std::memory_order_relaxed);
    // exchange() returns the old value, so one caller alone sees false and writes the stack, even
    // with several threads watched.
    if (offenderTaken.exchange(true)) return;
    recording = true;
    offenderFrames.store(backtrace(offender, kMaxFrames));
    recording = false;
}

using LockFn = int (*)(pthread_mutex_t*);
LockFn realLock() {
    // RTLD_NEXT skips the definition in this program; calling pthread_mutex_lock by name would
    // recurse without end.
    static LockFn fn = reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    return fn;
}

// backtrace() loads its unwinder on first use; have that happen now, not
// inside a watched render.
const int warmUp = [] {
    void* frames[2];
    backtrace(frames, 2);
    // Does the symbol lookup ahead of any watched render too.
    realLock();
    return 0;
}();

} // namespace

extern "C" {

void* malloc(std::size_t n) {
    note(allocations);
    return __libc_malloc(n);
}

void* calloc(std::size_t count, std::size_t n) {
    note(allocations);
    return __libc_calloc(count, n);
}

void* realloc(void* p, std::size_t n) {
    note(allocations);
    return __libc_realloc(p, n);
}

void free(void* p) {
    if (p) note(frees);
    __libc_free(p);
}

void* memalign(std::size_t alignment, std::size_t n) {
    note(allocations);
    return __libc_memalign(alignment, n);
}

void* aligned_alloc(std::size_t alignment, std::size_t n) {
    note(allocations);
    return __libc_memalign(alignment, n);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
    note(allocations);
    // A power of two has no bit in common with itself minus one: 16 & 15 is 0, but 24 & 23 is 16
    // and is refused. Errors are returned, and `*out` stays untouched.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = __libc_memalign(alignment, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

int pthread_mutex_lock(pthread_mutex_t* m) {
    note(locks);
    return realLock()(m);
}

} // extern "C"

namespace vellor::test {

RenderWatch::Scope::Scope() { watching = true; }
RenderWatch::Scope::~Scope() { watching = false; }

RenderWatch::Counts RenderWatch::counts() {
    return Counts{allocations.load(), frees.load(), locks.load()};
}

void RenderWatch::reset() {
    allocations = 0;
    frees = 0;
    locks = 0;
    offenderFrames = 0;
    // Cleared last, so a new capture cannot have its frame count zeroed by the line above.
    offenderTaken = false;
}

std::string RenderWatch::firstOffender() {
    std::string text;
    const int n = offenderFrames.load();
    for (int i = 0; i < n; ++i) {
        Dl_info info{};
        std::string line = "?";
        if (dladdr(offender[i], &info) && info.dli_sname) {
            int status = 0;
            char* name = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
            // Plain C names do not demangle and are shown as they are.
            line = status == 0 && name ? name : info.dli_sname;
            std::free(name);
        } else if (info.dli_fname) {
            // No symbol is known for this address, so give its offset in the module, which symbol
            // tools can look up.
            line = std::string(info.dli_fname) + " +" +
                   std::to_string(reinterpret_cast<std::uintptr_t>(offender[i]) -
                                  reinterpret_cast<std::uintptr_t>(info.dli_fbase));
        }
        text += "  " + line + "\n";
    }
    return text;
}

} // namespace vellor::test
