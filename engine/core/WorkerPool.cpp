#include "engine/core/WorkerPool.h"

#include "engine/core/BriefLock.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace nacre {

namespace {

std::string messageOf(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return *x.what() ? x.what() : "unknown error";
    } catch (...) {
        return "unknown error";
    }
}

class Pool {
public:
    Pool() : m_max(std::max(2u, std::thread::hardware_concurrency())) {}

    // Queued work still runs before the process ends, so a background write is never cut short.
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
        bool wake = false;
        {
            BriefLock lock(m_mutex);
            m_jobs.push_back(std::move(job));
            ++m_outstanding;
            m_queued.fetch_add(1, std::memory_order_release);
            // The poster calls a worker only when none is on its way: one that comes up calls
            // the next while work is left, so a burst costs the poster (usually the main thread)
            // one wake-up, not one per job. Waking a sleeper takes the waker 10-30 µs.
            if (m_called + m_starting == 0)
                wake = callLocked();
        }
        if (wake)
            m_wake.notify_one();
    }

    void waitIdle()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_outstanding == 0; });
    }

    unsigned max() const { return m_max; }
    unsigned size()
    {
        std::lock_guard lock(m_mutex);
        return unsigned(m_threads.size());
    }

private:
    // A worker that has just finished waits this long for the next job before it sleeps: bundle
    // loads arrive a few at a time (the asset manager runs four), frame after frame, and waking a
    // sleeping thread for each costs the main thread more than the read. At most four wait so.
    static constexpr auto kSpin = std::chrono::microseconds(200);
    static constexpr size_t kMaxSpinning = 4;
    static constexpr auto kPause = std::chrono::microseconds(20);

    // Calls one more worker when more jobs are unclaimed than workers are looking or on their way:
    // a sleeper (true: the caller wakes it once the lock is let go) or a new thread, as long as
    // there are fewer than one per core. A sleeper already called for counts as taken, so a burst
    // of jobs wakes or starts one thread for each instead of calling the same sleeper again.
    bool callLocked()
    {
        size_t coming = m_spinning.load(std::memory_order_acquire) + m_called + m_starting;
        if (m_queued.load(std::memory_order_acquire) <= coming)
            return false;
        if (m_sleeping > m_called) {
            ++m_called;
            return true;
        }
        // Never once stopping: the destructor joins the threads there are.
        if (m_threads.size() < m_max && !m_stop)
            startLocked();
        return false;
    }

    void startLocked()
    {
        ++m_starting;
        m_threads.emplace_back([this] { loop(); });
    }

    // A job is claimed by taking one off m_queued, with the lock or without it (a spinner), and
    // then taken off the queue under the lock: of several spinners that see a job, the one that
    // claims it takes the lock, and the others look on instead of queueing for the lock the poster
    // needs.
    bool claim()
    {
        size_t queued = m_queued.load(std::memory_order_acquire);
        while (queued > 0 && !m_queued.compare_exchange_weak(queued, queued - 1, std::memory_order_acq_rel))
            ;
        return queued > 0;
    }

    void popLocked(std::function<void()>& job)
    {
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
    }

    bool takeLocked(std::function<void()>& job)
    {
        if (!claim())
            return false;
        popLocked(job);
        return true;
    }

    void loop()
    {
        std::unique_lock lock(m_mutex);
        --m_starting;
        for (;;) {
            std::function<void()> job;
            // A spinner that sees a job another takes first looks on until its time is up: put
            // to sleep at once, it would have to be woken, at the poster's cost, for the next job.
            std::optional<std::chrono::steady_clock::time_point> until;
            while (!takeLocked(job)) {
                if (m_stop)
                    return;
                auto now = std::chrono::steady_clock::now();
                if (!until)
                    until = now + kSpin;
                if (now < *until && m_spinning.load(std::memory_order_relaxed) < kMaxSpinning) {
                    m_spinning.fetch_add(1, std::memory_order_acq_rel);
                    lock.unlock();
                    // At first without giving the core away: the next load usually comes within
                    // microseconds, and a yield costs about one.
                    bool claimed = false;
                    const auto pauseUntil = now + kPause;
                    while (!(claimed = claim())) {
                        auto t = std::chrono::steady_clock::now();
                        if (t >= *until)
                            break;
                        if (t < pauseUntil)
                            for (int i = 0; i < 8; ++i)
                                cpuRelax();
                        else
                            std::this_thread::yield();
                    }
                    lockBriefly(lock);
                    m_spinning.fetch_sub(1, std::memory_order_acq_rel);
                    if (claimed) {
                        popLocked(job);
                        break;
                    }
                    continue;
                }
                // Every wake-up settles a call, even one that finds its job gone to a spinner:
                // a call left standing would keep the next burst from waking or starting anyone.
                ++m_sleeping;
                m_wake.wait(lock);
                --m_sleeping;
                if (m_called > 0)
                    --m_called;
                until.reset(); // woken: look a while again should the job be gone
            }
            // Work left behind this job: the workers for it are called from here, not by the
            // poster, all at once rather than each by the one before.
            int wakes = 0;
            while (callLocked())
                ++wakes;
            lock.unlock();
            for (; wakes > 0; --wakes)
                m_wake.notify_one();
            try {
                job();
            } catch (...) {
                Log::error("Failed to run a background task: " + messageOf(std::current_exception()));
            }
            job = nullptr; // what the job captured goes now, not while the pool waits
            lockBriefly(lock);
            if (--m_outstanding == 0)
                m_idle.notify_all();
        }
    }

    const unsigned m_max;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    size_t m_outstanding = 0; // queued or running
    size_t m_starting = 0;    // threads started that have not yet looked for work
    unsigned m_sleeping = 0;
    unsigned m_called = 0; // sleepers woken for a job that have not yet woken up
    std::atomic<size_t> m_queued{0}; // jobs queued that no thread has claimed yet
    std::atomic<size_t> m_spinning{0}; // changed under the mutex, read without it while spinning
    bool m_stop = false;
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
        } catch (...) {
            error = messageOf(std::current_exception());
        }
        MainThread::post([job, error = std::move(error)] {
            job->m_error = error;
            MainThread::endWork();
            job->markDone();
        });
    });
    return job;
}

