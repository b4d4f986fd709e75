/*
 * Holds callbacks until the operation completes, then runs them once in the order added.
 */
#include "engine/core/AsyncOperation.h"

namespace nacre {

void AsyncOperation::onDone(std::function<void()> callback)
{
    if (m_done) {
        callback();
        return;
    }
    m_callbacks.push_back(std::move(callback));
}

void AsyncOperation::markDone()
{
    if (m_done)
        return;
    // Set first, so an onDone() made inside a callback runs at once.
    m_done = true;
    auto callbacks = std::move(m_callbacks);
    m_callbacks.clear();
    for (auto& cb : callbacks)
        cb();
}

} // namespace nacre
