#include "platform/audio/ThreadPriority.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <sched.h>

using namespace vellor::audio;

namespace {

// A thread that waits until told to end, so its scheduling can be read.
struct Parked {
    std::atomic<pid_t> tid{0};
    std::atomic<bool> quit{false};
    std::thread thread{[this] {
        tid.store(currentThreadId());
        while (!quit.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }};
    Parked() {
        while (tid.load() == 0) std::this_thread::yield();
    }
    ~Parked() {
        quit.store(true);
        thread.join();
    }
    int realtimePriority() const {
        if (sched_getscheduler(tid.load()) != SCHED_FIFO) return 0;
        sched_param p{};
        sched_getparam(tid.load(), &p);
        return p.sched_priority;
    }
};

} // namespace

// Whatever this system allows, a thread that works for the render thread
// never outranks it, and one the system lets run in real time does so below it.
TEST(ThreadPriority, RenderHelpersStayBelowTheRenderThread) {
    Parked render, helper;
    const QString gotRender = raiseThread(render.tid.load(), ThreadRole::Render, "Test render");
    const QString gotHelper = raiseThread(helper.tid.load(), ThreadRole::RenderHelper, "Test helper");
    const int renderPriority = render.realtimePriority();
    const int helperPriority = helper.realtimePriority();
    if (renderPriority > 0) {
        EXPECT_TRUE(gotRender.startsWith("SCHED_FIFO")) << gotRender.toStdString();
        EXPECT_GT(helperPriority, 0) << gotHelper.toStdString();
        EXPECT_LT(helperPriority, renderPriority);
    } else {
        EXPECT_EQ(helperPriority, 0) << gotHelper.toStdString();
    }
}
