#pragma once
// Scheduling for the threads that keep the audio going. The render thread of
// a sink without a device asks for real-time scheduling (SCHED_FIFO); the
// pitch workers, whose audio is due within a few tens of milliseconds, for
// real-time scheduling one step below it (else above normal); the disk
// readers, which keep seconds in hand, for a priority above normal. Each is
// tried directly, where the user's limits allow it, and then through the
// desktop's RealtimeKit over D-Bus; a thread that gets neither keeps running
// at normal priority. Main thread only: the
// thread itself only tells its kernel id (currentThreadId()).
#include <QString>

#include <sys/types.h>

namespace vellor::audio {

enum class ThreadRole {
    Render,     // real-time
    AheadOfRender, // above normal, below the render thread
    RenderHelper,  // real-time just below the render thread, else above normal
};

// Kernel id of the calling thread.
pid_t currentThreadId() noexcept;

// Raises thread `tid` of this process for `role`; returns what it got, in
// words ("SCHED_FIFO 10 (RealtimeKit)", "nice -10", "normal"). Logs the first
// outcome for each kind of thread (`what`, e.g. "Disk reader") once.
QString raiseThread(pid_t tid, ThreadRole role, const char* what);

// Keeps `bytes` at `address` in memory (no paging) where the limits allow;
// returns whether it did. Undo with unlockMemory().
bool lockMemory(const void* address, std::size_t bytes) noexcept;
void unlockMemory(const void* address, std::size_t bytes) noexcept;

} // namespace vellor::audio
