#pragma once
// Watches what a thread does while it renders audio. This program replaces
// malloc, free and their relatives (which operator new and delete use) and
// pthread_mutex_lock for the whole process; while a RenderWatch::Scope is
// open on a thread, every call of these on that thread is counted, and the
// call stack of the first one is kept for the failure message.
#include <cstdint>
#include <string>

namespace vellor::test {

struct RenderWatch {
    struct Counts {
        std::uint64_t allocations = 0; // malloc, calloc, realloc, aligned allocations (and new)
        std::uint64_t frees = 0;       // free of a non-null pointer (and delete)
        std::uint64_t locks = 0;       // pthread_mutex_lock (std::mutex and its kin)
    };

    // Counts on this thread while it lives (scopes do not nest).
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    // Totals since the last reset(), from every scope on every thread.
    static Counts counts();
    static void reset();
    // The call stack of the first counted call since reset(), one frame a line.
    static std::string firstOffender();
};

} // namespace vellor::test
