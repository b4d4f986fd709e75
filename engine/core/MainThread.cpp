#include "engine/core/MainThread.h"

#include "engine/core/Log.h"

#include <exception>
#include <mutex>
#include <vector>

namespace nacre {

namespace {
std::mutex g_mutex;
std::vector<std::function<void()>> g_tasks;
} // namespace

void MainThread::post(std::function<void()> task)
{
    std::lock_guard lock(g_mutex);
    g_tasks.push_back(std::move(task));
}

size_t MainThread::drain()
{
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard lock(g_mutex);
        tasks.swap(g_tasks);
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
