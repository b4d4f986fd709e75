#include "engine/core/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace nacre;

TEST(WorkerPoolTest, ParallelForRunsEachIndexOnceAndRethrowsTheLowestFailure)
{
    std::vector<std::atomic<int>> runs(500);
    WorkerPool::parallelFor(runs.size(), 0, [&](size_t i) { ++runs[i]; });
    for (auto& r : runs)
        EXPECT_EQ(r.load(), 1);

    for (int attempt = 0; attempt < 5; ++attempt) {
        try {
            WorkerPool::parallelFor(200, 4, [](size_t i) {
                if (i % 50 == 7)
                    throw std::runtime_error("index " + std::to_string(i));
            });
            FAIL() << "no failure came back";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "index 7");
        }
    }
}

// The packer's work may itself run on a worker while every other worker is busy.
TEST(WorkerPoolTest, ParallelForFromBusyWorkersFinishes)
{
    const unsigned n = WorkerPool::maxThreads();
    std::vector<std::future<size_t>> results;
    std::vector<std::promise<size_t>> promises(n);
    for (unsigned k = 0; k < n; ++k) {
        results.push_back(promises[k].get_future());
        WorkerPool::post([&, k] {
            std::atomic<size_t> sum{0};
            WorkerPool::parallelFor(1000, 0, [&](size_t i) { sum += i; });
            promises[k].set_value(sum);
        });
    }
    for (auto& r : results)
        EXPECT_EQ(r.get(), 999u * 1000 / 2);
    EXPECT_LE(WorkerPool::threadCount(), WorkerPool::maxThreads());
}

// A burst of jobs used to wake the one sleeping worker again and again and start no other, so
// the whole burst ran on a single thread. Bursts that find some workers still looking for work
// and some asleep get a thread per job too.
TEST(WorkerPoolTest, ABurstOfJobsRunsOnAsManyThreadsAsItHasJobs)
{
    WorkerPool::post([] {}); // one worker, which then sleeps
    WorkerPool::waitIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const unsigned n = std::min(4u, WorkerPool::maxThreads());
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::atomic<unsigned> running{0};
        std::atomic<unsigned> together{0};
        for (unsigned k = 0; k < n; ++k)
            WorkerPool::post([&] {
                ++running;
                auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                while (running.load() < n && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
                if (running.load() == n)
                    ++together;
            });
        WorkerPool::waitIdle();
        ASSERT_EQ(together.load(), n);
        // Between bursts some workers are still looking for work and some are asleep.
        std::this_thread::sleep_for(std::chrono::microseconds(40 * round));
    }
}

// Workers looking for work claim a job without the lock: jobs posted from several threads at
// once, in bursts that find workers looking, must each run once, and the pool must go idle.
TEST(WorkerPoolTest, JobsPostedFromSeveralThreadsToLookingWorkersRunOnceEach)
{
    constexpr int kPosters = 4, kJobs = 3000;
    std::vector<std::atomic<int>> runs(kPosters * kJobs);
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
        posters.emplace_back([&, p] {
            for (int j = 0; j < kJobs; ++j) {
                WorkerPool::post([&runs, i = p * kJobs + j] { ++runs[size_t(i)]; });
                if (j % 4 == 3)
                    std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        });
    for (auto& t : posters)
        t.join();
    WorkerPool::waitIdle();
    EXPECT_EQ(std::count_if(runs.begin(), runs.end(), [](const std::atomic<int>& r) { return r.load() != 1; }), 0);
}
