// A few background threads for file work (extraction, background writes). Each job is an
// operation whose completion the main thread sees at the next frame.
#pragma once

#include "engine/core/AsyncOperation.h"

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
    // The work runs on a worker thread; whatever it throws becomes the job's error.
    static std::shared_ptr<BackgroundJob> run(std::function<void()> work);
    // The work runs on a worker thread and reports nothing: for steps of a larger job that hands
    // over its own completion (a download's writes and digest). It must not throw.
    static void post(std::function<void()> work);
    // Blocks until every job queued so far has run (its completion still arrives via the main queue).
    static void waitIdle();
    static unsigned threadCount();
};

} // namespace nacre
