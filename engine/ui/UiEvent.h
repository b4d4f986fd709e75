// The event of a control (a click, a new value): persistent calls set in the template, which
// send a message to a target object, and listeners added at run time, removable on their own.
// Invoking runs the persistent calls, then the listeners; one that throws is logged and the
// rest still run.
#pragma once

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Object.h"

#include <functional>
#include <string>
#include <vector>

namespace nacre {

class SceneObject;
class Component;

// A call stored in a template: the method is a message that components of the target accept
// ("SetActive" with "true" or "false" is understood for the object itself).
struct PersistentCall {
    Handle<SceneObject> target;
    std::string method;
    std::string argument;
};

namespace detail {
void invokePersistent(const PersistentCall& call, const Component* owner, const char* event);
void reportListenerFailure(const Component* owner, const char* event, const char* what);
} // namespace detail

template <class... Args>
class UiEvent {
public:
    using Listener = std::function<void(Args...)>;

    explicit UiEvent(const char* name = "event") : m_name(name) {}
    // Names the component in failure messages.
    void setOwner(const Component* owner) { m_owner = owner; }

    int addListener(Listener listener)
    {
        int id = ++m_nextId;
        m_listeners.push_back({id, std::move(listener)});
        return id;
    }
    bool removeListener(int id)
    {
        for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it)
            if (it->id == id) {
                it = m_listeners.erase(it);
                return true;
            }
        return false;
    }
    // Run-time listeners only; the template's persistent calls stay.
    void removeAllListeners() { m_listeners.clear(); }
    size_t listenerCount() const { return m_listeners.size(); }

    std::vector<PersistentCall>& persistentCalls() { return m_persistent; }
    const std::vector<PersistentCall>& persistentCalls() const { return m_persistent; }

    void invoke(Args... args)
    {
        // Copies: a listener may add or remove listeners, or destroy the control.
        auto persistent = m_persistent;
        auto listeners = m_listeners;
        const Component* owner = m_owner;
        const char* name = m_name;
        for (const PersistentCall& p : persistent)
            detail::invokePersistent(p, owner, name);
        for (auto& l : listeners) {
            try {
                l.fn(args...);
            } catch (const std::exception& e) {
                detail::reportListenerFailure(owner, name, e.what());
            } catch (...) {
                detail::reportListenerFailure(owner, name, "unknown error");
            }
        }
    }

private:
    struct Entry {
        int id;
        Listener fn;
    };
    const char* m_name;
    const Component* m_owner = nullptr;
    std::vector<Entry> m_listeners;
    std::vector<PersistentCall> m_persistent;
    int m_nextId = 0;
};

// The persistent calls as [{"target": object, "method": name, "argument": text}, ...].
template <>
struct ValueTraits<PersistentCall> {
    static Value to(const PersistentCall& c);
    static void from(const Value& v, PersistentCall& out);
};

template <class... Args>
struct ValueTraits<UiEvent<Args...>> {
    static Value to(const UiEvent<Args...>& e) { return ValueTraits<std::vector<PersistentCall>>::to(e.persistentCalls()); }
    static void from(const Value& v, UiEvent<Args...>& e)
    {
        ValueTraits<std::vector<PersistentCall>>::from(v, e.persistentCalls());
    }
};

} // namespace nacre
