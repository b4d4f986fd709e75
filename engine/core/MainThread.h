// The one hand-off from background threads to the main thread: a locked queue of tasks that the
// frame loop runs at the start of every frame (tests may drain it by hand).
#pragma once

#include <chrono>
#include <functional>

namespace nacre {

class MainThread {
public:
    // Any thread. The task runs on the main thread during the next drain.
    static void post(std::function<void()> task);
    // Main thread. Runs every task posted before the call; tasks posted while draining wait for
    // the next drain, so a task that re-posts itself cannot stall a frame.
    static size_t drain();
    static size_t pending();
    // Main thread. Returns once a task is waiting or `limit` has passed, whichever is first.
    static void waitForTask(std::chrono::microseconds limit);

    // Background work whose completion will come through this queue (worker jobs, web
    // transfers): begun when handed to its thread, ended when its completion task has run.
    static void beginWork();
    static void endWork();
    // Work in flight or completions not yet delivered.
    static bool busy();
};

} // namespace nacre
