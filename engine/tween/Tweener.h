// A float tween: moves one value from a start to an end value over a duration, handing each new
// value to a setter.
#pragma once

#include "engine/tween/Tween.h"

#include <functional>
#include <memory>

namespace nacre {

class Tweener : public Tween {
    struct Key {};

public:
    using Getter = std::function<float()>;
    using Setter = std::function<void(float)>;

    // The start value is read from the getter when the tween starts (after its delay).
    Tweener(Key, Getter getter, Setter setter, float endValue, float duration);
    Tweener(Key, Setter setter, float startValue, float endValue, float duration);

    // Not played until given to the tween manager (or a sequence); TweenManager makes played ones.
    static std::shared_ptr<Tweener> make(Getter getter, Setter setter, float endValue, float duration);
    static std::shared_ptr<Tweener> make(Setter setter, float startValue, float endValue, float duration);

    float startValue() const { return m_start; }
    float endValue() const { return m_end; }
    // The value last handed to the setter.
    float value() const { return m_value; }

protected:
    void apply(int loop, double time, double previous, bool backwards) override;

private:
    Getter m_getter;
    Setter m_setter;
    float m_start = 0;
    float m_end = 0;
    float m_value = 0;
    bool m_haveStart = false;
};

} // namespace nacre
