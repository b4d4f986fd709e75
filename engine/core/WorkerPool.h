// The process's one pool of background threads: file writes and copies, bundle reads and the
// packer's parallel work all run on it. Threads start when work first needs them, up to one per
// core, so a start-up that reads a few files does not pay for a thread per core.
#pragma once

#include "engine/core/AsyncOperation.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace nacre {

class BackgroundJob : public AsyncOperation {
public:
    // Empty on success; the message of what the job threw otherwise.
    const std::string& error() const { return m_error; }
    bool succeeded() const { return isDone() && m_error.empty(); }

private:
    friend class WorkerPool;
    std::string m_error;
};

class WorkerPool {
public:
    // The work runs on a worker thread; whatever it throws becomes the job's error. Counted as
    // background work until the job is done on the main thread, at the next frame.
    static std::shared_ptr<BackgroundJob> run(std::function<void()> work);
    // The task runs on a worker thread and reports nothing by itself: it hands its own result to
    // the main thread. A task that throws is logged.
    static void post(std::function<void()> task);
    // Runs work(i) for every i below count on the calling thread and up to threads - 1 workers
    // (0: one per core), and returns when all have run. The exception of the lowest index is
    // rethrown, so a failing input reports the same problem on every run. May be called from a
    // worker: the caller itself works through whatever no idle worker takes.
    static void parallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& work);
    // Blocks until every task queued so far has run (a job's completion still arrives through
    // the main queue). For tests and tools.
    static void waitIdle();
    // The most threads the pool starts.
    static unsigned maxThreads();
    // Threads started so far.
    static unsigned threadCount();
};

} // namespace nacre