void WorkerPool::post(std::function<void()> task)
{
    pool().push(std::move(task)); // what it throws is logged by the worker
}

void WorkerPool::parallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& work)
{
    if (count == 0)
        return;
    // Helpers may start after the caller has returned, so what they touch is shared; a helper
    // that finds every index taken returns without calling `work`.
    struct State {
        std::atomic<size_t> next{0};
        size_t count = 0;
        const std::function<void(size_t)>* work = nullptr;
        std::vector<std::exception_ptr> errors;
        std::mutex mutex;
        std::condition_variable done;
        unsigned active = 0;
    };
    auto state = std::make_shared<State>();
    state->count = count;
    state->work = &work;
    state->errors.resize(count);
    auto drain = [](State& s) {
        for (size_t i; (i = s.next.fetch_add(1)) < s.count;) {
            try {
                (*s.work)(i);
            } catch (...) {
                s.errors[i] = std::current_exception();
            }
        }
    };
    unsigned wanted = threads ? threads : maxThreads();
    size_t helpers = std::min<size_t>(count, std::min(wanted, maxThreads())) - 1;
    for (size_t h = 0; h < helpers; ++h)
        pool().push([state, drain] {
            {
                std::lock_guard lock(state->mutex);
                if (state->next.load() >= state->count)
                    return;
                ++state->active;
            }
            drain(*state);
            std::lock_guard lock(state->mutex);
            if (--state->active == 0)
                state->done.notify_all();
        });
    drain(*state);
    // The errors leave the shared state here: a helper may drop the last reference to it after
    // this returns, and the exception it would free is the one the caller is reading.
    std::vector<std::exception_ptr> errors;
    {
        std::unique_lock lock(state->mutex);
        state->done.wait(lock, [&] { return state->active == 0; });
        errors = std::move(state->errors);
    }
    for (auto& e : errors)
        if (e)
            std::rethrow_exception(e);
}

void WorkerPool::waitIdle() { pool().waitIdle(); }

unsigned WorkerPool::maxThreads() { return pool().max(); }

unsigned WorkerPool::threadCount() { return pool().size(); }

} // namespace nacre
