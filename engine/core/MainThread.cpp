#include "engine/core/MainThread.h"

#include "engine/core/BriefLock.h"
#include "engine/core/Log.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

namespace nacre {

namespace {
std::mutex g_mutex;
std::condition_variable g_posted;
std::vector<std::function<void()>> g_tasks;
std::atomic<int> g_work{0};
std::atomic<bool> g_any{false}; // tasks are waiting; read without the lock by the frame loop
// Main thread: the list last drained, emptied and kept for its capacity. It becomes the queue at
// the next drain, so a worker posting seldom allocates while it holds the lock.
std::vector<std::function<void()>> g_spare;
bool g_draining = false;
} // namespace

void MainThread::beginWork() { g_work.fetch_add(1, std::memory_order_relaxed); }

void MainThread::endWork() { g_work.fetch_sub(1, std::memory_order_relaxed); }

bool MainThread::busy() { return g_work.load(std::memory_order_relaxed) > 0 || pending() > 0; }

void MainThread::post(std::function<void()> task)
{
    {
        BriefLock lock(g_mutex);
        g_tasks.push_back(std::move(task));
        g_any.store(true, std::memory_order_release);
    }
    g_posted.notify_one();
}

void MainThread::waitForTask(std::chrono::microseconds limit)
{
    std::unique_lock lock(g_mutex);
    g_posted.wait_for(lock, limit, [] { return !g_tasks.empty(); });
}

size_t MainThread::drain()
{
    // Frames run back to back in headless runs: most find nothing and must not take the lock
    // that workers hand their results through.
    if (!g_any.load(std::memory_order_acquire))
        return 0;
    // A task that drains (tests do) gets a list of its own.
    std::vector<std::function<void()>> own;
    struct Done {
        std::vector<std::function<void()>>& tasks;
        bool outer;
        ~Done()
        {
            tasks.clear();
            if (outer)
                g_draining = false;
        }
    } done{g_draining ? own : g_spare, !g_draining};
    g_draining = true;
    auto& tasks = done.tasks;
    {
        BriefLock lock(g_mutex);
        tasks.swap(g_tasks);
        g_any.store(false, std::memory_order_relaxed);
    }
    for (auto& task : tasks) {
        try {
            task();
        } catch (const std::exception& e) {
            Log::error(std::string("Failed to run main-thread task: ") + e.what());
        }
    }
    return tasks.size();
}

size_t MainThread::pending()
{
    std::lock_guard lock(g_mutex);
    return g_tasks.size();
}

} // namespace nacre
