#include "engine/tween/Tweener.h"

#include "engine/core/Log.h"

namespace nacre {

Tweener::Tweener(Key, Getter getter, Setter setter, float endValue, float duration)
    : m_getter(std::move(getter)), m_setter(std::move(setter)), m_end(endValue)
{
    setDuration(duration);
}

Tweener::Tweener(Key, Setter setter, float startValue, float endValue, float duration)
    : m_setter(std::move(setter)), m_start(startValue), m_end(endValue), m_value(startValue), m_haveStart(true)
{
    setDuration(duration);
}

std::shared_ptr<Tweener> Tweener::make(Getter getter, Setter setter, float endValue, float duration)
{
    return std::make_shared<Tweener>(Key{}, std::move(getter), std::move(setter), endValue, duration);
}

std::shared_ptr<Tweener> Tweener::make(Setter setter, float startValue, float endValue, float duration)
{
    return std::make_shared<Tweener>(Key{}, std::move(setter), startValue, endValue, duration);
}

void Tweener::apply(int loop, double time, double, bool)
{
    if (!m_haveStart) {
        m_haveStart = true;
        if (m_getter) {
            try {
                m_start = m_getter();
            } catch (const std::exception& e) {
                Log::error(std::string("Tween getter failed: ") + e.what());
            }
        }
    }
    double dur = duration();
    float progress = dur > 0 ? float(time / dur) : 1.f;
    float eased = evaluateEase(ease(), progress);
    float offset = loopType() == LoopType::Incremental ? (m_end - m_start) * float(loop) : 0.f;
    m_value = m_start + (m_end - m_start) * eased + offset;
    if (m_setter) {
        float v = m_value;
        fire([&] { m_setter(v); });
    }
}

} // namespace nacre
