#include "engine/core/WorkerPool.h"

#include "engine/core/MainThread.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace nacre {

namespace {

class Pool {
public:
    Pool()
    {
        unsigned n = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
        for (unsigned i = 0; i < n; ++i)
            m_threads.emplace_back([this] { loop(); });
    }
    ~Pool()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (auto& t : m_threads)
            t.join();
    }
    void push(std::function<void()> job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
            ++m_outstanding;
        }
        m_wake.notify_one();
    }
    void waitIdle()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_outstanding == 0; });
    }
    unsigned size() const { return unsigned(m_threads.size()); }

private:
    void loop()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
            std::lock_guard lock(m_mutex);
            if (--m_outstanding == 0)
                m_idle.notify_all();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::deque<std::function<void()>> m_jobs;
    size_t m_outstanding = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

Pool& pool()
{
    static Pool p;
    return p;
}

} // namespace

std::shared_ptr<BackgroundJob> WorkerPool::run(std::function<void()> work)
{
    auto job = std::make_shared<BackgroundJob>();
    MainThread::beginWork();
    pool().push([job, work = std::move(work)] {
        std::string error;
        try {
            work();
        } catch (const std::exception& e) {
            error = e.what();
            if (error.empty())
                error = "unknown error";
        } catch (...) {
            error = "unknown error";
        }
        MainThread::post([job, error = std::move(error)] {
            job->m_error = error;
            MainThread::endWork();
            job->markDone();
        });
    });
    return job;
}

void WorkerPool::post(std::function<void()> work) { pool().push(std::move(work)); }

void WorkerPool::waitIdle() { pool().waitIdle(); }

unsigned WorkerPool::threadCount() { return pool().size(); }

} // namespace nacre
