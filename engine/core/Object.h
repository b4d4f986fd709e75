// Base of everything the scene owns, and the weak handles that everyone else holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace nacre {

class Object;

// Shared between an object and its handles; the object clears it when it dies, so every handle
// reads null from then on without the object knowing its handles.
struct ObjectLife {
    Object* object = nullptr;
};

class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    uint64_t instanceId() const { return m_id; }
    const std::shared_ptr<ObjectLife>& life() const { return m_life; }
    // Destruction has been asked for and happens at the end of the frame.
    bool destroyPending() const { return m_destroyPending; }

protected:
    friend class World;
    bool m_destroyPending = false;

private:
    uint64_t m_id;
    std::shared_ptr<ObjectLife> m_life;
};

// A weak reference to an object; null once the object is destroyed.
template <class T>
class Handle {
public:
    Handle() = default;
    Handle(std::nullptr_t) {}
    Handle(const T* object)
    {
        if (object)
            m_life = static_cast<const Object*>(object)->life();
    }
    template <class U>
    Handle(const Handle<U>& other) : m_life(other.life())
    {
        static_assert(std::is_base_of_v<T, U>);
    }

    T* get() const { return m_life && m_life->object ? static_cast<T*>(m_life->object) : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool isNull() const { return get() == nullptr; }
    // Names the same object (two dead handles to different objects differ).
    bool operator==(const Handle& o) const { return m_life == o.m_life; }
    const std::shared_ptr<ObjectLife>& life() const { return m_life; }

private:
    template <class U>
    friend class Handle;
    std::shared_ptr<ObjectLife> m_life;
};

} // namespace nacre
