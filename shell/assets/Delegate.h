// A typed callback with an identity, so that a listener added to a list can be removed again:
// copies of one delegate are equal, and so are delegates made with the same key (the same method
// of the same object, or the same script function).
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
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
    Delegate(F f) : m_fn(hold(std::move(f)))
    {
    }
    // Equal to every delegate made with the same two keys.
    template <class F>
        requires std::is_invocable_v<F&, Args...>
    Delegate(F f, const void* target, const void* method) : m_fn(hold(std::move(f))), m_target(target), m_method(method)
    {
    }

    explicit operator bool() const { return m_fn != nullptr; }
    void operator()(Args... args) const
    {
        if (m_fn)
            m_fn->call(std::forward<Args>(args)...);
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
    // The callable and its count in one allocation: listeners are made for every batch and load.
    struct Callable {
        virtual ~Callable() = default;
        virtual void call(Args... args) = 0;
    };
    template <class F>
    struct Held final : Callable {
        explicit Held(F f) : fn(std::move(f)) {}
        void call(Args... args) override { fn(std::forward<Args>(args)...); }
        F fn;
    };
    template <class F>
    static std::shared_ptr<Callable> hold(F f)
    {
        if constexpr (std::is_same_v<F, Function> || std::is_pointer_v<F>) {
            if (!f)
                return nullptr;
        }
        return std::make_shared<Held<F>>(std::move(f));
    }

    std::shared_ptr<Callable> m_fn;
    const void* m_target = nullptr;
    const void* m_method = nullptr;
};

} // namespace nacre
