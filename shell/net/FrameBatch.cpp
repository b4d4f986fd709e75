#include "shell/net/FrameBatch.h"

#include <mutex>

namespace nacre {

namespace {
// Enough for the reads in flight between the io thread and a frame; more are freed.
constexpr size_t kKeep = 16;

std::mutex g_lock;
std::vector<std::unique_ptr<FrameBatch>> g_free;
} // namespace

std::unique_ptr<FrameBatch> FrameBatch::take()
{
    {
        std::lock_guard lock(g_lock);
        if (!g_free.empty()) {
            auto batch = std::move(g_free.back());
            g_free.pop_back();
            return batch;
        }
    }
    return std::make_unique<FrameBatch>();
}

void FrameBatch::give(std::unique_ptr<FrameBatch> batch)
{
    if (!batch)
        return;
    batch->bytes.clear();
    batch->count = batch->at = batch->delivered = 0;
    std::lock_guard lock(g_lock);
    if (g_free.size() < kKeep)
        g_free.push_back(std::move(batch));
}

} // namespace nacre
