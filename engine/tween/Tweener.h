// Value tweens: move one value (a number, vector, colour or rectangle) from a start to an end
// value over a duration, handing each new value to a setter. `Tweener` is the float one.
#pragma once

#include "engine/core/Math.h"
#include "engine/tween/Tween.h"

#include <functional>
#include <memory>

namespace nacre {

template <class T>
class ValueTweener : public Tween {
    struct Key {};

public:
    using Getter = std::function<T()>;
    using Setter = std::function<void(T)>;

    // The start value is read from the getter when the tween starts (after its delay).
    ValueTweener(Key, Getter getter, Setter setter, T endValue, float duration);
    ValueTweener(Key, Setter setter, T startValue, T endValue, float duration);

    // Not played until given to the tween manager (or a sequence); TweenManager makes played ones.
    static std::shared_ptr<ValueTweener> make(Getter getter, Setter setter, T endValue, float duration);
    static std::shared_ptr<ValueTweener> make(Setter setter, T startValue, T endValue, float duration);

    const T& startValue() const { return m_start; }
    const T& endValue() const { return m_end; }
    // The value last handed to the setter.
    const T& value() const { return m_value; }

protected:
    void apply(int loop, double time, double previous, bool backwards) override;

private:
    Getter m_getter;
    Setter m_setter;
    T m_start{};
    T m_end{};
    T m_value{};
    bool m_haveStart = false;
};

using Tweener = ValueTweener<float>;

extern template class ValueTweener<float>;
extern template class ValueTweener<Vector2>;
extern template class ValueTweener<Vector3>;
extern template class ValueTweener<Vector4>;
extern template class ValueTweener<Color>;
extern template class ValueTweener<Rect>;

} // namespace nacre
