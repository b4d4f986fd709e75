// A typed callback with an identity, so that a listener added to a list can be removed again:
// copies of one delegate are equal, and so are delegates made with the same key (the same method
// of the same object, or the same script function).
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace nacre {

template <class... Args>
class Delegate {
public:
    using Function = std::function<void(Args...)>;

    Delegate() = default;
    Delegate(std::nullptr_t) {}
    // Its own identity: equal only to its copies.
    template <class F>
        requires std::is_invocable_v<F&, Args...> && (!std::is_same_v<std::decay_t<F>, Delegate>)
    Delegate(F f) : m_fn(std::make_shared<Function>(std::move(f)))
    {
        if (!*m_fn)
            m_fn.reset();
    }
    // Equal to every delegate made with the same two keys.
    Delegate(Function f, const void* target, const void* method)
        : m_fn(f ? std::make_shared<Function>(std::move(f)) : nullptr), m_target(target), m_method(method)
    {
    }

    explicit operator bool() const { return m_fn != nullptr; }
    void operator()(Args... args) const
    {
        if (m_fn)
            (*m_fn)(std::forward<Args>(args)...);
    }
    bool operator==(const Delegate& o) const
    {
        if (!m_fn || !o.m_fn)
            return !m_fn && !o.m_fn;
        if (m_target || m_method || o.m_target || o.m_method)
            return m_target == o.m_target && m_method == o.m_method;
        return m_fn == o.m_fn;
    }

private:
    std::shared_ptr<Function> m_fn;
    const void* m_target = nullptr;
    const void* m_method = nullptr;
};

} // namespace nacre
