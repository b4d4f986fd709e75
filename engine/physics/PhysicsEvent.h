// A physics notification with any number of listeners (contact and trigger events of colliders).
// A listener that throws (a script error) is logged with the collider and the event, and the
// others still run.
#pragma once

#include "engine/core/Component.h"

#include <functional>
#include <vector>

namespace nacre {

namespace detail {
void reportPhysicsListenerFailure(const Component* owner, const char* event, const char* what);
} // namespace detail

template <class... Args>
class PhysicsEvent {
public:
    using Listener = std::function<void(Args...)>;

    PhysicsEvent(const Component* owner, const char* name) : m_owner(owner), m_name(name) {}
    PhysicsEvent(const PhysicsEvent&) = delete;
    PhysicsEvent& operator=(const PhysicsEvent&) = delete;

    const char* name() const { return m_name; }
    int addListener(Listener listener)
    {
        m_listeners.push_back({++m_nextId, std::move(listener)});
        return m_nextId;
    }
    bool removeListener(int id)
    {
        for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it)
            if (it->id == id) {
                m_listeners.erase(it);
                return true;
            }
        return false;
    }
    void removeAllListeners() { m_listeners.clear(); }
    size_t listenerCount() const { return m_listeners.size(); }

    void invoke(Args... args)
    {
        if (m_listeners.empty())
            return;
        // Copies: a listener may add or remove listeners, or destroy the collider and this event.
        auto listeners = m_listeners;
        Handle<Component> owner(m_owner);
        const char* name = m_name;
        for (auto& l : listeners) {
            try {
                l.fn(args...);
            } catch (const std::exception& e) {
                detail::reportPhysicsListenerFailure(owner.get(), name, e.what());
            }
        }
    }

private:
    struct Entry {
        int id;
        Listener fn;
    };
    const Component* m_owner;
    const char* m_name;
    std::vector<Entry> m_listeners;
    int m_nextId = 0;
};

} // namespace nacre
