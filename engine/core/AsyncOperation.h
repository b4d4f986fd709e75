// Something that finishes later (a web request, a background file write, a bundle load) and that a
// routine can wait for. Completion is always marked on the main thread, so a routine that sees
// isDone() can read the results without locks.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace nacre {

class AsyncOperation {
public:
    virtual ~AsyncOperation() = default;
    bool isDone() const { return m_done; }
    // How far it is, 0 to 1; an operation that cannot tell says 0 until it is done.
    virtual float progress() const { return m_done ? 1.f : 0.f; }
    // Main thread. Runs once the operation is done (at once if it already is).
    void onDone(std::function<void()> callback);

protected:
    // Main thread only; runs the onDone callbacks.
    void markDone();

private:
    bool m_done = false;
    std::vector<std::function<void()>> m_callbacks;
};

using AsyncOperationPtr = std::shared_ptr<AsyncOperation>;

} // namespace nacre
