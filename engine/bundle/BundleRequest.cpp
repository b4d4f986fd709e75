#include "engine/bundle/BundleRequest.h"

#include "engine/core/MainThread.h"
#include "engine/web/WebRequest.h"
#include "engine/web/WebTransport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nacre {

namespace {

// Threads that read and check local bundle files. A reader that has just finished one waits a
// moment for the next before it sleeps: a screen's worth of bundles arrives four at a time, one
// after the other, and waking a sleeping thread for each costs the main thread more than the read.
class BundleReaders {
public:
    using Job = std::function<void()>;

    static BundleReaders& get()
    {
        static BundleReaders* readers = new BundleReaders; // outlives every static that loads
        return *readers;
    }

    void push(Job job)
    {
        bool wake;
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
            ++m_outstanding;
            m_pending.fetch_add(1, std::memory_order_release);
            // A reader still waiting for work takes it without being woken.
            wake = m_sleeping > 0 && int(m_jobs.size()) > m_idle.load(std::memory_order_acquire);
        }
        if (wake)
            m_wake.notify_one();
    }

    void waitIdle()
    {
        std::unique_lock lock(m_mutex);
        m_idleDone.wait(lock, [this] { return m_outstanding == 0; });
    }

private:
    static constexpr auto kSpin = std::chrono::microseconds(200);

    BundleReaders()
    {
        unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
        for (unsigned i = 0; i < n; ++i)
            std::thread([this] { loop(); }).detach();
    }

    bool take(Job& job)
    {
        std::lock_guard lock(m_mutex);
        if (m_jobs.empty())
            return false;
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_pending.fetch_sub(1, std::memory_order_relaxed);
        return true;
    }

    void loop()
    {
        for (;;) {
            Job job;
            if (!take(job)) {
                m_idle.fetch_add(1, std::memory_order_acq_rel);
                auto until = std::chrono::steady_clock::now() + kSpin;
                while (m_pending.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
                m_idle.fetch_sub(1, std::memory_order_acq_rel);
                if (!take(job)) {
                    std::unique_lock lock(m_mutex);
                    ++m_sleeping;
                    m_wake.wait(lock, [this] { return !m_jobs.empty(); });
                    --m_sleeping;
                    continue;
                }
            }
            job();
            std::lock_guard lock(m_mutex);
            if (--m_outstanding == 0)
                m_idleDone.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake, m_idleDone;
    std::deque<Job> m_jobs;
    size_t m_outstanding = 0; // queued or running
    std::atomic<int> m_pending{0};
    std::atomic<int> m_idle{0}; // readers awake and looking for work
    int m_sleeping = 0;
};

} // namespace

void BundleRequest::waitIdle() { BundleReaders::get().waitIdle(); }

std::shared_ptr<BundleRequest> BundleRequest::get(std::string url)
{
    auto request = std::make_shared<BundleRequest>(Key{}, std::move(url));
    request->start();
    return request;
}

void BundleRequest::start()
{
    std::weak_ptr<BundleRequest> weak = weak_from_this();
    // Local files skip the network thread: a reader reads and checks them in one go.
    std::string path = localFilePath(m_url);
    if (!path.empty()) {
        // Counted as background work, so headless time waits for the read like for any other.
        MainThread::beginWork();
        BundleReaders::get().push([weak, path = std::move(path)] {
            std::string error;
            AssetBundlePtr bundle = AssetBundle::loadFromFile(path, &error);
            MainThread::post([weak, bundle = std::move(bundle), error = std::move(error)]() mutable {
                MainThread::endWork();
                if (auto self = weak.lock(); self && !self->isDone())
                    self->finish(std::move(bundle), std::move(error));
            });
        });
        return;
    }
    m_web = WebRequest::fetch(m_url);
    m_web->onDone([weak] {
        auto self = weak.lock();
        if (!self || self->isDone())
            return;
        auto web = std::move(self->m_web);
        if (!web->error().empty()) {
            self->finish(nullptr, "Failed to load bundle '" + self->m_url + "': " + web->error());
            return;
        }
        self->m_parse = AssetBundle::loadFromMemoryAsync(web->bytes(), self->m_url);
        self->m_parse->onDone([weak] {
            if (auto s = weak.lock(); s && !s->isDone()) {
                auto parse = std::move(s->m_parse);
                s->finish(parse->bundle(), parse->error());
            }
        });
    });
}

void BundleRequest::finish(AssetBundlePtr bundle, std::string error)
{
    m_bundle = std::move(bundle);
    m_error = std::move(error);
    if (m_error.empty() && !m_bundle)
        m_error = "Failed to load bundle '" + m_url + "': no bundle came back.";
    markDone();
}

void BundleRequest::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_bundle.reset();
    m_web.reset();
    m_parse.reset();
    if (!isDone()) {
        m_error = "Failed to load bundle '" + m_url + "': the request was disposed.";
        markDone();
    }
}

} // namespace nacre
